// Where each worker thread of an engine instance is in the capture, so
// that replicated events are handled in capture order on every worker
// (docs/replicated-events.md, "Capture order").
//
// Each worker publishes the capture index of the frame it handles, or that
// it has nothing left of what it was given; the capture reader publishes
// how far it has handed frames on.  A worker has passed frame f when every
// event it will post at a frame before f is posted: it handles a frame at
// f or later, or it is idle and every frame before f has been handed on.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "zorv/api.h"

namespace zorv {

inline constexpr uint32_t kMaxOrderedWorkers = 64;

// One step of a thread that spins while it waits for another.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Values of CaptureOrderSlot::at besides a frame index.
inline constexpr uint64_t kIdleWorker = UINT64_MAX - 1;  // handled all it was given
inline constexpr uint64_t kGoneWorker = UINT64_MAX;      // left: passed everything

// One worker's place, a cache line of its own: its worker writes it at
// every frame and the others read it.
struct alignas(64) CaptureOrderSlot {
  std::atomic<uint64_t> at{kGoneWorker};
  // Paced (out of capture order): the capture time of frame `at`, in us,
  // stored before `at`.
  std::atomic<uint64_t> at_usec{0};
  std::atomic<uint64_t> posted{0};  // events this worker has appended
  // Set while the worker waits for the others: whoever hands it frames
  // must not wait for its queue meanwhile, or the frames the others
  // need never reach them.
  std::atomic<bool> waiting{false};
  void (*on_wait)(void* context) = nullptr;  // called as `waiting` is set
  void* wait_context = nullptr;
};

// On a worker thread, when it joins its instance's event delivery: the
// slot it publishes its place in (idle), and its index among the workers.
CaptureOrderSlot* JoinCaptureOrder(uint32_t instance, uint32_t& index);
// When it leaves: it has passed every frame.
void LeaveCaptureOrder(uint32_t instance, CaptureOrderSlot* slot);

// The calling worker's slot (null before it joined) and its index.
MURB_API CaptureOrderSlot* ThreadCaptureOrderSlot();

// The host: frames reach the workers with their capture index, and every
// frame before `frames` has been handed to its worker; those still to come
// are of capture time `usec` or later (0: not known).  Until the host
// says so (the engine's tests, the fuzz targets), events are handled in
// the order they were appended.
MURB_API void StartCaptureOrder(uint32_t instance);
MURB_API void PublishDispatchedFrames(uint32_t instance, uint64_t frames, uint64_t usec = 0);
MURB_API void StopCaptureOrder(uint32_t instance);
bool CaptureOrdered(uint32_t instance);

// Out of capture order, the host may bound how far a worker runs ahead of
// the others: a worker does not begin frame f, of capture time t, while
// another still has to handle a frame that is both more than `lag` frames
// before f and `gap_usec` or more before t, and handles every event posted
// before then first.  So what any worker learnt `lag` frames and
// `gap_usec` before a packet has reached it (docs/worker-threads.md,
// "Pace").  A lag of 0 turns it off.
struct WorkerPace {
  uint64_t lag = 0;       // frames
  uint64_t gap_usec = 0;  // capture time
};
MURB_API void StartWorkerPacing(uint32_t instance, WorkerPace pace);
MURB_API void StopWorkerPacing(uint32_t instance);
WorkerPace PacingOf(uint32_t instance);
// Whether any instance of the process orders its events.
bool AnyCaptureOrdered();
// Whether a worker of the instance waits for the others: a reader that
// holds frames back (in batches) hands them on then.
MURB_API bool WorkersWaiting(uint32_t instance);

// The frame index every other worker of the instance has passed (the
// calling worker, `self`, left out); kGoneWorker when there is none.
uint64_t OthersPassed(uint32_t instance, const CaptureOrderSlot* self);

// The same, and then (read after it) how many events each worker had
// appended: posted[0, workers).
uint64_t ReadCaptureOrder(uint32_t instance, const CaptureOrderSlot* self, uint64_t* posted, uint32_t& workers);

// Waits until every other worker has passed `frame`.
void AwaitOthersPassed(uint32_t instance, CaptureOrderSlot* self, uint64_t frame);
// Out of capture order, whether another worker is still to handle a frame
// before `frame` whose capture time is at or before `usec`.  It also says
// the lowest place of the others (as OthersPassed) and the earliest
// capture time any of them may still handle a frame at (`earliest_usec`;
// kGoneWorker when all have left).
bool OthersBehind(uint32_t instance, const CaptureOrderSlot* self, uint64_t frame, uint64_t usec, uint64_t& passed,
                  uint64_t& earliest_usec);
// A paced worker waits until no other is behind so (above); the others
// publish their place with plain stores and no wake (at every frame), so
// past its spin it naps and looks again.
void AwaitOthersPaced(uint32_t instance, CaptureOrderSlot* self, uint64_t frame, uint64_t usec);
// A paced worker's place: frame `at` of capture time `usec`.
void MovePacedPlace(CaptureOrderSlot& slot, uint64_t at, uint64_t usec);

// Moves a worker's place (a frame index or kIdleWorker), waking the
// workers that wait for it.
void MoveCaptureOrder(uint32_t instance, CaptureOrderSlot& slot, uint64_t at);

struct SyncEvent;
// On the worker that posts `event` (sync_event.cpp): its due frame and
// poster, and the count of its appended events.
void StampCaptureOrder(SyncEvent& event);
void CountPostedEvent(const SyncEvent& event);
// The host, before the calling worker classifies the frame of capture
// index `index`.
MURB_API void EnterCaptureFrame(uint64_t index);

}  // namespace zorv
