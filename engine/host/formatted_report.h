// A worker's part of the report once its connection lines are formatted
// (parallel_report.h), and the places of its items in the merged order:
// shared by the steps that merge the parts.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "report.h"

namespace zorv {

// A worker's record in capture order: a connection line, formatted (it
// ends at `end` of the worker's text) or left to the main thread
// (`record`), or a group, merged over workers and formatted after every
// worker's groups are known.
struct FormattedItem {
  uint64_t first_frame = 0;
  uint32_t group = 0;  // 1 + index into FormattedReport::groups; 0 for a line
  size_t end = 0;
  ConnRecord* record = nullptr;  // a line the main thread formats
};

struct FormattedReport {
  explicit FormattedReport(const ReportOptions& options) : writer(options, nullptr) {}
  ReportWriter writer;  // its text and its summary of the lines
  std::vector<FormattedItem> items;
  // Where the lines left to the main thread are, in capture order; each
  // is freed once written, with the groups' emptied places before it.
  std::deque<ConnRecord>* deferred = nullptr;
  // A deque: its blocks reuse the memory of the records freed while the
  // groups move here, where one large vector would take it all again.
  std::deque<ConnRecord> groups;
  std::vector<uint64_t> group_hashes;  // GroupHash of each group, made on the worker
  // Of each group once merged: where its line ends in the text of the
  // group lines it was formatted with (GroupLines), or kMergedAway.
  std::vector<uint64_t> group_lines;
};

// An item of one worker in the merged order.
struct ItemPosition {
  uint32_t worker;
  uint32_t item;
};

}  // namespace zorv
