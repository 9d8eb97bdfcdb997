// The service's UDP messages: a 16-bit little-endian type at offset 2 and,
// for most types, one fixed size; types 1 and 12 may carry the flow's port.
#include "viber_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr uint64_t kMinimumDatagram = 12;

struct ExactSize {
  uint16_t type;
  uint64_t size;
};
// The types that are recognised by their size alone.
constexpr ExactSize kExactSizes[] = {
    {2, 36}, {3, 12}, {4, 12}, {9, 12}, {6, 21}, {10, 44}, {11, 20},
};

}  // namespace

ViberScore ClassifyViberDatagram(const FlowBuffer& b, uint64_t start, const Tuple& tuple) {
  const uint64_t end = b.End();
  if (start > end || end - start < kMinimumDatagram) return kViberNot;
  const uint64_t length = end - start;
  const uint16_t type = b.GetUInt16LE(start + 2);
  switch (type) {
    case 1: {
      const uint16_t sub = b.GetUInt16LE(start + 4);
      if (length >= 24 && (sub == 1 || sub == 2) && b.GetUInt16LE(start + 22) == tuple.sport) return kViberPortEcho;
      return length == 46 ? kViberExact : kViberNot;
    }
    case 12: {
      const uint16_t sub = b.GetUInt16LE(start + 4);
      if (length >= 20 && sub <= 4 && b.GetUInt16LE(start + 18) == tuple.dport) return kViberPortEcho;
      return length == 28 ? kViberExact : kViberNot;
    }
    case 5:
    case 7:
    case 8:
      return kViberNot;
    default:
      break;
  }
  for (const ExactSize& e : kExactSizes)
    if (e.type == type) return length == e.size ? kViberExact : kViberNot;
  return (type & 0xFF) == 0x80 ? kViberPlausible : kViberNot;
}

uint32_t ViberUdpDpi::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const ViberScore score = ClassifyViberDatagram(b, b.read_position, tuple);
  if (score == kViberPortEcho) {
    PushProtocolAlways(conn, viber_id_);
    return kDone;
  }
  if (score == kViberNot) return kNoMatch;
  if (score == kViberExact) ++exact_;
  ++datagrams_;
  if (exact_ >= 1 && datagrams_ >= 2) {
    PushProtocolAlways(conn, viber_id_);
    return kDone;
  }
  return datagrams_ <= kMaxPlausible ? kMoreData : kNoMatch;
}

}  // namespace zorv
