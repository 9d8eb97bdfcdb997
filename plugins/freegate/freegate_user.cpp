#include "freegate_user.h"

#include "framework/entry_age.h"
#include "zorv/murb_c.h"

namespace zorv::freegate {

namespace {

constexpr float kMaxLoadFactor = 0.8f;
constexpr uint32_t kRehashSteps = 100;

void PutBig(uint8_t* out, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}
uint64_t GetBig(const uint8_t* in, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | in[i];
  return v;
}

// Wire offsets.
constexpr unsigned kAddressAt = 0, kTimeAt = 16, kUdpConnAt = 24, kTcpConnAt = 32, kUdpSumAt = 40,
                   kUdpLengthAt = 48, kUdpPortAt = 56, kUdpRepeatsAt = 58, kTemplateAt = 59, kConfirmedAt = 91,
                   kStateAt = 92;

}  // namespace

uint32_t UserEventWireSize(uint32_t memory_size) {
  return memory_size == sizeof(UserEvent) ? kUserEventWireSize : 0;
}
uint32_t UserEventHostSize(uint32_t wire_size) { return wire_size == kUserEventWireSize ? sizeof(UserEvent) : 0; }

bool SerializeUserEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != sizeof(UserEvent) || output_size < kUserEventWireSize) return false;
  UserEvent e;
  murb_memcpy(&e, input, sizeof e);
  uint8_t* w = static_cast<uint8_t*>(output);
  PutBig(w + kAddressAt, e.address.hi, 8);
  PutBig(w + kAddressAt + 8, e.address.lo, 8);
  PutBig(w + kTimeAt, e.user.time, 8);
  PutBig(w + kUdpConnAt, e.user.udp_conn, 8);
  PutBig(w + kTcpConnAt, e.user.tcp_conn, 8);
  PutBig(w + kUdpSumAt, e.user.udp_sum, 8);
  PutBig(w + kUdpLengthAt, e.user.udp_length, 8);
  PutBig(w + kUdpPortAt, e.user.udp_port, 2);
  w[kUdpRepeatsAt] = e.user.udp_repeats;
  murb_memcpy(w + kTemplateAt, e.user.tcp_template, kTemplateSize);
  w[kConfirmedAt] = e.user.tcp_confirmed ? 1 : 0;
  w[kStateAt] = static_cast<uint8_t>(e.user.state);
  return true;
}

bool DeserializeUserEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != kUserEventWireSize || output_size < sizeof(UserEvent)) return false;
  const uint8_t* w = static_cast<const uint8_t*>(input);
  UserEvent e;
  e.address.hi = GetBig(w + kAddressAt, 8);
  e.address.lo = GetBig(w + kAddressAt + 8, 8);
  e.user.time = GetBig(w + kTimeAt, 8);
  e.user.udp_conn = GetBig(w + kUdpConnAt, 8);
  e.user.tcp_conn = GetBig(w + kTcpConnAt, 8);
  e.user.udp_sum = GetBig(w + kUdpSumAt, 8);
  e.user.udp_length = GetBig(w + kUdpLengthAt, 8);
  e.user.udp_port = static_cast<uint16_t>(GetBig(w + kUdpPortAt, 2));
  e.user.udp_repeats = w[kUdpRepeatsAt];
  murb_memcpy(e.user.tcp_template, w + kTemplateAt, kTemplateSize);
  e.user.tcp_confirmed = w[kConfirmedAt] ? 1 : 0;
  e.user.state = w[kStateAt];
  murb_memcpy(output, &e, sizeof e);
  return true;
}

UserTable::UserTable() {
  users_.set_max_load_factor(kMaxLoadFactor);
  users_.set_step_limit(kRehashSteps);
}

void UserTable::EvictOldest(uint64_t now) {
  users_.erase(users_.begin());
  if (entries_ > 0) --entries_;
  last_eviction_ = now;
}

void UserTable::Purge(uint64_t now) {
  if (!clock_started_) {
    clock_started_ = true;
    last_eviction_ = now;
  }
  if (now < last_eviction_ + kEvictionIntervalMs) return;
  while (!users_.empty()) {
    const FreegateUser& oldest = users_.begin()->second;
    const bool stale = AgeMs(oldest.time, now) > kUserLifetimeMs;
    if (entries_ < kMaxUsers && !stale) break;
    EvictOldest(now);
  }
}

FreegateUser* UserTable::Find(const IpAddr& address, uint64_t now) {
  Purge(now);
  auto it = users_.find(address);
  return it == users_.end() ? nullptr : &it->second;
}

void UserTable::Store(const IpAddr& address, const FreegateUser& user, uint64_t now) {
  Purge(now);
  auto it = users_.find(address);
  if (it != users_.end()) {
    it->second = user;
    return;
  }
  // The bound holds between purges too: a burst of new users within one
  // eviction interval replaces the least recently used.
  while (!users_.empty() && users_.size() >= kMaxUsers) EvictOldest(now);
  if (users_.insert(lyx::pair<IpAddr, FreegateUser>(address, user)) != users_.end()) ++entries_;
}

}  // namespace zorv::freegate
