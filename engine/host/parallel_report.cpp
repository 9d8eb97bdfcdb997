#include "parallel_report.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace zorv {
namespace {

// A worker's record in capture order: a connection line, formatted (it
// ends at `end` of the worker's text) or left to the main thread
// (`record`), or a group, formatted on the main thread once the groups of
// every worker are merged.
struct Item {
  uint64_t first_frame = 0;
  uint32_t group = 0;  // 1 + index into Formatted::groups; 0 for a line
  size_t end = 0;
  ConnRecord* record = nullptr;  // a line the main thread formats
};

// A worker whose records hold more attribute bytes than this leaves its
// lines to the main thread, which writes each record and frees it: the
// text of such lines is as large as the records, and the records' memory,
// freed in small pieces among the connections still open, does not make
// room for it, so formatting ahead would hold both at once.
constexpr size_t kMaxAttributeBytesFormattedAhead = size_t{8} << 20;

}  // namespace

struct FormattedReport {
  explicit FormattedReport(const ReportOptions& options) : writer(options, nullptr) {}
  ReportWriter writer;  // its text and its summary of the lines
  std::vector<Item> items;
  // Where the lines left to the main thread are, in capture order; each
  // is freed once written, with the groups' emptied places before it.
  std::deque<ConnRecord>* deferred = nullptr;
  // A deque: its blocks reuse the memory of the records freed while the
  // groups move here, where one large vector would take it all again.
  std::deque<ConnRecord> groups;
  std::vector<std::string> group_keys;  // GroupKey of each group, made on the worker
};

namespace {

using Formatted = FormattedReport;

// What FormatWorker reserves per record for its line; a longer line grows
// the text as before.
constexpr size_t kReservedLineBytes = 256;

void FormatOne(ConnRecord& r, Formatted& out) {
  Item item;
  item.first_frame = r.first_frame;
  if (r.kind == ConnRecord::kConnection && out.deferred) {
    item.record = &r;
  } else if (r.kind == ConnRecord::kConnection) {
    out.writer.Write(r);
    item.end = out.writer.text().size();
  } else {
    out.group_keys.push_back(GroupKey(r));
    out.groups.push_back(std::move(r));
    item.group = static_cast<uint32_t>(out.groups.size());
  }
  out.items.push_back(item);
}

void FormatWorker(WorkerReport& report, Formatted& out) {
  std::deque<ConnRecord>& records = report.records();
  auto by_frame = [](const ConnRecord& x, const ConnRecord& y) { return x.first_frame < y.first_frame; };
  out.items.reserve(records.size());
  size_t groups = 0;
  size_t attribute_bytes = 0;
  for (const ConnRecord& r : records) {
    groups += r.kind != ConnRecord::kConnection;
    attribute_bytes += r.attributes.capacity();
  }
  out.group_keys.reserve(groups);
  const bool sorted = std::is_sorted(records.begin(), records.end(), by_frame);
  if (sorted && attribute_bytes > kMaxAttributeBytesFormattedAhead) {
    out.deferred = &records;
    for (ConnRecord& r : records) FormatOne(r, out);
    return;
  }
  // Room for the lines at once: a text that doubled as it grew would hold
  // its old copy too, and pages the lines never reach are never touched.
  out.writer.text().reserve((records.size() - groups) * kReservedLineBytes);
  // A worker meets its records in capture order: each is freed as soon as
  // its line is written.
  if (sorted) {
    while (!records.empty()) {
      FormatOne(records.front(), out);
      records.pop_front();
    }
    std::deque<ConnRecord>().swap(records);
    return;
  }
  // Sorting is only a safeguard, stable as the single-threaded merge is.
  std::vector<ConnRecord*> order;
  order.reserve(records.size());
  for (ConnRecord& r : records) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [&](const ConnRecord* x, const ConnRecord* y) { return by_frame(*x, *y); });
  for (ConnRecord* r : order) FormatOne(*r, out);
  std::deque<ConnRecord>().swap(records);
}

struct Position {
  uint32_t worker;
  uint32_t item;
};

// Every worker's items in capture order; on equal frames the lower worker
// first, as a stable sort of the workers' records one after the other.
std::vector<Position> MergeOrder(const std::vector<FormattedReportPtr>& parts) {
  size_t total = 0;
  for (const auto& p : parts) total += p->items.size();
  std::vector<Position> order;
  order.reserve(total);
  // The first frame of each worker's next item; a worker without one is
  // never the best.
  constexpr uint64_t kDone = UINT64_MAX;
  const uint32_t workers = static_cast<uint32_t>(parts.size());
  std::vector<uint32_t> next(workers, 0);
  std::vector<uint64_t> head(workers, kDone);
  for (uint32_t w = 0; w < workers; ++w)
    if (!parts[w]->items.empty()) head[w] = parts[w]->items[0].first_frame;
  while (order.size() < total) {
    uint32_t best = 0;
    for (uint32_t w = 1; w < workers; ++w)
      if (head[w] < head[best]) best = w;
    order.push_back({best, next[best]});
    const std::vector<Item>& items = parts[best]->items;
    head[best] = ++next[best] < items.size() ? items[next[best]].first_frame : kDone;
  }
  return order;
}

}  // namespace

