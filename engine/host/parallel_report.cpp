#include "parallel_report.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "formatted_report.h"
#include "group_merge.h"

namespace zorv {
namespace {

// A worker whose records hold more attribute bytes than this leaves its
// lines to the main thread, which writes each record and frees it: the
// text of such lines is as large as the records, and the records' memory,
// freed in small pieces among the connections still open, does not make
// room for it, so formatting ahead would hold both at once.
constexpr size_t kMaxAttributeBytesFormattedAhead = size_t{8} << 20;

using Formatted = FormattedReport;

// What FormatWorker reserves per record for its line; a longer line grows
// the text as before.
constexpr size_t kReservedLineBytes = 256;

void FormatOne(ConnRecord& r, Formatted& out) {
  FormattedItem item;
  item.first_frame = r.first_frame;
  if (r.kind == ConnRecord::kConnection && out.deferred) {
    item.record = &r;
  } else if (r.kind == ConnRecord::kConnection) {
    out.writer.Write(r);
    item.end = out.writer.text().size();
  } else {
    out.group_hashes.push_back(GroupHash(r));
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
  out.group_hashes.reserve(groups);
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

// Every worker's items in capture order; on equal frames the lower worker
// first, as a stable sort of the workers' records one after the other.
std::vector<ItemPosition> MergeOrder(const std::vector<FormattedReportPtr>& parts) {
  size_t total = 0;
  for (const auto& p : parts) total += p->items.size();
  std::vector<ItemPosition> order;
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
    const std::vector<FormattedItem>& items = parts[best]->items;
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

FormattedReportPtr FormatWorkerLines(WorkerReport& report, const ReportOptions& options) {
  FormattedReportPtr part(new FormattedReport(options));
  FormatWorker(report, *part);
  return part;
}

FormattedReportPtr FormatWorkerReport(WorkerReport& report, const ReportOptions& options) {
  FormattedReportPtr part = FormatWorkerLines(report, options);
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
  FreeFormattedReports(parts);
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
  const std::vector<ItemPosition> order = MergeOrder(parts);
  const GroupLines groups =
      MergeAndFormatGroups(parts, order, writer.options(), static_cast<unsigned>(parts.size()));

  // Consecutive lines of one text lie one after the other in it: they go
  // out in one piece.  The texts: each worker's connection lines, then
  // each of the group lines'.
  std::vector<const std::string*> texts;
  for (const auto& part : parts) texts.push_back(&part->writer.text());
  for (const auto& text : groups.texts) texts.push_back(&text->text());
  const uint32_t first_group_text = static_cast<uint32_t>(parts.size());
  std::vector<size_t> line_start(texts.size(), 0);
  uint32_t run_text = 0;
  size_t run_end = 0;
  auto flush_run = [&] {
    if (run_end == line_start[run_text]) return;
    writer.WriteLines(texts[run_text]->data() + line_start[run_text], run_end - line_start[run_text]);
    line_start[run_text] = run_end;
  };
  auto extend_run = [&](uint32_t text, size_t end) {
    if (text != run_text) {
      flush_run();
      run_text = text;
    }
    run_end = end;
  };
  for (const ItemPosition& at : order) {
    Formatted& part = *parts[at.worker];
    const FormattedItem& item = part.items[at.item];
    if (item.record) {
      flush_run();
      writer.Write(*item.record);
      std::deque<ConnRecord>& records = *part.deferred;
      while (&records.front() != item.record) records.pop_front();
      records.pop_front();
    } else if (item.group == 0) {
      extend_run(at.worker, item.end);
    } else if (const uint64_t line = part.group_lines[item.group - 1]; line != kMergedAway) {
      extend_run(first_group_text + GroupLines::TextOf(line), GroupLines::EndOf(line));
    }
  }
  flush_run();
  for (const auto& part : parts) writer.AddSummary(part->writer);
  for (const auto& text : groups.texts) writer.AddSummary(*text);
}

void FreeFormattedReports(std::vector<FormattedReportPtr>& parts) {
  std::vector<std::thread> threads;
  for (size_t i = 1; i < parts.size(); ++i) threads.emplace_back([&parts, i] { parts[i].reset(); });
  if (!parts.empty()) parts[0].reset();
  for (std::thread& t : threads) t.join();
}

}  // namespace zorv
