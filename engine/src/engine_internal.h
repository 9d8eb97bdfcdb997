// Engine-side services for the host program and the tests; plug-ins never
// see this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "zorv/api.h"

namespace zorv {

struct HeapFigures {
  int64_t local_bytes = 0;
  int64_t local_blocks = 0;
  int64_t shared_bytes = 0;
  int64_t shared_blocks = 0;
};
MURB_API HeapFigures CurrentHeapFigures();
// Live bytes per memory tag (both heaps), sorted by tag.
MURB_API std::vector<std::pair<uint32_t, int64_t>> HeapBytesByTag();
// Highest live bytes per memory tag (summed over ended worker threads) and
// of both heaps together.
MURB_API std::vector<std::pair<uint32_t, int64_t>> PeakHeapBytesByTag();
MURB_API int64_t PeakHeapBytes();
// Entries dropped early at the memory ceiling, over all threads.
MURB_API uint64_t EarlyEvictions();
// Refuse allocations once this many bytes are live (0: no limit).
MURB_API void SetHeapLimit(int64_t bytes);
// Refuse the calling thread's next `count` allocations (0 stops refusing).
MURB_API void FailNextAllocations(uint32_t count);
// Readies the system allocator's arena of a new worker thread, so that the
// thread's heap grows without a system call per few pages (see heap.cpp);
// `workers` is how many the pool has: a lone worker reserves more.
MURB_API void PrepareThreadHeap(unsigned workers);
// The system's large page, and a request for large pages over the whole
// large pages within [at, at + bytes), where the system gives them on
// request (a fresh one then costs one fault instead of one per 4 KiB).
inline constexpr size_t kLargePageBytes = size_t{2} << 20;
MURB_API void AdviseLargePages(void* at, size_t bytes);

MURB_API void SetLogFlags(uint32_t flags);

// Binds the calling thread to an engine instance.
MURB_API void SetThreadInstance(uint32_t instance);
// Frees the calling thread's slot arrays (when a worker ends).
MURB_API void ReleaseThreadSlots();
inline constexpr uint32_t kMaxInstances = 8;
inline constexpr uint32_t kMaxThreadLocals = 4096;

// Capture clock of the calling thread, in microseconds since 1970.
MURB_API void SetThreadClock(uint64_t usec);
// While an event posted at a later capture time than the thread's clock is
// handled, now() answers the poster's time (what the handler learns lasts
// from then), and the thread's own clock stays as it was: expiry sweeps use
// it (`own_clock_sec`), so nothing of this thread ends before its own
// frames reach that time.  0 ends the handler's time.
MURB_API void SetEventClock(uint64_t usec);
MURB_API uint64_t own_clock_sec();

// Forgets the calling thread's published interfaces.
MURB_API void ClearThreadInterfaces();

}  // namespace zorv

namespace zorv {
// Publishes and withdraws what the engine itself offers on the calling
// worker thread (the decompressor).
MURB_API void PublishEngineInterfaces();
MURB_API void WithdrawEngineInterfaces();
}  // namespace zorv

namespace zorv {
// Replicated events (docs/replicated-events.md).  A worker thread joins its
// engine instance's delivery before its instances are created and leaves it
// after they are destroyed; in between it hands the events posted so far to
// its handler table after every job.  Leaving also frees the thread's
// handler table (threads that never joined call it for that alone).
MURB_API void StartEventDelivery();
MURB_API void DeliverPendingEvents();
MURB_API void StopEventDelivery();
}  // namespace zorv

namespace zorv {
// Configuration listeners of the calling worker thread: hands them the
// changes made since the thread last looked (after every job), and drops
// every entry the thread still has (at its end, before plug-ins unload).
MURB_API void DeliverConfigurationChanges();
MURB_API void ReleaseThreadListeners();
}  // namespace zorv

namespace zorv {
// On the calling worker thread: hands every configuration item
// "customrule.NAME" to the ICustomClassify interface (12) of the module
// named NAME, with the protocol identifier of NAME.  The rules installed.
MURB_API int ApplyCustomRules();
}  // namespace zorv

namespace zorv {
// Attribute consumers (docs/attributes.md).  Subscriptions belong to the
// calling worker thread: an exact created name, a family member
// ("http.request.header.User-Agent", checked by the family's validator), a
// prefix ending in "." (every created name under it) or "all".  False for
// anything that names no attribute.
MURB_API bool SubscribeAttribute(const char* pattern);
MURB_API bool UnsubscribeAttribute(const char* pattern);
// Receives every value dispatched on the calling thread under a subscribed
// id, with the thread's current connection.
using AttributeSink = void (*)(void* context, void* conn, const char* name, const uint8_t* value,
                               uint64_t length, int32_t more, int32_t dispatch_context);
MURB_API void SetAttributeSink(AttributeSink sink, void* context);
// The connection the calling thread is classifying now (null between
// packets); set by the engine, passed to the sink.
MURB_API void SetCurrentConnection(void* conn);
MURB_API void* CurrentConnection();
}  // namespace zorv

namespace zorv {
// Frees the calling thread's classification entries (when a worker ends,
// after its plug-in instances are destroyed).
MURB_API void ReleaseThreadClassification();
}  // namespace zorv
