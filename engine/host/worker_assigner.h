// Which worker classifies each frame.
#pragma once

#include <cstdint>
#include <vector>

namespace zorv {

// A frame's address-pair hash picks one of 65,536 slots, and a slot takes
// a worker with its first frame: the worker that has been given the fewest
// frames so far.  A slot keeps its worker for the run, so every frame of
// an address pair (and of every pair that shares its slot) goes to one
// worker.  The hash modulo the number of workers left the busiest of four
// or eight workers some 10 % above the mean on the bench capture, and the
// slowest worker is when the capture is done; given the fewest, the
// busiest is within a few percent.  Frames are assigned in capture order,
// by one thread at a time, so the assignment is the file's alone.
class WorkerAssigner {
 public:
  static constexpr uint32_t kSlots = uint32_t{1} << 16;

  explicit WorkerAssigner(unsigned workers) : slots_(kSlots, 0), frames_(workers == 0 ? 1 : workers, 0) {}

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
  unsigned Lightest() const {
    unsigned best = 0;
    for (unsigned w = 1; w < frames_.size(); ++w)
      if (frames_[w] < frames_[best]) best = w;
    return best;
  }

  std::vector<uint16_t> slots_;   // worker + 1; 0 while the slot has none
  std::vector<uint64_t> frames_;  // given to each worker so far
};

}  // namespace zorv
