// The report of a run: the workers' records in capture order, groups
// merged over workers.  With several workers, each worker's connection
// lines are formatted, and its records freed, on a thread of its own: with
// a few hundred thousand connections the formatting and freeing on one
// thread would take as long as a good part of the classification.
#pragma once

#include <cstdio>
#include <vector>

#include "report.h"

namespace zorv {

// Writes every record of `workers` and the summary to `writer`; the
// workers' records are gone afterwards (their TCP counts stay).
void WriteReportInParallel(std::vector<WorkerReport>& workers, const ReportOptions& options, ReportWriter& writer);

}  // namespace zorv
