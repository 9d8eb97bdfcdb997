#include "sequence_cache.h"

#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace skype {

namespace {

void WriteAddress(uint8_t* out, const IpAddr& a) { a.ToBytes(out); }

}  // namespace

bool SequenceCache::RegisterHandler() {
  return RegisterSyncHandler(kEvent, this, [](void* context, const void* payload, uint32_t size) {
    static_cast<SequenceCache*>(context)->OnSync(payload, size);
  });
}

void SequenceCache::ClearHandler() { ClearSyncHandler(kEvent, this); }

bool SequenceCache::Publish(const IpAddr& address, uint16_t port, uint16_t frame) {
  SequenceStep step;
  step.address = address;
  step.port = port;
  step.frame = frame;
  step.origin = reinterpret_cast<uint64_t>(this);
  PostSyncEvent(kEvent, &step, sizeof step, true);
  return Step(address, port, frame);
}

void SequenceCache::OnSync(const void* payload, uint32_t size) {
  if (!payload || size != sizeof(SequenceStep)) return;
  SequenceStep step;
  __builtin_memcpy(&step, payload, sizeof step);
  // The poster counted its own step when it posted it.
  if (step.origin == reinterpret_cast<uint64_t>(this)) return;
  Step(step.address, step.port, step.frame);
}

bool SequenceCache::Step(const IpAddr& address, uint16_t port, uint16_t frame) {
  const uint64_t t = now();
  const EndpointKey key{address, port};
  auto it = map_.find(key);
  if (it == map_.end()) {
    while (map_.size() >= kMaxEntries) {
      map_.erase(map_.begin());
      CountTableEviction("skype sequence numbers");
    }
    Run fresh;
    fresh.expected = static_cast<uint16_t>(frame + 2);
    fresh.last_time = t;
    it = map_.insert({key, fresh});
  } else {
    it->second.last_time = t;
  }
  const uint64_t lifetime = settings_ ? static_cast<uint64_t>(settings_->seq_cache_time) : 0;
  while (map_.size() > 0 && t - map_.begin()->second.last_time > lifetime) map_.erase(map_.begin());
  if (it == map_.end() || map_.size() == 0) return false;
  // The entry may have been the one just expired (a lifetime of 0 with a
  // clock that moved): look it up again.
  it = map_.find(key);
  if (it == map_.end()) return false;
  Run& r = it->second;
  const int d = static_cast<int>(r.expected) - static_cast<int>(frame);
  if (d > -2 && d < 2)
    ++r.run;
  else
    r.run = 0;
  r.expected = static_cast<uint16_t>(frame + 2);
  const int32_t threshold = settings_ ? settings_->probe_thresh : 2;
  if (static_cast<int32_t>(r.run) >= threshold) {
    map_.erase(it);
    return true;
  }
  return false;
}

bool SequenceCache::ContainsBoth(const IpAddr& a, uint16_t port_a, const IpAddr& b, uint16_t port_b) {
  if (map_.size() == 0) return false;
  const bool first = map_.find(EndpointKey{a, port_a}) != map_.end();
  return first && map_.find(EndpointKey{b, port_b}) != map_.end();
}

uint32_t SequenceCache::WireSize(uint32_t host_size) {
  return host_size == sizeof(SequenceStep) ? kWireSize : 0;
}

uint32_t SequenceCache::HostSize(uint32_t wire_size) {
  return wire_size == kWireSize ? sizeof(SequenceStep) : 0;
}

bool SequenceCache::Serialize(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != sizeof(SequenceStep) || output_size < kWireSize) return false;
  SequenceStep step;
  __builtin_memcpy(&step, input, sizeof step);
  uint8_t* out = static_cast<uint8_t*>(output);
  WriteAddress(out, step.address);
  out[16] = static_cast<uint8_t>(step.port >> 8);
  out[17] = static_cast<uint8_t>(step.port);
  out[18] = static_cast<uint8_t>(step.frame >> 8);
  out[19] = static_cast<uint8_t>(step.frame);
  return true;
}

bool SequenceCache::Deserialize(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != kWireSize || output_size < sizeof(SequenceStep)) return false;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  SequenceStep step;
  step.address = IpAddr::FromIpv6(in);
  step.port = static_cast<uint16_t>((in[16] << 8) | in[17]);
  step.frame = static_cast<uint16_t>((in[18] << 8) | in[19]);
  __builtin_memcpy(output, &step, sizeof step);
  return true;
}

}  // namespace skype
}  // namespace zorv
