// Which worker classifies each frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorv {

// The frames each worker has finished classifying, counted by the workers
// as they end each job and read by whoever assigns new address pairs.
class WorkerProgress {
 public:
  explicit WorkerProgress(unsigned workers) : count_(workers == 0 ? 1 : workers), done_(new Counter[count_]) {}
  void Done(unsigned worker, uint64_t frames) {
    if (worker < count_) done_[worker].frames.fetch_add(frames, std::memory_order_relaxed);
  }
  uint64_t done(unsigned worker) const {
    return worker < count_ ? done_[worker].frames.load(std::memory_order_relaxed) : 0;
  }

 private:
  struct alignas(64) Counter {  // each worker bumps its own line
    std::atomic<uint64_t> frames{0};
  };
  const unsigned count_;
  std::unique_ptr<Counter[]> done_;
};

// A frame's address-pair hash picks one of 65,536 slots, and a slot takes
// a worker with its first frame, then keeps it for the run, so every frame
// of an address pair (and of every pair that shares its slot) goes to one
// worker.
//
// Without progress the new slot takes the worker given the fewest frames
// so far: the assignment is the file's alone.  With it (Refresh), the
// worker with the fewest frames given but not yet classified, ties to the
// fewest given.  Equal frames are not equal work (a worker of many short
// connections sets up many chains; a worker the system deschedules falls
// behind), and the slowest worker is when the capture is done: on the
// bench capture eight workers given equal frames spent up to a quarter
// more time in their jobs than the mean, and the run ended with theirs.
// Frames are assigned in capture order, by one thread at a time.
class WorkerAssigner {
 public:
  static constexpr uint32_t kSlots = uint32_t{1} << 16;

  explicit WorkerAssigner(unsigned workers, const WorkerProgress* progress = nullptr)
      : slots_(kSlots, 0),
        frames_(workers == 0 ? 1 : workers, 0),
        done_(progress ? frames_.size() : 0, 0),
        progress_(progress) {}

  // Takes the workers' progress up, for the frames assigned from now on:
  // once per chunk or batch, not per frame, since each read is of a line
  // another core writes.
  void Refresh() {
    for (unsigned w = 0; w < done_.size(); ++w) done_[w] = progress_->done(w);
  }
  // The worker of a frame of this hash, which is counted for it.
  unsigned Assign(uint32_t hash) {
    uint16_t& slot = slots_[hash & (kSlots - 1)];
    if (slot == 0) slot = static_cast<uint16_t>(Lightest() + 1);
    const unsigned worker = slot - 1u;
    ++frames_[worker];
    return worker;
  }
  unsigned workers() const { return static_cast<unsigned>(frames_.size()); }

 private:
  // Frames given but not yet done (as of the last Refresh).
  uint64_t Waiting(unsigned w) const {
    return done_.empty() || done_[w] >= frames_[w] ? 0 : frames_[w] - done_[w];
  }
  unsigned Lightest() const {
    unsigned best = 0;
    for (unsigned w = 1; w < frames_.size(); ++w) {
      const uint64_t waiting = Waiting(w), best_waiting = Waiting(best);
      if (waiting < best_waiting || (waiting == best_waiting && frames_[w] < frames_[best])) best = w;
    }
    return best;
  }

  std::vector<uint16_t> slots_;   // worker + 1; 0 while the slot has none
  std::vector<uint64_t> frames_;  // given to each worker so far
  std::vector<uint64_t> done_;    // classified by each, at the last Refresh
  const WorkerProgress* progress_;
};

}  // namespace zorv
