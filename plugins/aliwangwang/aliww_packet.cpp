// The messenger's packet framing: a tag byte, two fixed bytes and a
// big-endian length of what follows a fixed header.
#include "aliww_inspector.h"

#include "zorv/flow_buffer.h"

namespace zorv {
namespace {

struct Framing {
  uint8_t tag;
  uint8_t fixed[2];       // bytes 1 and 2
  uint64_t header;        // the shortest packet; the length counts what follows it
  uint64_t length_at;     // offset of the u16 length
  bool tcp_only;
  int16_t flag_at;        // offset of a byte that must be 1, -1 for none
};

constexpr Framing kFramings[] = {
    {0x33, {0x01, 0x01}, 16, 6, true, -1},
    {0x88, {0x06, 0x00}, 24, 14, false, 16},
    {0x8F, {0x01, 0x01}, 24, 17, false, -1},
};

}  // namespace

bool IsAliwwPacket(const FlowBuffer& b, uint64_t start, uint64_t n, bool tcp) {
  const uint8_t tag = b.At(start);
  for (const Framing& f : kFramings) {
    if (f.tag != tag) continue;
    if (n < f.header || (f.tcp_only && !tcp)) return false;
    if (b.At(start + 1) != f.fixed[0] || b.At(start + 2) != f.fixed[1]) return false;
    if (uint64_t{b.GetUInt16(start + f.length_at)} != n - f.header) return false;
    return f.flag_at < 0 || b.At(start + static_cast<uint64_t>(f.flag_at)) == 1;
  }
  return false;
}

}  // namespace zorv
