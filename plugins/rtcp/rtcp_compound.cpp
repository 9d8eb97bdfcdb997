#include "rtcp_compound.h"

#include "zorv/flow_buffer.h"

namespace zorv {

CompoundKind WalkCompound(const FlowBuffer& b, uint64_t start, uint64_t end, uint8_t threshold) {
  if (end < start) return CompoundKind::kNone;
  uint64_t o = start;
  do {
    if (end - o < 4) return CompoundKind::kNone;
    if ((b.At(o) & 0xC0) != 0x80) return CompoundKind::kNone;
    const uint8_t type = b.At(o + 1);
    if (type < kFirstRtcpType || type > kLastRtcpType) return CompoundKind::kNone;
    o += 4 + 4 * static_cast<uint64_t>(b.GetUInt16(o + 2));
    if (o > end) return CompoundKind::kNone;
    if (o - start >= 4 + kMinEntropyWindow && b.Entropy(start + 4, o) >= threshold) return CompoundKind::kSrtcp;
  } while (o < end);
  return CompoundKind::kRtcp;
}

}  // namespace zorv
