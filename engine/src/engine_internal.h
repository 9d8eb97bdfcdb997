// Engine-side services for the host program and the engine's own tests;
// plug-ins never see this header.  What tests elsewhere may call is in
// zorv/host_services.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zorv/api.h"
#include "zorv/host_services.h"

namespace zorv {

// Readies the system allocator's arena of a new worker thread, so that the
// thread's heap grows without a system call per few pages (see heap.cpp);
// `workers` is how many the pool has: a lone worker reserves more.
MURB_API void PrepareThreadHeap(unsigned workers);
// A lone worker's reserve is written in by another thread a few large
// pages ahead of the worker's heap, from this call on the worker thread
// (after the resident memory of the start-up is charged, which pages
// written ahead would otherwise raise), until EndThreadHeapPreparation
// (when the worker ends).  Nothing for other workers.
MURB_API void FillThreadHeapAhead();
MURB_API void EndThreadHeapPreparation();
// The system's large page, and a request for large pages over the whole
// large pages within [at, at + bytes), where the system gives them on
// request (a fresh one then costs one fault instead of one per 4 KiB).
inline constexpr size_t kLargePageBytes = size_t{2} << 20;
MURB_API void AdviseLargePages(void* at, size_t bytes);

// Frees the calling thread's slot arrays (when a worker ends).
MURB_API void ReleaseThreadSlots();
inline constexpr uint32_t kMaxInstances = 8;
inline constexpr uint32_t kMaxThreadLocals = 4096;

// While a replicated event is handled, now() answers the poster's time,
// earlier or later than the thread's clock (what the handler learns lasts
// from then), and the thread's own clock stays as it was.  Expiry sweeps
// use the earlier of the two (`sweep_clock_sec`): nothing of this thread
// ends before its own frames reach that time, and a handler that sweeps
// ends nothing that was alive at the time of the frame that posted its
// event (a renewal handled next may still be due to keep it).  0 ends the
// handler's time.
MURB_API void SetEventClock(uint64_t usec);
// The calling thread's own clock (the capture time of its frame), in us.
uint64_t ThreadClockUsec();
MURB_API uint64_t sweep_clock_sec();

// Forgets the calling thread's published interfaces.
MURB_API void ClearThreadInterfaces();

// Configuration listeners of the calling worker thread: hands them the
// changes made since the thread last looked (after every job), and drops
// every entry the thread still has (at its end, before plug-ins unload).
MURB_API void DeliverConfigurationChanges();
MURB_API void ReleaseThreadListeners();
// The keys of every configuration item that has a value, in key order.
MURB_API std::vector<std::string> ConfigurationKeys();
// The keys of every item a plug-in declared, with a default value or a
// validator, in key order: those an override may name.
MURB_API std::vector<std::string> DeclaredConfigurationKeys();
// The custom rules the calling thread's last ApplyCustomRules left out,
// each as "customrule.NAME=TEXT: why", in key order.
MURB_API std::vector<std::string> RefusedCustomRules();

// Frees the calling thread's classification entries (when a worker ends,
// after its plug-in instances are destroyed).
MURB_API void ReleaseThreadClassification();

}  // namespace zorv
