#include "snmp_inspector.h"

namespace zorv {

namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
// A length byte whose high nibble is 8 counts the length octets that follow
// it in its low bits; any other byte is the length itself.
constexpr uint8_t kLongFormNibble = 0x80;
// The shortest datagram taken for a message: tag, length, version and the
// start of the community or header that follows.
constexpr uint64_t kMinMessage = 10;
constexpr uint8_t kVersionLimit = 4;  // 0 v1, 1 v2c, 3 v3

}  // namespace

uint32_t SnmpInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p0 = b.Begin();
  if (!b.FindSegment(p0) || b.Size() < kMinMessage) return Refuse(*conn);
  if (b.At(p0) != kSequence) return Refuse(*conn);

  // The SEQUENCE length is stepped over, not checked: the version INTEGER
  // follows it.
  uint64_t p = p0 + 1;
  const uint8_t length = b.At(p);
  if ((length & 0xF0) == kLongFormNibble) p += length & 0x7F;
  if (p + 3 >= b.End()) return kNoMatch;
  if (b.At(p + 1) != kInteger || b.At(p + 2) != 1 || b.At(p + 3) >= kVersionLimit) return Refuse(*conn);
  return Accept(*conn);
}

}  // namespace zorv
