#include "capture_order.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>


#include "zorv/sync_event.h"

namespace zorv {
namespace {

struct alignas(64) InstanceOrder {
  std::atomic<uint64_t> dispatched{0};  // every frame before it handed on
  // The frames still to come are of this capture time or later; stored
  // after `dispatched` and read before it.
  std::atomic<uint64_t> dispatched_usec{0};
  std::atomic<bool> ordered{false};
  std::atomic<uint64_t> pacing_lag{0};  // out of capture order, frames; 0: not paced
  std::atomic<uint64_t> pacing_gap_usec{0};
  std::atomic<uint32_t> slots_used{0};  // slots[0, slots_used) were handed out
  // The lowest frame a sleeping worker waits for the others to pass
  // (kGoneWorker: none sleeps), and the word it sleeps on.
  std::atomic<uint64_t> wanted{kGoneWorker};
  std::atomic<uint32_t> wakes{0};
  std::atomic<uint32_t> waiting{0};  // workers in AwaitOthersPassed past their spin
  std::mutex mutex;                     // joining and leaving
  uint32_t active = 0;
  CaptureOrderSlot slots[kMaxOrderedWorkers];
};

InstanceOrder g_orders[kMaxEngineInstances];
// How many instances order their events: the consults of a process that
// orders none (the default) return on this one read.
std::atomic<uint32_t> g_ordered_instances{0};

thread_local CaptureOrderSlot* t_slot = nullptr;

InstanceOrder& OrderOf(uint32_t instance) { return g_orders[instance % kMaxEngineInstances]; }

// A waiting worker spins first (the worker behind is usually a few frames
// behind), then sleeps until a worker that moves past the frame wakes it.
constexpr int kSpins = 2000;
// A paced worker spins little: with more workers than cores its spin takes
// the core from the worker it waits for.
constexpr int kPacedSpins = 128;

// After a worker's place (or the reader's mark) moved to `passed`: wakes
// the sleepers when that reaches the frame the earliest of them waits for.
void WakeIfWanted(InstanceOrder& o, uint64_t passed) {
  if (passed < o.wanted.load(std::memory_order_seq_cst)) return;
  o.wanted.store(kGoneWorker, std::memory_order_seq_cst);
  o.wakes.fetch_add(1, std::memory_order_seq_cst);
  o.wakes.notify_all();
}

}  // namespace

void MovePacedPlace(CaptureOrderSlot& slot, uint64_t at, uint64_t usec) {
  // Plain stores and no wake: a waiting worker naps and looks again.
  slot.at_usec.store(usec, std::memory_order_relaxed);
  slot.at.store(at, std::memory_order_release);
}

void MoveCaptureOrder(uint32_t instance, CaptureOrderSlot& slot, uint64_t at) {
  slot.at.store(at, std::memory_order_seq_cst);
  InstanceOrder& o = OrderOf(instance);
  WakeIfWanted(o, at == kIdleWorker ? o.dispatched.load(std::memory_order_seq_cst) : at);
}

CaptureOrderSlot* JoinCaptureOrder(uint32_t instance, uint32_t& index) {
  InstanceOrder& o = OrderOf(instance);
  std::lock_guard<std::mutex> lock(o.mutex);
  uint32_t used = o.slots_used.load(std::memory_order_relaxed);
  if (o.active == 0) used = 0;  // a new pool: the slots of the last one are free again
  if (used >= kMaxOrderedWorkers) {
    index = kMaxOrderedWorkers;
    t_slot = nullptr;
    return nullptr;
  }
  CaptureOrderSlot& s = o.slots[used];
  s.waiting.store(false, std::memory_order_relaxed);
  s.posted.store(0, std::memory_order_relaxed);
  s.on_wait = nullptr;
  s.wait_context = nullptr;
  s.at_usec.store(0, std::memory_order_relaxed);  // a frame's time, once it has one
  s.at.store(kIdleWorker, std::memory_order_release);
  o.slots_used.store(used + 1, std::memory_order_release);
  ++o.active;
  index = used;
  t_slot = &s;
  return &s;
}

void LeaveCaptureOrder(uint32_t instance, CaptureOrderSlot* slot) {
  InstanceOrder& o = OrderOf(instance);
  std::lock_guard<std::mutex> lock(o.mutex);
  if (slot) {
    slot->at.store(kGoneWorker, std::memory_order_release);
    if (o.active > 0) --o.active;
  }
  if (t_slot == slot) t_slot = nullptr;
}

CaptureOrderSlot* ThreadCaptureOrderSlot() { return t_slot; }

void StartCaptureOrder(uint32_t instance) {
  InstanceOrder& o = OrderOf(instance);
  o.dispatched.store(0, std::memory_order_release);
  if (!o.ordered.exchange(true, std::memory_order_acq_rel)) g_ordered_instances.fetch_add(1, std::memory_order_release);
}

void PublishDispatchedFrames(uint32_t instance, uint64_t frames, uint64_t usec) {
  InstanceOrder& o = OrderOf(instance);
  o.dispatched.store(frames, std::memory_order_seq_cst);
  o.dispatched_usec.store(usec, std::memory_order_release);
  WakeIfWanted(o, frames);
}

void StopCaptureOrder(uint32_t instance) {
  InstanceOrder& o = OrderOf(instance);
  if (o.ordered.exchange(false, std::memory_order_acq_rel)) g_ordered_instances.fetch_sub(1, std::memory_order_release);
  o.dispatched.store(kGoneWorker, std::memory_order_release);
}

void StartWorkerPacing(uint32_t instance, WorkerPace pace) {
  InstanceOrder& o = OrderOf(instance);
  o.dispatched.store(0, std::memory_order_release);
  o.dispatched_usec.store(0, std::memory_order_release);
  o.pacing_gap_usec.store(pace.gap_usec, std::memory_order_release);
  o.pacing_lag.store(pace.lag, std::memory_order_release);
}

void StopWorkerPacing(uint32_t instance) { OrderOf(instance).pacing_lag.store(0, std::memory_order_release); }

WorkerPace PacingOf(uint32_t instance) {
  const InstanceOrder& o = OrderOf(instance);
  return {o.pacing_lag.load(std::memory_order_relaxed), o.pacing_gap_usec.load(std::memory_order_relaxed)};
}

bool AnyCaptureOrdered() { return g_ordered_instances.load(std::memory_order_acquire) != 0; }

bool CaptureOrdered(uint32_t instance) { return OrderOf(instance).ordered.load(std::memory_order_acquire); }

uint64_t OthersPassed(uint32_t instance, const CaptureOrderSlot* self) {
  InstanceOrder& o = OrderOf(instance);
  // The reader's mark first: an idle worker read after it has been given
  // every frame before the mark that is its, so it has handled them.
  const uint64_t dispatched = o.dispatched.load(std::memory_order_seq_cst);
  const uint32_t used = o.slots_used.load(std::memory_order_acquire);
  uint64_t passed = kGoneWorker;
  for (uint32_t i = 0; i < used; ++i) {
    const CaptureOrderSlot& s = o.slots[i];
    if (&s == self) continue;
    uint64_t at = s.at.load(std::memory_order_seq_cst);
    if (at == kIdleWorker) at = dispatched;
    if (at < passed) passed = at;
  }
  return passed;
}

uint64_t ReadCaptureOrder(uint32_t instance, const CaptureOrderSlot* self, uint64_t* posted, uint32_t& workers) {
  const uint64_t passed = OthersPassed(instance, self);
  InstanceOrder& o = OrderOf(instance);
  workers = o.slots_used.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < workers; ++i) posted[i] = o.slots[i].posted.load(std::memory_order_acquire);
  return passed;
}

