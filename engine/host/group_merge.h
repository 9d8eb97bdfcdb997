// The groups of packets outside connections, merged over workers and
// formatted on threads of their own: with a flood of packets outside
// connections (ICMP echoes or bare ACKs from random sources) there are as
// many groups as packets, and one thread would take longer to merge and
// format them than the workers took to classify them.
#pragma once

#include <memory>
#include <vector>

#include "formatted_report.h"
#include "parallel_report.h"

namespace zorv {

// FormattedReport::group_lines of a group merged into an earlier one.
constexpr uint64_t kMergedAway = UINT64_MAX;

// The lines of the groups, each thread's in one text, in capture order.
struct GroupLines {
  std::vector<std::unique_ptr<ReportWriter>> texts;  // their text and summary
  // The text a group_lines value points into, and the end of the line in it.
  static uint32_t TextOf(uint64_t line) { return static_cast<uint32_t>(line >> kEndBits); }
  static uint64_t EndOf(uint64_t line) { return line & ((uint64_t{1} << kEndBits) - 1); }
  static constexpr int kEndBits = 56;
};

// Groups of one key over several workers: the first in capture order
// (`order`) takes the others in, in that order, as one worker would have
// counted them.  Then every group left is formatted and its place set in
// its worker's group_lines.  `threads` threads share each step: the merge
// by key, the formatting by stretches of the order.
GroupLines MergeAndFormatGroups(std::vector<FormattedReportPtr>& parts, const std::vector<ItemPosition>& order,
                                const ReportOptions& options, unsigned threads);

}  // namespace zorv
