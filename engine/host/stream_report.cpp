#include "stream_report.h"

#include <algorithm>

#include "zorv/runtime.h"

namespace zorv {

bool StreamWriter::Drain(bool all) {
  // The watermarks first: a record queued after its worker's watermark was
  // read ends at or after that watermark, so it is never written early.
  uint64_t limit = UINT64_MAX;
  for (auto& q : queues_) limit = std::min(limit, q->watermark_ms.load(std::memory_order_acquire));
  for (auto& q : queues_) {
    std::lock_guard<std::mutex> lock(q->mutex);
    for (EndedRecord& e : q->ended) waiting_.push_back(std::move(e));
    q->ended.clear();
  }
  if (waiting_.empty()) return !writer_.failed();
  // The order is sorted by place, not by moving records: a record is large
  // and most of them are written at once.
  std::vector<uint32_t> order(waiting_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](uint32_t x, uint32_t y) {
    const EndedRecord& a = waiting_[x];
    const EndedRecord& b = waiting_[y];
    if (a.end_ms != b.end_ms) return a.end_ms < b.end_ms;
    return a.record.first_frame < b.record.first_frame;
  });
  size_t n = 0;
  while (n < order.size() && (all || waiting_[order[n]].end_ms < limit)) writer_.Write(waiting_[order[n++]].record);
  ChargeMemory(-kStreamRecordBytes * static_cast<int64_t>(n));
  std::vector<EndedRecord> rest;
  rest.reserve(order.size() - n);
  for (size_t i = n; i < order.size(); ++i) rest.push_back(std::move(waiting_[order[i]]));
  waiting_.swap(rest);
  return n == 0 ? !writer_.failed() : writer_.Flush();
}

}  // namespace zorv
