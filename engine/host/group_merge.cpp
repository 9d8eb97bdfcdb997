#include "group_merge.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace zorv {
namespace {

// What a line of a group takes in the text, about: the text is reserved
// for the lines at once, as the workers' texts are.
constexpr size_t kReservedGroupLineBytes = 128;

using Parts = std::vector<FormattedReportPtr>;

ConnRecord& GroupAt(const Parts& parts, const ItemPosition& at) {
  FormattedReport& part = *parts[at.worker];
  return part.groups[part.items[at.item].group - 1];
}

uint64_t& LineOf(const Parts& parts, const ItemPosition& at) {
  FormattedReport& part = *parts[at.worker];
  return part.group_lines[part.items[at.item].group - 1];
}

uint64_t HashOf(const Parts& parts, const ItemPosition& at) {
  FormattedReport& part = *parts[at.worker];
  return part.group_hashes[part.items[at.item].group - 1];
}

// Runs step(0) .. step(threads - 1) at once, the first on this thread.
template <typename Step>
void OnThreads(unsigned threads, const Step& step) {
  std::vector<std::thread> others;
  for (unsigned t = 1; t < threads; ++t) others.emplace_back([&step, t] { step(t); });
  step(0);
  for (std::thread& t : others) t.join();
}

// The groups whose hash falls to `shard`: sorted by hash and then capture
// order, each group's later namesakes follow it, in their order, among the
// rare groups of other keys whose hash is the same.
void MergeShard(const Parts& parts, const std::vector<ItemPosition>& groups, unsigned shard, unsigned shards) {
  std::vector<std::pair<uint64_t, uint32_t>> keyed;  // hash, place in `groups`
  keyed.reserve(groups.size() / shards + groups.size() / shards / 8 + 64);
  for (uint32_t i = 0; i < groups.size(); ++i) {
    const uint64_t hash = HashOf(parts, groups[i]);
    if ((hash >> 32) * shards >> 32 == shard) keyed.emplace_back(hash, i);
  }
  std::sort(keyed.begin(), keyed.end());
  for (size_t begin = 0, end = 0; begin < keyed.size(); begin = end) {
    end = begin + 1;
    while (end < keyed.size() && keyed[end].first == keyed[begin].first) ++end;
    for (size_t later = begin + 1; later < end; ++later) {
      const ItemPosition& at = groups[keyed[later].second];
      for (size_t first = begin; first < later; ++first) {
        const ItemPosition& into = groups[keyed[first].second];
        if (LineOf(parts, into) == kMergedAway || !SameGroup(GroupAt(parts, into), GroupAt(parts, at))) continue;
        MergeInto(GroupAt(parts, into), GroupAt(parts, at));
        LineOf(parts, at) = kMergedAway;
        break;
      }
    }
  }
}

// The lines of groups[begin, end) that were not merged away, into `out`.
// What each group holds apart is freed once its line is written, while it
// is in the cache: freed later, one by one, it would be read again.
void FormatStretch(const Parts& parts, const std::vector<ItemPosition>& groups, size_t begin, size_t end,
                   uint32_t text, ReportWriter& out) {
  out.text().reserve((end - begin) * kReservedGroupLineBytes);
  for (size_t i = begin; i < end; ++i) {
    uint64_t& line = LineOf(parts, groups[i]);
    ConnRecord& group = GroupAt(parts, groups[i]);
    if (line != kMergedAway) {
      out.Write(group);
      line = uint64_t{text} << GroupLines::kEndBits | out.text().size();
    }
    std::vector<int32_t>().swap(group.stack);
    group.attributes = AttributeList();
  }
}

}  // namespace

GroupLines MergeAndFormatGroups(Parts& parts, const std::vector<ItemPosition>& order, const ReportOptions& options,
                                unsigned threads) {
  std::vector<ItemPosition> groups;
  for (const ItemPosition& at : order)
    if (parts[at.worker]->items[at.item].group != 0) groups.push_back(at);
  for (auto& part : parts) part->group_lines.assign(part->groups.size(), 0);
  threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(groups.size() / 1024 + 1)));
  // One worker's groups are one each: only several workers' are merged.
  if (parts.size() > 1) OnThreads(threads, [&](unsigned t) { MergeShard(parts, groups, t, threads); });
  GroupLines lines;
  for (unsigned t = 0; t < threads; ++t) lines.texts.push_back(std::make_unique<ReportWriter>(options, nullptr));
  OnThreads(threads, [&](unsigned t) {
    FormatStretch(parts, groups, groups.size() * t / threads, groups.size() * (t + 1) / threads, t, *lines.texts[t]);
  });
  return lines;
}

}  // namespace zorv
