// The three framings of the messenger's TCP protocols, all lengths
// big-endian 16-bit:
//   FLAP        '*', channel, sequence (2), data length (2), data
//   OFT / ODC   'O', "FT" or "DC", version, header length (2), ...
//   block       length (2), ..., "DEST" and two bytes at the end
// The delivered data must be exactly one frame.
#include "aim_inspector.h"

#include "zorv/flow_buffer.h"

namespace zorv {
namespace {

constexpr uint64_t kMinimumFrame = 6;

}  // namespace

bool IsOscarFraming(const FlowBuffer& b, uint64_t at) {
  const uint64_t end = b.End();
  if (at >= end) return false;
  const uint64_t available = end - at;
  if (available < kMinimumFrame) return false;
  switch (b.At(at)) {
    case '*':
      return b.GetUInt16(at + 4) == available - 6;
    case 'O':
      return (b.Compare(at + 1, "FT", 2) == 0 || b.Compare(at + 1, "DC", 2) == 0) &&
             b.GetUInt16(at + 4) == available;
    default:
      return b.GetUInt16(at) == available - 2 && b.Compare(end - 6, "DEST", 4) == 0;
  }
}

}  // namespace zorv
