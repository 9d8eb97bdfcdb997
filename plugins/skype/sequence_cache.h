// The runs of UDP frame numbers that each endpoint sends across all its
// flows.  Every worker thread keeps one cache; the threads keep theirs in
// step by replicating each step (kSkypeSequencesEvent).
#pragma once

#include <cstdint>

#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/sync_event.h"
#include "skype_settings.h"
#include "skype_tables.h"
#include "skype_ids.h"

namespace zorv {
namespace skype {

// The payload of kSkypeSequencesEvent (host order in the process).
struct SequenceStep {
  IpAddr address;
  uint16_t port = 0;
  uint16_t frame = 0;
  uint32_t reserved = 0;
  // The posting thread's cache, which applied the step already; 0 for a
  // step from another engine instance.
  uint64_t origin = 0;
};

class SequenceCache : public lyx::refcnt {
 public:
  static constexpr SyncEventId kEvent = kSkypeSequencesEvent;
  static constexpr uint64_t kMaxEntries = 8192;
  static constexpr uint32_t kWireSize = 20;

  struct Run {
    uint16_t expected = 0;
    uint16_t run = 0;
    uint64_t last_time = 0;
  };

  explicit SequenceCache(const lyx::intrusive_ptr<SkypeSettings>& settings) : settings_(settings) {}

  // Registers and clears the handler of kSkypeSequencesEvent (the cache is
  // its context).
  bool RegisterHandler();
  void ClearHandler();

  // Posts the step to every thread and applies it here.
  bool Publish(const IpAddr& address, uint16_t port, uint16_t frame);
  // True when the endpoint's run has reached "skype.probe_thresh".
  bool Step(const IpAddr& address, uint16_t port, uint16_t frame);
  // The step that another thread posted.
  void OnSync(const void* payload, uint32_t size);
  // Both endpoints are in the cache.
  bool ContainsBoth(const IpAddr& a, uint16_t port_a, const IpAddr& b, uint16_t port_b);
  uint64_t size() const { return map_.size(); }

  // Wire form: address (16, network order), port, frame number (big-endian).
  static uint32_t WireSize(uint32_t host_size);
  static bool Serialize(const void* input, uint32_t input_size, void* output, uint32_t output_size);
  static uint32_t HostSize(uint32_t wire_size);
  static bool Deserialize(const void* input, uint32_t input_size, void* output, uint32_t output_size);

 private:
  lyx::intrusive_ptr<SkypeSettings> settings_;
  lyx::hash_map<EndpointKey, Run, EndpointHasher> map_;
};

}  // namespace skype
}  // namespace zorv
