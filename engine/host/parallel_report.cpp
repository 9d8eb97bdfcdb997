#include "parallel_report.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace zorv {
namespace {

// A worker's record in capture order: a connection line, formatted (it
// ends at `end` of the worker's text), or a group, formatted on the main
// thread once the groups of every worker are merged.
struct Item {
  uint64_t first_frame = 0;
  uint32_t group = 0;  // 1 + index into Formatted::groups; 0 for a line
  size_t end = 0;
};

}  // namespace

struct FormattedReport {
  explicit FormattedReport(const ReportOptions& options) : writer(options, nullptr) {}
  ReportWriter writer;  // its text and its summary of the lines
  std::vector<Item> items;
  std::vector<ConnRecord> groups;
};

namespace {

using Formatted = FormattedReport;

void FormatOne(ConnRecord& r, Formatted& out) {
  Item item;
  item.first_frame = r.first_frame;
  if (r.kind == ConnRecord::kConnection) {
    out.writer.Write(r);
    item.end = out.writer.text().size();
  } else {
    out.groups.push_back(std::move(r));
    item.group = static_cast<uint32_t>(out.groups.size());
  }
  out.items.push_back(item);
}

void FormatWorker(WorkerReport& report, Formatted& out) {
  std::deque<ConnRecord>& records = report.records();
  auto by_frame = [](const ConnRecord& x, const ConnRecord& y) { return x.first_frame < y.first_frame; };
  out.items.reserve(records.size());
  // A worker meets its records in capture order: each is freed as soon as
  // its line is written, so the text takes the records' place.
  if (std::is_sorted(records.begin(), records.end(), by_frame)) {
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
  std::vector<uint32_t> next(parts.size(), 0);
  while (order.size() < total) {
    uint32_t best = 0;
    bool found = false;
    for (uint32_t w = 0; w < parts.size(); ++w) {
      if (next[w] == parts[w]->items.size()) continue;
      if (!found || parts[w]->items[next[w]].first_frame < parts[best]->items[next[best]].first_frame) best = w;
      found = true;
    }
    order.push_back({best, next[best]++});
  }
  return order;
}

}  // namespace

void FormattedReportDeleter::operator()(FormattedReport* part) const { delete part; }

FormattedReportPtr FormatWorkerReport(WorkerReport& report, const ReportOptions& options) {
  FormattedReportPtr part(new FormattedReport(options));
  FormatWorker(report, *part);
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

void WriteFormattedReports(std::vector<FormattedReportPtr>& parts, ReportWriter& writer) {
  const std::vector<Position> order = MergeOrder(parts);

  // Groups of one key over several workers: the first in capture order
  // takes the others in.
  std::map<std::string, ConnRecord*> first_of_key;
  std::vector<std::vector<bool>> merged_away(parts.size());
  for (size_t w = 0; w < parts.size(); ++w) merged_away[w].assign(parts[w]->groups.size(), false);
  if (parts.size() > 1) {
    for (const Position& at : order) {
      const Item& item = parts[at.worker]->items[at.item];
      if (item.group == 0) continue;
      ConnRecord& group = parts[at.worker]->groups[item.group - 1];
      auto [it, inserted] = first_of_key.emplace(GroupKey(group), &group);
      if (inserted) continue;
      MergeInto(*it->second, group);
      merged_away[at.worker][item.group - 1] = true;
    }
  }

  std::vector<size_t> line_start(parts.size(), 0);
  for (const Position& at : order) {
    Formatted& part = *parts[at.worker];
    const Item& item = part.items[at.item];
    if (item.group == 0) {
      const std::string& text = part.writer.text();
      writer.WriteLines(text.data() + line_start[at.worker], item.end - line_start[at.worker]);
      line_start[at.worker] = item.end;
    } else if (!merged_away[at.worker][item.group - 1]) {
      writer.Write(part.groups[item.group - 1]);
    }
  }
  for (const auto& part : parts) writer.AddSummary(part->writer);
}

}  // namespace zorv
