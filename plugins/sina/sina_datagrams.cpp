// The two datagram signatures of the portal's video and media clients.
#include "sina_inspector.h"

#include "framework/packet_view.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr uint32_t kForward = 0;

// Any port: 00 00, the datagram's length, (for two lengths) one of two
// kinds, sixteen non-zero bytes and a zero byte 23.
constexpr uint64_t kAnyPortMin = 24;
constexpr uint64_t kKindedLengths[] = {1062, 34};
constexpr uint16_t kKinds[] = {0x0017, 0x0116};
constexpr uint64_t kNonZeroFrom = 6;
constexpr uint64_t kNonZeroTo = 22;
constexpr uint64_t kZeroAt = 23;

// Media ports: the server's answer, the client's 11-byte opening (a first
// form that waits for the second) and its 40-byte keep-alives.
constexpr uint64_t kAnswerMin = 18;
constexpr uint8_t kAnswerFirst = 0x35;
constexpr uint8_t kAnswerThird = 0x0B;
constexpr uint64_t kOpeningLength = 11;
constexpr uint16_t kOpeningMark = 0xE10B;
constexpr uint8_t kOpeningWait = 0x09;
constexpr uint8_t kOpeningFinal = 0x0A;
constexpr uint64_t kKeepAliveLength = 40;
constexpr char kKeepAliveMark[] = "\x34\xE1\x0B";
constexpr uint64_t kKeepAliveMarkLength = 3;
constexpr uint64_t kKeepAliveMaxPackets = 4;

template <typename U, size_t N>
bool OneOf(U v, const U (&set)[N]) {
  for (U s : set)
    if (s == v) return true;
  return false;
}

// The whole datagram lies in one buffered segment.
bool Whole(const PacketView& v) {
  const FlowSegment* s = v.data ? v.data->FindSegment(v.start) : nullptr;
  return s && s->end() >= v.start && s->end() - v.start >= v.size;
}

}  // namespace

uint32_t SinaInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t SinaInspector::PushSinaAndVideo(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushAppThenMedia(conn, ProtocolId(), video_id());
  return kDone;
}

SinaInspector::Datagram SinaInspector::ClassifyAnyPortDatagram(const PacketView& v) {
  if (v.size < kAnyPortMin || !Whole(v)) return Datagram::kNo;
  if (v.GetUInt16(0) != 0 || v.GetUInt16(2) != v.size) return Datagram::kNo;
  if (OneOf(v.size, kKindedLengths) && !OneOf(v.GetUInt16(4), kKinds)) return Datagram::kNo;
  for (uint64_t i = kNonZeroFrom; i < kNonZeroTo; ++i)
    if (v.At(i) == 0) return Datagram::kNo;
  return v.At(kZeroAt) == 0 ? Datagram::kYes : Datagram::kNo;
}

SinaInspector::Datagram SinaInspector::ClassifyMediaPortDatagram(const PacketView& v) {
  if (!Whole(v)) return Datagram::kNo;
  if (v.direction != kForward)
    return v.size >= kAnswerMin && v.At(0) == kAnswerFirst && v.At(2) == kAnswerThird ? Datagram::kYes
                                                                                       : Datagram::kNo;
  if (v.start == 0 && v.size == kOpeningLength) {
    if (v.GetUInt16(1) != kOpeningMark) return Datagram::kNo;
    if (v.At(0) == kOpeningWait) return Datagram::kWait;
    return v.At(0) == kOpeningFinal && v.GetUInt16(9) == 0 ? Datagram::kYes : Datagram::kNo;
  }
  return v.size == kKeepAliveLength && v.mine <= kKeepAliveMaxPackets &&
                 v.Equals(0, kKeepAliveMark, kKeepAliveMarkLength) && v.GetUInt16(5) == 0
             ? Datagram::kWait
             : Datagram::kNo;
}

namespace {

uint32_t ResultOf(SinaInspector::Datagram d) {
  return d == SinaInspector::Datagram::kWait ? kMoreData : kNoMatch;
}

}  // namespace

uint32_t SinaInspector::InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const Datagram d = ClassifyAnyPortDatagram(ReadNewestPacketView(*conn));
  return d == Datagram::kYes ? PushSinaAndVideo(parent, packet, tuple, conn) : ResultOf(d);
}

uint32_t SinaInspector::InspectMediaPort(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const Datagram d = ClassifyMediaPortDatagram(ReadNewestPacketView(*conn));
  return d == Datagram::kYes ? PushSinaAndVideo(parent, packet, tuple, conn) : ResultOf(d);
}

}  // namespace zorv
