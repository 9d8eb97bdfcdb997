// What the engine offers the program that hosts it and the tests that stand
// in for that program: heap figures and limits, the capture clock of a
// worker thread, the delivery of replicated events, attribute consumers,
// configured custom rules and the log switches.  Plug-ins never call these.
#pragma once

#include <cstdint>
#include <string>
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
// The highest ProcessFootprint reached (to within each thread's step).
MURB_API int64_t PeakFootprint();
// Entries dropped early at the memory ceiling, over all threads.
MURB_API uint64_t EarlyEvictions();
// Entries that full tables let go to learn new ones (CountTableEviction):
// per table name in the order first counted, and their sum.
MURB_API std::vector<std::pair<std::string, uint64_t>> TableEvictions();
MURB_API uint64_t TotalTableEvictions();
// Refuse allocations once this many bytes are live (0: no limit).
MURB_API void SetHeapLimit(int64_t bytes);
// Refuse the calling thread's next `count` allocations (0 stops refusing).
MURB_API void FailNextAllocations(uint32_t count);

// Tests of score thresholds: the calling thread's FlowBuffer::Entropy
// answers `score` (0 to 255) whatever the bytes; any other value lets the
// bytes decide again.
MURB_API void ForceEntropyScore(int score);

MURB_API void SetLogFlags(uint32_t flags);

// Binds the calling thread to an engine instance.
MURB_API void SetThreadInstance(uint32_t instance);

// Capture clock of the calling thread, in microseconds since 1970.
MURB_API void SetThreadClock(uint64_t usec);

// Publishes and withdraws what the engine itself offers on the calling
// worker thread (the decompressor).
MURB_API void PublishEngineInterfaces();
MURB_API void WithdrawEngineInterfaces();

// Replicated events (docs/replicated-events.md).  A worker thread joins its
// engine instance's delivery before its instances are created and leaves it
// after they are destroyed; in between it hands the events posted so far to
// its handler table after every job.  Leaving also frees the thread's
// handler table (threads that never joined call it for that alone).
MURB_API void StartEventDelivery();
MURB_API void DeliverPendingEvents();
MURB_API void StopEventDelivery();

// On the calling worker thread: hands every configuration item
// "customrule.NAME" to the ICustomClassify interface of the module named
// NAME, with the protocol identifier of NAME.  The rules installed.
MURB_API int ApplyCustomRules();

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