void FormattedReportDeleter::operator()(FormattedReport* part) const { delete part; }

bool HoldsWorkerRecords(const std::vector<FormattedReportPtr>& parts) {
  for (const auto& part : parts)
    if (part->deferred) return true;
  return false;
}

FormattedReportPtr FormatWorkerReport(WorkerReport& report, const ReportOptions& options) {
  FormattedReportPtr part(new FormattedReport(options));
  FormatWorker(report, *part);
  report.FreeLookups();
  return part;
}

void WriteReportInParallel(std::vector<WorkerReport>& workers, const ReportOptions& options, ReportWriter& writer) {
  std::vector<FormattedReportPtr> parts(workers.size());
  if (workers.size() == 1) {
    parts[0] = FormatWorkerReport(workers[0], options);
  } else {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers.size(); ++i)
      threads.emplace_back([&workers, &parts, &options, i] { parts[i] = FormatWorkerReport(workers[i], options); });
    for (std::thread& t : threads) t.join();
  }
  WriteFormattedReports(parts, writer);
}

void WriteLoneWorkerReport(WorkerReport& report, ReportWriter& writer) {
  std::deque<ConnRecord>& records = report.records();
  auto by_frame = [](const ConnRecord& x, const ConnRecord& y) { return x.first_frame < y.first_frame; };
  if (std::is_sorted(records.begin(), records.end(), by_frame)) {
    while (!records.empty()) {
      writer.Write(records.front());
      records.pop_front();
    }
  } else {
    // Only a safeguard, stable as the merge of several workers is.
    std::vector<ConnRecord*> order;
    order.reserve(records.size());
    for (ConnRecord& r : records) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [&](const ConnRecord* x, const ConnRecord* y) { return by_frame(*x, *y); });
    for (ConnRecord* r : order) writer.Write(*r);
  }
  std::deque<ConnRecord>().swap(records);
}

void WriteFormattedReports(std::vector<FormattedReportPtr>& parts, ReportWriter& writer) {
  const std::vector<Position> order = MergeOrder(parts);

  // Groups of one key over several workers: the first in capture order
  // takes the others in.
  size_t groups = 0;
  for (const auto& part : parts) groups += part->groups.size();
  std::unordered_map<std::string_view, ConnRecord*> first_of_key;
  if (parts.size() > 1) first_of_key.reserve(groups);
  std::vector<std::vector<bool>> merged_away(parts.size());
  for (size_t w = 0; w < parts.size(); ++w) merged_away[w].assign(parts[w]->groups.size(), false);
  if (parts.size() > 1) {
    for (const Position& at : order) {
      const Item& item = parts[at.worker]->items[at.item];
      if (item.group == 0) continue;
      ConnRecord& group = parts[at.worker]->groups[item.group - 1];
      auto [it, inserted] = first_of_key.emplace(parts[at.worker]->group_keys[item.group - 1], &group);
      if (inserted) continue;
      MergeInto(*it->second, group);
      merged_away[at.worker][item.group - 1] = true;
    }
  }

  // Consecutive lines of one worker lie one after the other in its text:
  // they go out in one piece.
  std::vector<size_t> line_start(parts.size(), 0);
  uint32_t run_worker = 0;
  size_t run_end = 0;
  auto flush_run = [&] {
    if (run_end == line_start[run_worker]) return;
    const std::string& text = parts[run_worker]->writer.text();
    writer.WriteLines(text.data() + line_start[run_worker], run_end - line_start[run_worker]);
    line_start[run_worker] = run_end;
  };
  for (const Position& at : order) {
    Formatted& part = *parts[at.worker];
    const Item& item = part.items[at.item];
    if (item.record) {
      flush_run();
      writer.Write(*item.record);
      std::deque<ConnRecord>& records = *part.deferred;
      while (&records.front() != item.record) records.pop_front();
      records.pop_front();
    } else if (item.group == 0) {
      if (at.worker != run_worker) {
        flush_run();
        run_worker = at.worker;
        run_end = line_start[run_worker];
      }
      run_end = item.end;
    } else {
      flush_run();
      if (!merged_away[at.worker][item.group - 1]) writer.Write(part.groups[item.group - 1]);
    }
  }
  flush_run();
  for (const auto& part : parts) writer.AddSummary(part->writer);
}

}  // namespace zorv
