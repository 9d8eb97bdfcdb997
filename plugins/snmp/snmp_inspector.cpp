#include "snmp_inspector.h"

namespace zorv {

namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kLongForm = 0x80;
// The shortest datagram taken for a message: tag, length, version and the
// start of the community or header that follows.
constexpr uint64_t kMinMessage = 10;
// Length octets of the long form an SNMP agent can be sent (up to 4 GiB).
constexpr uint8_t kMaxLengthOctets = 4;
// The version INTEGER alone takes three bytes of the SEQUENCE.
constexpr uint64_t kVersionLength = 3;
constexpr uint8_t kVersionLimit = 4;  // 0 v1, 1 v2c, 3 v3

}  // namespace

uint32_t SnmpInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p0 = b.Begin();
  if (!b.FindSegment(p0) || b.Size() < kMinMessage) return Refuse(*conn);
  if (b.At(p0) != kSequence) return Refuse(*conn);

  // The SEQUENCE length: one byte below 0x80, or 0x81 to 0x84 and that many
  // octets.  The indefinite form (0x80) and longer forms are not BER that
  // SNMP uses; a length too short for the version ends the check.  Every
  // octet read lies within the ten bytes known to be buffered.
  uint64_t p = p0 + 1;
  const uint8_t first = b.At(p);
  uint64_t declared = first;
  if (first & kLongForm) {
    const uint8_t octets = first & 0x7F;
    if (octets == 0 || octets > kMaxLengthOctets) return Refuse(*conn);
    declared = 0;
    for (uint8_t i = 1; i <= octets; ++i) declared = (declared << 8) | b.At(p + i);
    p += octets;
  }
  if (declared < kVersionLength) return Refuse(*conn);
  if (p + 3 >= b.End()) return kNoMatch;
  if (b.At(p + 1) != kInteger || b.At(p + 2) != 1 || b.At(p + 3) >= kVersionLimit) return Refuse(*conn);
  return Accept(*conn);
}

}  // namespace zorv
