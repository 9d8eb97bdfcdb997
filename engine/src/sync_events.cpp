#include "zorv/sync_events.h"

#include "capture_order.h"
#include "zorv/runtime.h"

namespace zorv {

bool RegisterSyncHandler(SyncEventId id, void* context, SyncHandler handler) {
  SyncEventQueue* q = SyncEventQueue::Instance();
  uint64_t index = static_cast<uint32_t>(id);
  if (!q || (index >= q->handlers.size() &&
             !q->handlers.resize(index + 1, SyncEventQueue::Entry(nullptr, &IgnoreSyncEvent)))) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  q->handlers[index] = SyncEventQueue::Entry(context, handler ? handler : &IgnoreSyncEvent);
  return true;
}

bool ClearSyncHandler(SyncEventId id, const void* context) {
  SyncEventQueue* q = SyncEventQueue::Instance();
  uint64_t index = static_cast<uint32_t>(id);
  if (!q || index >= q->handlers.size() || q->handlers[index].first != context) return false;
  q->handlers[index] = SyncEventQueue::Entry(nullptr, &IgnoreSyncEvent);
  return true;
}

void InitSyncEvent(SyncEvent& event, SyncEventId id, const void* payload, uint32_t size) {
  event.next = nullptr;
  event.payload = nullptr;
  event.size = 0;
  event.stamp = 0;
  event.posted_ms = now();
  event.due_frame = 0;
  event.poster = SyncEvent::kUnorderedPoster;
  event.id = id;
  StampCaptureOrder(event);
  if (size == 0) return;
  event.size = size;
  event.payload = murb_malloc_shared(size);
  if (!event.payload) {
    event.id = SyncEventId::None;
  } else if (payload) {
    murb_memcpy(event.payload, payload, size);
  }
}

SyncEvent* AppendSyncEvent(SyncEvent* event) {
  SyncEvent** tail = &SyncEventQueue::s_tail[Runtime::_InstanceId() % kMaxEngineInstances];
  SyncEvent* prev = __atomic_load_n(tail, __ATOMIC_ACQUIRE);
  while (!__atomic_compare_exchange_n(tail, &prev, event, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
  __atomic_store_n(&prev->next, event, __ATOMIC_RELEASE);
  CountPostedEvent(*event);
  return prev;
}

bool PostSyncEvent(SyncEventId id, const void* payload, uint32_t size, bool with_stamp) {
  auto* event = new (kSharedPool) SyncEvent;
  if (!event) return false;  // PoolAllocate recorded 12
  InitSyncEvent(*event, id, payload, size);
  if (event->id == SyncEventId::None) {
    SyncEvent::Destroy(event);
    return false;
  }
  if (with_stamp) {
    if (SyncEventQueue* q = SyncEventQueue::Instance()) event->stamp = q->stamp;
  }
  AppendSyncEvent(event);
  DistributedSyncEvent::Notify(event);
  return true;
}

}  // namespace zorv
