// The report of a run: the workers' records in capture order, groups
// merged over workers.  With several workers, each worker's connection
// lines are formatted, and its records freed, on a thread of its own: with
// a few hundred thousand connections the formatting and freeing on one
// thread would take as long as a good part of the classification.  The
// groups are merged and formatted on several threads too (group_merge.h).
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "report.h"

namespace zorv {

// Writes every record of `workers` and the summary to `writer`; the
// workers' records are gone afterwards (their TCP counts stay).
void WriteReportInParallel(std::vector<WorkerReport>& workers, const ReportOptions& options, ReportWriter& writer);

// The same in two steps, for a host that formats each worker's lines on
// that worker's own thread: a worker's connection lines, formatted (its
// records freed), and its groups ...
struct FormattedReport;
struct FormattedReportDeleter {
  void operator()(FormattedReport* part) const;
};
using FormattedReportPtr = std::unique_ptr<FormattedReport, FormattedReportDeleter>;
FormattedReportPtr FormatWorkerReport(WorkerReport& report, const ReportOptions& options);
// The same without freeing the report's lookups (WorkerReport::FreeLookups),
// which the worker can then free while the parts are merged.
FormattedReportPtr FormatWorkerLines(WorkerReport& report, const ReportOptions& options);
// ... then every worker's, merged in capture order, to `writer`.  A worker
// whose records hold many attribute bytes leaves its lines to this step,
// which then still reads the worker's records: HoldsWorkerRecords.
void WriteFormattedReports(std::vector<FormattedReportPtr>& parts, ReportWriter& writer);
bool HoldsWorkerRecords(const std::vector<FormattedReportPtr>& parts);
// Frees the parts, each on a thread of its own.
void FreeFormattedReports(std::vector<FormattedReportPtr>& parts);

// The records of a lone worker, written straight to `writer` in capture
// order, each freed once written: a report of millions of connections
// then never holds all their lines and records at once.
void WriteLoneWorkerReport(WorkerReport& report, ReportWriter& writer);

}  // namespace zorv
