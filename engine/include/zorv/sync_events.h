// Posting replicated events and registering their handlers.
//
// Handlers are registered per thread instance, normally in InitThread, and
// cleared again in ExitThread: a slot left behind would point at a freed
// instance.  A posted event reaches the handler of its id on every worker
// thread of the engine instance, the poster's too, after the job that posted
// it (docs/replicated-events.md).
//
//   bool MyInspector::InitThread() {
//     if (!RegisterSyncHandler(kEndpointsEvent, this)) {   // calls OnSyncEvent
//       ZORV_LOG_WARNING(ZORV_PLACE("MyInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
//       return false;
//     }
//     ...
//   }
//   void MyInspector::ExitThread() { ClearSyncHandler(kEndpointsEvent, this); }
#pragma once

#include <cstdint>

#include "zorv/sync_event.h"

namespace zorv {

// Stores {context, handler} at `id` in the calling thread's table, growing
// it with {null, IgnoreSyncEvent} elements; a second registration of an id
// replaces the first.  False after ThrowError(kErrorNoMemory) when the table cannot
// grow (or the thread has no queue).
MURB_API bool RegisterSyncHandler(SyncEventId id, void* context, SyncHandler handler);

// The object form: T supplies `void OnSyncEvent(const void* payload, uint32_t size)`.
template <typename T>
bool RegisterSyncHandler(SyncEventId id, T* object) {
  return RegisterSyncHandler(id, object, [](void* context, const void* payload, uint32_t size) {
    static_cast<T*>(context)->OnSyncEvent(payload, size);
  });
}

// Puts the slot back to {null, IgnoreSyncEvent} when it still holds
// `context`; true when it did.
MURB_API bool ClearSyncHandler(SyncEventId id, const void* context);

// Sets the fields of an event as at allocation and copies the payload into
// a shared-heap block (when size is not 0, and from `payload` when that is
// not null).  When the copy cannot be allocated the id becomes None.
MURB_API void InitSyncEvent(SyncEvent& event, SyncEventId id, const void* payload, uint32_t size);

// Appends without locks to the calling thread's engine instance and returns
// the previous tail.  The engine owns the event from here on.
MURB_API SyncEvent* AppendSyncEvent(SyncEvent* event);

// Allocates, copies, appends and announces.  False, with nothing posted,
// for id None, when the event block cannot be allocated (ThrowError(kErrorNoMemory)) or
// the payload copy cannot (no error code).
MURB_API bool PostSyncEvent(SyncEventId id, const void* payload, uint32_t size, bool with_stamp = false);

// Before a packet consults what events teach (a new connection's rules,
// an inspector's learnt tables): with several workers, handles every event
// posted at a frame before the calling worker's frame, in capture order,
// waiting for the workers that have not passed that frame yet.  Nothing
// to do with one worker, or when the host does not order the capture.
MURB_API void AwaitEarlierEvents();

}  // namespace zorv