bool OthersBehind(uint32_t instance, const CaptureOrderSlot* self, uint64_t frame, uint64_t usec, uint64_t& passed,
                  uint64_t& earliest_usec) {
  InstanceOrder& o = OrderOf(instance);
  // The time first: a newer time is read with its own mark or a later one.
  const uint64_t dispatched_usec = o.dispatched_usec.load(std::memory_order_acquire);
  const uint64_t dispatched = o.dispatched.load(std::memory_order_seq_cst);
  const uint32_t used = o.slots_used.load(std::memory_order_acquire);
  bool behind = false;
  passed = kGoneWorker;
  earliest_usec = kGoneWorker;
  for (uint32_t i = 0; i < used; ++i) {
    const CaptureOrderSlot& s = o.slots[i];
    if (&s == self) continue;
    uint64_t at = s.at.load(std::memory_order_acquire);
    if (at == kGoneWorker) continue;
    if (at == kIdleWorker) {
      // Given every frame before the reader's mark that is its, and
      // handled them: what it is given later lies at or after the mark.
      if (dispatched < passed) passed = dispatched;
      if (dispatched_usec < earliest_usec) earliest_usec = dispatched_usec;
      if (dispatched < frame && dispatched_usec <= usec) behind = true;
      continue;
    }
    // Read after `at`: the time of that frame or of a later one.
    const uint64_t at_usec = s.at_usec.load(std::memory_order_relaxed);
    if (at < passed) passed = at;
    if (at_usec < earliest_usec) earliest_usec = at_usec;
    if (at < frame && at_usec <= usec) behind = true;
  }
  return behind;
}

