#include "frame_batch.h"

#include <mutex>

namespace zorv {

// Batches done with go back here for the next ones: their frame lists keep
// their room, so the reader neither allocates nor first-touches memory per
// batch.  A batch's frames and storage references are let go by the worker
// that classified them.
class FrameBatcher::Pool {
 public:
  ~Pool() {
    for (FrameBatch* b : free_) delete b;
  }
  FrameBatch* Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return nullptr;
    FrameBatch* b = free_.back();
    free_.pop_back();
    return b;
  }
  void Give(FrameBatch* b) {
    b->frames.clear();
    b->storage.clear();
    b->copied.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(b);
  }

 private:
  std::mutex mutex_;
  std::vector<FrameBatch*> free_;
};

std::shared_ptr<FrameBatch> FrameBatcher::NewBatch() {
  FrameBatch* b = pool_->Take();
  if (!b) {
    b = new FrameBatch;
    b->frames.reserve(kBatchFrames);
  }
  std::shared_ptr<Pool> pool = pool_;
  return std::shared_ptr<FrameBatch>(b, [pool](FrameBatch* done) { pool->Give(done); });
}

FrameBatcher::FrameBatcher(unsigned workers, Submit submit)
    : pool_(std::make_shared<Pool>()), submit_(std::move(submit)) {
  for (unsigned i = 0; i < workers; ++i) batches_.push_back(NewBatch());
}

FrameBatcher::~FrameBatcher() = default;

void FrameBatcher::Add(unsigned worker, const CaptureFrame& frame, const LinkFrame& link, uint64_t index) {
  FrameBatch& b = *batches_[worker];
  // What the link header took off the frame is not on the wire of the
  // link frame either.
  uint32_t wire = frame.length - (frame.captured - link.length);
  BatchedFrame f{link.data, index, frame.usec, link.length, wire, 0, static_cast<int8_t>(link.kind)};
  if (frame.storage) {
    if (b.storage.empty() || b.storage.back() != *frame.storage) b.storage.push_back(*frame.storage);
  } else {
    f.data = nullptr;
    f.copied_at = static_cast<uint32_t>(b.copied.size());
    b.copied.insert(b.copied.end(), link.data, link.data + link.length);
  }
  b.frames.push_back(f);
  if (b.frames.size() >= kBatchFrames) Flush(worker);
}

void FrameBatcher::Flush(unsigned worker) {
  if (batches_[worker]->frames.empty()) return;
  std::shared_ptr<FrameBatch> full = std::move(batches_[worker]);
  batches_[worker] = NewBatch();
  submit_(worker, std::move(full));
}

void FrameBatcher::FlushAll() {
  for (;;) {
    unsigned earliest = static_cast<unsigned>(batches_.size());
    for (unsigned i = 0; i < batches_.size(); ++i) {
      if (batches_[i]->frames.empty()) continue;
      if (earliest == batches_.size() || batches_[i]->frames.front().index < batches_[earliest]->frames.front().index)
        earliest = i;
    }
    if (earliest == batches_.size()) return;
    Flush(earliest);
  }
}

uint64_t FrameBatcher::PendingFrom(uint64_t next, uint64_t& usec) const {
  for (const auto& batch : batches_) {
    if (!batch || batch->frames.empty()) continue;
    const BatchedFrame& first = batch->frames.front();  // a batch's earliest frame
    if (first.index < next) next = first.index;
    if (first.usec < usec) usec = first.usec;
  }
  return next;
}

}  // namespace zorv
