// Frames on their way from the capture reader to a worker thread, in
// batches.  Frames read in place are handed on by reference: the batch
// holds the storage they lie in.  Frames the reader cannot keep (libpcap
// reuses its buffer) are copied into the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "capture_frame.h"
#include "link_layer.h"

namespace zorv {

struct BatchedFrame {
  const uint8_t* data;  // null: the bytes are in FrameBatch::copied at `copied_at`
  uint64_t index;       // capture order, from 0
  uint64_t usec;
  uint32_t captured;    // bytes of the link frame
  uint32_t wire;        // bytes of the link frame on the wire
  uint32_t copied_at;
  int8_t kind;          // LinkKind
};

struct FrameBatch {
  std::vector<BatchedFrame> frames;
  std::vector<FrameStorage> storage;
  std::vector<uint8_t> copied;

  const uint8_t* Data(const BatchedFrame& f) const { return f.data ? f.data : copied.data() + f.copied_at; }
};

// Collects one batch per worker and hands a batch on when it is full.
class FrameBatcher {
 public:
  using Submit = std::function<void(unsigned worker, std::shared_ptr<FrameBatch> batch)>;
  static constexpr size_t kBatchFrames = 256;

  FrameBatcher(unsigned workers, Submit submit);
  ~FrameBatcher();
  // `link` lies inside `frame`; `worker` is where its flow is classified.
  void Add(unsigned worker, const CaptureFrame& frame, const LinkFrame& link, uint64_t index);
  // Hands on every batch that has frames, the one with the earliest frame
  // first (a worker that waits for another needs the earlier frames).
  void FlushAll();
  // The capture index below which every frame added has been handed on,
  // `next` (the index of the next frame to come) when none waits; `usec`
  // (the time of the frames to come) is lowered to the earliest time of a
  // frame that waits.
  uint64_t PendingFrom(uint64_t next, uint64_t& usec) const;

 private:
  class Pool;
  std::shared_ptr<FrameBatch> NewBatch();
  void Flush(unsigned worker);

  std::shared_ptr<Pool> pool_;
  Submit submit_;
  std::vector<std::shared_ptr<FrameBatch>> batches_;
};

}  // namespace zorv
