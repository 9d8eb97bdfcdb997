#include "stream_report.h"

#include <algorithm>

#include "zorv/runtime.h"

namespace zorv {

bool StreamWriter::Drain(bool all) {
  // Each queue's watermark with its lines, under its lock: every record of
  // that worker that ends before the watermark is among them, so none can
  // still come before what is written.
  StreamMark limit{UINT64_MAX, UINT64_MAX};
  // waiting_ stays in writing order: only what the queues add is sorted,
  // then merged with the rest, which every drain would otherwise sort again.
  // Both steps are stable: lines that tie keep the order they came in.
  auto before = [](const StreamedLine& a, const StreamedLine& b) {
    if (a.end != b.end) return a.end < b.end;
    return a.first_frame < b.first_frame;
  };
  const size_t sorted = waiting_.size();
  for (auto& q : queues_) {
    std::lock_guard<std::mutex> lock(q->mutex);
    limit = std::min(limit, q->watermark);
    for (StreamedLine& e : q->ended) waiting_.push_back(std::move(e));
    q->ended.clear();
  }
  if (all && !summaries_taken_) {
    for (auto& q : queues_)
      if (q->lines) writer_.AddSummary(*q->lines);
    summaries_taken_ = true;
  }
  if (waiting_.empty()) return !writer_.failed();
  std::stable_sort(waiting_.begin() + static_cast<std::ptrdiff_t>(sorted), waiting_.end(), before);
  std::inplace_merge(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(sorted), waiting_.end(),
                     before);
  size_t n = 0;
  for (; n < waiting_.size() && (all || waiting_[n].end < limit); ++n) {
    const StreamedLine& line = waiting_[n];
    if (line.record) {
      writer_.Write(*line.record);
    } else {
      writer_.WriteLines(line.text.data(), line.text.size());
    }
  }
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
  return n == 0 ? !writer_.failed() : writer_.Flush();
}

}  // namespace zorv
