#include "stream_report.h"

#include <algorithm>

#include "zorv/runtime.h"

namespace zorv {

void StreamWriter::Drain(bool all) {
  // The watermarks first: a record queued after its worker's watermark was
  // read ends at or after that watermark, so it is never written early.
  uint64_t limit = UINT64_MAX;
  for (auto& q : queues_) limit = std::min(limit, q->watermark_ms.load(std::memory_order_acquire));
  for (auto& q : queues_) {
    std::lock_guard<std::mutex> lock(q->mutex);
    for (EndedRecord& e : q->ended) waiting_.push_back(std::move(e));
    q->ended.clear();
  }
  if (waiting_.empty()) return;
  std::stable_sort(waiting_.begin(), waiting_.end(), [](const EndedRecord& x, const EndedRecord& y) {
    if (x.end_ms != y.end_ms) return x.end_ms < y.end_ms;
    return x.record.first_frame < y.record.first_frame;
  });
  size_t n = 0;
  while (n < waiting_.size() && (all || waiting_[n].end_ms < limit)) writer_.Write(waiting_[n++].record);
  ChargeMemory(-kStreamRecordBytes * static_cast<int64_t>(n));
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace zorv
