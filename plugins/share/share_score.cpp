#include "share_score.h"

namespace zorv::share {

namespace {

struct ExpectedSize {
  uint32_t size;
  uint32_t tolerance;
};

constexpr ExpectedSize kExpected[kScoredPackets] = {{156, 2}, {2, 0}, {887, 20}, {2, 0}};

}  // namespace

uint32_t SizePoints(uint32_t index, uint64_t size) {
  if (index >= kScoredPackets) return 0;
  const ExpectedSize& e = kExpected[index];
  const uint64_t off = size > e.size ? size - e.size : e.size - size;
  if (off <= e.tolerance) return kPointsPerPacket;
  // The share of the tolerance band in the distance, in single precision
  // as a percentage of the packet's points, truncated.
  const float ratio = static_cast<float>(e.size + e.tolerance) / static_cast<float>(e.size + off);
  return static_cast<uint32_t>(ratio * 100.0f * 0.25f);
}

}  // namespace zorv::share
