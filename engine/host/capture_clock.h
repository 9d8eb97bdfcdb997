// The capture's clock: the time a worker reads while it classifies a
// frame.  It never moves backwards: a frame stamped earlier than one before
// it in the file (taps merged one after another, a clock set back) is
// classified at the later time.  So expiry and every timeout follow one
// clock, whichever worker sees which frame (docs/worker-threads.md).
#pragma once

#include <algorithm>
#include <cstdint>

#include "capture_frame.h"

namespace zorv {

class CaptureClock {
 public:
  // The clock at the next frame, stamped `usec`.
  uint64_t At(uint64_t usec) { return now_ = std::max(now_, usec); }
  uint64_t now() const { return now_; }

 private:
  uint64_t now_ = 0;
};

// Done by the thread that walked a chunk: its latest stamp, and where a
// stamp is earlier than one before it in the chunk, the clock at each of
// its frames from the chunk's start (CaptureChunk::clock_usec).  The
// frames keep their own stamps.
inline void SetChunkClock(CaptureChunk& c) {
  CaptureClock clock;
  bool backwards = false;
  for (const ChunkFrame& f : c.frames) {
    backwards = backwards || f.usec < clock.now();
    clock.At(f.usec);
  }
  c.latest_usec = clock.now();
  if (!backwards) return;
  CaptureClock again;
  c.clock_usec.reserve(c.frames.size());
  for (const ChunkFrame& f : c.frames) c.clock_usec.push_back(again.At(f.usec));
}

// The clock at frames[i] of a chunk, given the latest stamp of the chunks
// before it.
inline uint64_t ChunkClockAt(const CaptureChunk& c, uint32_t i, uint64_t before) {
  return std::max(before, c.clock_usec.empty() ? c.frames[i].usec : c.clock_usec[i]);
}

}  // namespace zorv