namespace {

// Spins up to `spins` pauses, looking every sixteenth: whether `done` came
// true.
template <typename Done>
bool SpinUntil(int spins, Done done) {
  if (done()) return true;
  for (int spin = 0; spin < spins; ++spin) {
    SpinPause();
    if ((spin & 15) == 15 && done()) return true;
  }
  return false;
}

// A worker past its spin: whoever hands it frames must not wait for it.
void BeginWaiting(InstanceOrder& o, CaptureOrderSlot* self) {
  o.waiting.fetch_add(1, std::memory_order_seq_cst);
  if (self) {
    self->waiting.store(true, std::memory_order_seq_cst);
    if (self->on_wait) self->on_wait(self->wait_context);
  }
}

void EndWaiting(InstanceOrder& o, CaptureOrderSlot* self) {
  if (self) self->waiting.store(false, std::memory_order_release);
  o.waiting.fetch_sub(1, std::memory_order_release);
}

// How long a paced worker sleeps between its looks at the others, at first
// and at most (docs/worker-threads.md, "Pace": woken instead, at the price
// of a fenced store at every frame, eight workers were no faster).
constexpr auto kPacingNap = std::chrono::microseconds(20);
constexpr auto kLongestPacingNap = std::chrono::microseconds(640);

}  // namespace

void AwaitOthersPassed(uint32_t instance, CaptureOrderSlot* self, uint64_t frame) {
  if (SpinUntil(kSpins, [&] { return OthersPassed(instance, self) >= frame; })) return;
  InstanceOrder& o = OrderOf(instance);
  BeginWaiting(o, self);
  for (;;) {
    const uint32_t wakes = o.wakes.load(std::memory_order_seq_cst);
    uint64_t wanted = o.wanted.load(std::memory_order_seq_cst);
    while (frame < wanted && !o.wanted.compare_exchange_weak(wanted, frame, std::memory_order_seq_cst)) {
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Looked at after the wish is up: a worker that moves on meanwhile
    // either is seen here or sees the wish and wakes this one.
    if (OthersPassed(instance, self) >= frame) break;
    o.wakes.wait(wakes, std::memory_order_seq_cst);
  }
  EndWaiting(o, self);
}

void AwaitOthersPaced(uint32_t instance, CaptureOrderSlot* self, uint64_t frame, uint64_t usec) {
  uint64_t passed = 0, earliest = 0;
  const auto behind = [&] { return OthersBehind(instance, self, frame, usec, passed, earliest); };
  if (SpinUntil(kPacedSpins, [&] { return !behind(); })) return;
  InstanceOrder& o = OrderOf(instance);
  BeginWaiting(o, self);
  // Each nap twice the last, up to kLongestPacingNap: a worker behind
  // that the system has descheduled (more workers than cores) gets the
  // cores instead of waiters waking to look.
  for (auto nap = kPacingNap; behind(); nap = std::min(nap * 2, kLongestPacingNap)) std::this_thread::sleep_for(nap);
  EndWaiting(o, self);
}

bool WorkersWaiting(uint32_t instance) { return OrderOf(instance).waiting.load(std::memory_order_relaxed) != 0; }

}  // namespace zorv
