#include "frame_batch.h"

namespace zorv {
namespace {

std::shared_ptr<FrameBatch> NewBatch() {
  auto b = std::make_shared<FrameBatch>();
  b->frames.reserve(FrameBatcher::kBatchFrames);
  return b;
}

}  // namespace

FrameBatcher::FrameBatcher(unsigned workers, Submit submit) : submit_(std::move(submit)) {
  for (unsigned i = 0; i < workers; ++i) batches_.push_back(NewBatch());
}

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
  for (unsigned i = 0; i < batches_.size(); ++i) Flush(i);
}

}  // namespace zorv
