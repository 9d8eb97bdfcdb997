// What the freegate plug-in knows of one host that runs the client, the
// per-thread table of such users, and the record's replicated form.
#pragma once

#include <cstdint>

#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/key_functors.h"
#include "zorv/types.h"

namespace zorv::freegate {

enum UserState : int32_t {
  kNoUser = 0,
  kSuspected = 1,   // a DNS question of the client's shape, a TLS name
  kClassified = 2,  // the client's DNS answers, POST or gateway GET
  kConfirmed = 3,   // its first packets repeat
};

inline constexpr uint64_t kTemplateSize = 32;

struct FreegateUser {
  int32_t state = kNoUser;
  uint64_t time = 0;        // when a DNS, HTTP or TLS test made the record
  uint64_t udp_conn = 0;    // key of the UDP connection of the candidate; 0 none
  uint64_t tcp_conn = 0;    // key of the TCP connection of the template; 0 none
  uint64_t udp_sum = 0;     // byte sum of the UDP candidate
  uint64_t udp_length = 0;  // its length
  uint16_t udp_port = 0;    // its server port
  uint8_t udp_repeats = 0;  // UDP flows that showed it
  uint8_t tcp_template[kTemplateSize] = {};
  uint8_t tcp_confirmed = 0;
};

// The replicated payload: the address, then the record.
struct UserEvent {
  IpAddr address;
  FreegateUser user;
};
static_assert(sizeof(UserEvent) == 104, "the user event is 104 bytes in memory");
inline constexpr uint32_t kUserEventWireSize = 93;

uint32_t UserEventWireSize(uint32_t memory_size);
uint32_t UserEventHostSize(uint32_t wire_size);
bool SerializeUserEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeUserEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);

inline constexpr uint64_t kMaxUsers = 1000;
inline constexpr uint64_t kUserLifetimeMs = 359999;
inline constexpr uint64_t kEvictionIntervalMs = 1000;

// Users by address, least recently used first; at most kMaxUsers, none
// older than kUserLifetimeMs once a purge has run.
class UserTable {
 public:
  UserTable();

  // The record, refreshed as most recently used; null when absent.
  FreegateUser* Find(const IpAddr& address, uint64_t now);
  // Copies the record over a present one or inserts it.
  void Store(const IpAddr& address, const FreegateUser& user, uint64_t now);

  uint64_t size() const { return users_.size(); }

 private:
  void Purge(uint64_t now);
  void EvictOldest(uint64_t now);

  lyx::hash_map<IpAddr, FreegateUser> users_;
  uint64_t last_eviction_ = 0;
  bool clock_started_ = false;
  uint64_t entries_ = 0;
};

}  // namespace zorv::freegate
