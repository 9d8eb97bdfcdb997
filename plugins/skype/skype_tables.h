// The per-thread tables of the skype plug-in: the host history, the user
// directory and the learnt-endpoint table.  Each is bounded and purged
// lazily by the operation that finds it due.
#pragma once

#include <cstdint>

#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/lyx/string.h"
#include "zorv/types.h"

namespace zorv {
namespace skype {

// The sum of the address's four 32-bit words.
inline uint32_t AddressHash(const IpAddr& a) {
  return static_cast<uint32_t>(a.hi >> 32) + static_cast<uint32_t>(a.hi) + static_cast<uint32_t>(a.lo >> 32) +
         static_cast<uint32_t>(a.lo);
}

struct AddressHasher {
  uint32_t operator()(const IpAddr& a) const { return AddressHash(a); }
};

// An address and a port.
struct EndpointKey {
  IpAddr address;
  uint16_t port = 0;
  bool operator==(const EndpointKey& o) const { return address == o.address && port == o.port; }
};

struct EndpointHasher {
  uint32_t operator()(const EndpointKey& k) const { return AddressHash(k.address) + k.port; }
};

// A user named by a custom rule, or seen only by its hash ("unknown", 0).
// Shared by the directory and the hosts bound to it: a change of name or
// id is seen through every binding.
struct UserEntry : public lyx::refcnt {
  lyx::string name;
  int32_t protocol_id = 0;
};

// Hosts recently seen in Skype traffic.
class HostHistory {
 public:
  // Entries not refreshed for this long (60 milliseconds) are erased by the
  // next purge, which runs at most once a second; between purges an entry
  // stays whatever its age.
  static constexpr uint64_t kLifetimeMs = 60;
  static constexpr uint64_t kPurgeIntervalMs = 1000;
  static constexpr uint64_t kMaxHosts = 4096;

  enum State : uint8_t { kSeen = 0, kAuthenticated = 1, kBound = 2 };

  struct Entry {
    uint64_t last_time = 0;
    lyx::intrusive_ptr<UserEntry> user;
    uint8_t state = kSeen;
  };

  explicit HostHistory(uint64_t now) : last_purge_(now) {}

  // The entry's user (null when none or not stored); inserts the host.
  lyx::intrusive_ptr<UserEntry> FindOrInsert(const IpAddr& address, uint64_t now);
  // With a user: bound (state 2); without: authenticated (state 1), any
  // bound user kept.
  void SetState(const IpAddr& address, const lyx::intrusive_ptr<UserEntry>& user, uint64_t now);
  bool Contains(const IpAddr& address, uint64_t now);
  // The entry, refreshed, or null.
  Entry* Find(const IpAddr& address, uint64_t now);
  uint64_t size() const { return map_.size(); }
  void clear() { map_.clear(); }

 private:
  Entry* Insert(const IpAddr& address, uint64_t now);
  void Purge(uint64_t now);

  lyx::hash_map<IpAddr, Entry, AddressHasher> map_;
  uint64_t last_purge_;
};

// The endpoints of recognised TCP connections: a later connection with one
// of them is Skype from its first packet.
class LearntEndpoints {
 public:
  static constexpr uint64_t kMaxEntries = 1000;
  static constexpr uint64_t kLifetimeMs = 300000;
  static constexpr uint64_t kPurgeIntervalMs = 1000;

  explicit LearntEndpoints(uint64_t now) : last_purge_(now) {}

  void Add(const IpAddr& address, uint16_t port, uint64_t now);
  // The source endpoint, else the destination one; a hit is refreshed.
  bool Match(const Tuple& tuple, uint64_t now);
  uint64_t size() const { return map_.size(); }
  void clear() { map_.clear(); }

 private:
  void Purge(uint64_t now);

  lyx::hash_map<EndpointKey, uint64_t, EndpointHasher> map_;
  uint64_t last_purge_;
};

// The user hash: 32 lowercase hex digits of the MD5 of the fixed prefix and
// the name; empty when the digest cannot be computed.
lyx::string ComputeUserHash(const char* name, uint64_t length);

// "a.b.c.d" for an IPv4 address other than 0, else eight hex groups.
void FormatAddress(const IpAddr& address, char* out, uint64_t size);

}  // namespace skype
}  // namespace zorv
