// Replicated events: small records that a plug-in posts on one worker
// thread and that the engine hands to the handler of the event's id on
// every worker thread of the engine instance, the poster's too, after the
// job that posted it.  Posting, handler registration and the standard
// payload serialisers are in zorv/sync_events.h and
// framework/sync_serializers.h; this header holds what the engine owns.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/lyx/pair.h"
#include "zorv/lyx/pool.h"
#include "zorv/lyx/vector.h"
#include "zorv/murb_c.h"

namespace zorv {

// 0 means none; every other identifier belongs to the one plug-in that
// claims it (ClaimSyncEventId) and handles it.  The identifiers are
// declared above the engine: by the framework for the stores several
// plug-ins post to, by each plug-in for its own.
enum class SyncEventId : uint32_t { None = 0 };

inline constexpr uint32_t kMaxEngineInstances = 8;

// One event, in the shared heap behind the pool word 1.  The engine owns a
// posted event and frees it once every worker thread has handled it.
struct SyncEvent : PoolAllocated {
  SyncEvent* next = nullptr;    // the event appended after this one
  void* payload = nullptr;      // shared-heap copy of the payload, or null
  uint32_t size = 0;            // payload bytes
  SyncEventId id = SyncEventId::None;
  uint32_t stamp = 0;           // the queue's stamp when the poster asked for one
  uint64_t posted_ms = 0;       // the poster's clock (capture time) when it posted
  // Capture order (docs/replicated-events.md): the first frame that is to
  // see the event, the one after the frame whose packet posted it (0
  // before the capture), and the poster's index among the workers of its
  // instance (kUnorderedPoster: handled as it comes, e.g. a copy from
  // another instance).
  uint64_t due_frame = 0;
  uint32_t poster = kUnorderedPoster;
  static constexpr uint32_t kUnorderedPoster = UINT32_MAX;

  SyncEvent() = default;
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;

  // Frees the payload, then the block by its pool word (shared only).
  static void Destroy(SyncEvent* event) {
    if (!event) return;
    murb_free_shared(event->payload);
    event->payload = nullptr;
    uint64_t* block = reinterpret_cast<uint64_t*>(event) - 1;
    if (*block == kSharedPool) murb_free_shared(block);
  }
};

// Called on each worker thread with the registered context and the event's
// payload (null when its size is 0).
using SyncHandler = void (*)(void* context, const void* payload, uint32_t size);

// The handler of every element nobody registered.
// One engine function, so that every module compares it equal.
MURB_API void IgnoreSyncEvent(void* context, const void* payload, uint32_t size);

// A worker thread's view of its engine instance's events: the handler
// table, filled by the framework, and the stamp.  Each worker thread has its
// own, so each registers its own context.
class MURB_API SyncEventQueue {
 public:
  using Entry = lyx::pair<void*, SyncHandler>;

  // The calling thread's queue for its engine instance; null only when it
  // could not be created (out of memory).
  static SyncEventQueue* Instance();

  // Tail of each engine instance's event list, indexed by
  // Runtime::_InstanceId(); never null.  Posters replace it with an atomic
  // compare-and-swap and then link the previous tail to the new event.
  static SyncEvent* s_tail[kMaxEngineInstances];

  // Indexed by SyncEventId; {null, IgnoreSyncEvent} where nothing is
  // registered.
  lyx::vector<Entry> handlers;
  // Number of events this thread has handled so far.
  uint32_t stamp = 0;
};

// Payload conversion for events that travel between engine instances.
// Sizes: wire bytes for a payload size and payload bytes for a wire size.
// Conversions: (input, input size, output, output size), false when the
// input does not convert into that output.
using SyncSizeFn = uint32_t (*)(uint32_t size);
using SyncConvertFn = bool (*)(const void* input, uint32_t input_size, void* output, uint32_t output_size);

class MURB_API DistributedSyncEvent {
 public:
  // Announces a posted event.
  static void Notify(SyncEvent* event);
  // Process-wide, from InitPlugin.  A later registration of the same id
  // replaces the earlier one.  False for id 0 or a missing function.
  static bool RegisterSyncSerialization(SyncEventId id, SyncSizeFn wire_size, SyncConvertFn serialize,
                                        SyncSizeFn host_size, SyncConvertFn deserialize);
};

}  // namespace zorv
