#include "traffic_shape.h"

namespace zorv::winny {
namespace {

constexpr uint64_t kMeanPercent = 80;
constexpr uint64_t kVariancePercent = 14;
constexpr uint32_t kFullSizeNeeded = 2;
constexpr uint32_t kDirection0Needed = 2;
constexpr uint32_t kMaxSegmentBytes = 0xFFFFFFFFu;

}  // namespace

void TrafficShape::SetMss(uint16_t mss0, uint16_t mss1) {
  mss_[0] = mss0 ? mss0 : kDefaultMss;
  mss_[1] = mss1 ? mss1 : kDefaultMss;
}

void TrafficShape::CountPacket(uint64_t payload) {
  if (payload > kMaxSegmentBytes) payload = kMaxSegmentBytes;
  ++packets_;
  size_sum_ += payload;
  square_sum_ += payload * payload;
}

bool TrafficShape::IsFullSize(uint64_t size) const {
  return size % mss_[0] == 0 || size % mss_[1] == 0 || size % kClassicSegment == 0;
}

TrafficShape::Burst* TrafficShape::NewBurst(uint32_t d) {
  if (burst_count_[d] >= kMaxBursts) return nullptr;
  current_[d] = static_cast<int32_t>(burst_count_[d]++);
  bursts_[d][current_[d]] = Burst();
  return Current(d);
}

void TrafficShape::AddSegment(uint32_t d, uint64_t size, bool push) {
  d &= 1;
  const uint32_t other = d ^ 1;
  Burst* burst = Current(d);
  if (!burst) burst = NewBurst(d);
  if (!burst) return;
  const uint64_t total = uint64_t{burst->total} + size;
  burst->total = total > kMaxSegmentBytes ? kMaxSegmentBytes : static_cast<uint32_t>(total);
  ++burst->segments;
  const bool opened = burst->segments == 1;
  if (push) NewBurst(d);
  if (!opened) return;
  // This segment opened its burst: the other direction's turn has ended.
  Burst* theirs = Current(other);
  if (!theirs) theirs = NewBurst(other);
  if (theirs && theirs->segments > 0) NewBurst(other);
}

bool TrafficShape::MssTest(uint32_t d, uint64_t size) {
  if (IsFullSize(size)) ++full_size_;
  if ((d & 1) == 0) ++direction0_;
  if (packets_ < kMssTestPackets) return true;
  return full_size_ >= kFullSizeNeeded && direction0_ >= kDirection0Needed;
}

bool TrafficShape::BurstTest() const {
  uint32_t whole[2] = {0, 0};
  for (uint32_t d = 0; d < 2; ++d)
    for (uint32_t i = 0; i < burst_count_[d]; ++i)
      if (bursts_[d][i].segments >= 2 && IsFullSize(bursts_[d][i].total)) ++whole[d];
  return (whole[0] >= 1 && whole[1] >= 1) || whole[0] > 1 || whole[1] > 1;
}

TrafficShape::Verdict TrafficShape::SizeStatistics() {
  const uint64_t mean = size_sum_ / kDecisionPacket;
  const uint64_t variance = square_sum_ / kDecisionPacket - mean * mean;
  size_sum_ = mean;
  square_sum_ = variance;
  const uint64_t mss = mss_[0];
  if (100 * mean <= kMeanPercent * mss) return kNotWinny;
  return 100 * variance < kVariancePercent * mss * mss ? kWinny : kNotWinny;
}

}  // namespace zorv::winny
