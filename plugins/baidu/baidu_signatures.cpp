// The messenger's four payload signatures.
#include "baidu_inspector.h"

#include "framework/packet_view.h"
#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr uint8_t kForward = 0;

// 00 00 01 00 "1VMI"; byte 8 is free, bytes 9 to 11 zero.
constexpr char kVmiMagic[] = "\x00\x00\x01\x00" "1VMI";
constexpr uint64_t kVmiMagicLength = sizeof kVmiMagic - 1;
constexpr char kVmiTail[] = "\x00\x00\x00";
constexpr uint64_t kVmiTailAt = 9;
constexpr uint64_t kVmiLength = 12;

constexpr char kTcpHeader[] = "\x03\x00\x05\x00\x00\x00\x00\x00";
constexpr uint64_t kTcpHeaderLength = sizeof kTcpHeader - 1;
// The stream is judged only once more than this many bytes are buffered.
constexpr uint64_t kTcpHeaderWait = 32;

constexpr uint64_t kFirstDatagramLength = 100;
constexpr char kFollowUp[] = "\x80\x00\x00\x00\x00\x00\x00\x00";
constexpr uint64_t kFollowUpLength = sizeof kFollowUp - 1;

constexpr uint64_t kHeaderDatagramMin = 32;
constexpr uint8_t kHeaderKinds[] = {1, 2, 3};
constexpr uint8_t kHeaderFlags[] = {0x00, 0x70, 0x80};

template <size_t N>
bool OneOf(uint8_t v, const uint8_t (&set)[N]) {
  for (uint8_t s : set)
    if (s == v) return true;
  return false;
}

// Whether the n bytes from `from` are all buffered and all non-zero (or,
// with `zero`, all zero).
bool AllBytes(const FlowBuffer& b, uint64_t from, uint64_t n, bool zero) {
  for (uint64_t i = 0; i < n; ++i) {
    if (!b.FindSegment(from + i)) return false;
    if ((b.At(from + i) == 0) != zero) return false;
  }
  return true;
}

// The start of the forward stream as the TCP signatures see it: the
// first buffered byte and the contiguous bytes from it.
struct StreamStart {
  uint64_t from;
  uint64_t size;
};
StreamStart StartOf(const FlowBuffer& b) { return {b.Begin(), b.End() - b.Begin()}; }

// Whether the n bytes buffered so far agree with the first of `length`
// pattern bytes.
bool AgreesSoFar(const FlowBuffer& b, uint64_t from, uint64_t n, const char* pattern, uint64_t length) {
  const uint64_t m = n < length ? n : length;
  return m == 0 || b.Compare(from, pattern, m) == 0;
}

}  // namespace

uint32_t BaiduInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t BaiduInspector::PushMessenger(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, messenger_id());
  return kDone;
}

bool BaiduInspector::CouldOpenVmi(const FlowBuffer& b, uint64_t from, uint64_t n) {
  if (!AgreesSoFar(b, from, n, kVmiMagic, kVmiMagicLength)) return false;
  return n <= kVmiTailAt || AgreesSoFar(b, from + kVmiTailAt, n - kVmiTailAt, kVmiTail, kVmiLength - kVmiTailAt);
}

bool BaiduInspector::CouldOpenTcpHeader(const FlowBuffer& b, uint64_t from, uint64_t n) {
  return AgreesSoFar(b, from, n, kTcpHeader, kTcpHeaderLength);
}

bool BaiduInspector::IsVmiOpening(const FlowBuffer& b, uint64_t from, uint64_t n) {
  return n >= kVmiLength && b.Compare(from, kVmiMagic, kVmiMagicLength) == 0 &&
         b.Compare(from + kVmiTailAt, kVmiTail, kVmiLength - kVmiTailAt) == 0;
}

bool BaiduInspector::IsTcpHeaderOpening(const FlowBuffer& b, uint64_t from, uint64_t n) {
  return n >= kTcpHeaderLength && b.Compare(from, kTcpHeader, kTcpHeaderLength) == 0;
}

bool BaiduInspector::IsFollowUpDatagram(const FlowBuffer& b, uint64_t from, uint64_t n) {
  return n >= kFollowUpLength && b.Compare(from, kFollowUp, kFollowUpLength) == 0;
}

bool BaiduInspector::IsHeaderDatagram(const FlowBuffer& b, uint64_t from, uint64_t n) {
  if (n < kHeaderDatagramMin) return false;
  // The whole datagram in one buffered segment.
  const FlowSegment* s = b.FindSegment(from);
  if (!s || s->end() < from || s->end() - from < n) return false;
  auto at = [&](uint64_t i) { return b.At(from + i); };
  if (at(0) != 0x01 || at(1) != 0x00 || !OneOf(at(2), kHeaderKinds) || !OneOf(at(3), kHeaderFlags) ||
      at(4) != 0x00 || at(5) != 0x10)
    return false;
  // Bytes 6, 7 and 16 to 23 are free.
  return AllBytes(b, from + 8, 8, false) && AllBytes(b, from + 24, 8, true);
}

uint32_t BaiduInspector::InspectVmiStream(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || (conn->GetDirection() & 1) != kForward) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const StreamStart s = StartOf(b);
  if (s.size < kVmiLength) {
    // Kept only while it can still be the opening: the other recognisers
    // of the connection then go on seeing each segment on its own.
    if (!CouldOpenVmi(b, s.from, s.size)) return kNoMatch;
    b.Sync();
    return kMoreData;
  }
  return IsVmiOpening(b, s.from, s.size) ? PushMessenger(parent, packet, tuple, conn) : kNoMatch;
}

uint32_t BaiduInspector::InspectTcpHeader(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || (conn->GetDirection() & 1) != kForward) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const StreamStart s = StartOf(b);
  if (s.size <= kTcpHeaderWait) {
    if (!CouldOpenTcpHeader(b, s.from, s.size)) return kNoMatch;
    b.Sync();
    return kMoreData;
  }
  return IsTcpHeaderOpening(b, s.from, s.size) ? PushMessenger(parent, packet, tuple, conn) : kNoMatch;
}

uint32_t BaiduInspector::InspectUdpFollowUp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.start == 0) return v.direction == kForward && v.size == kFirstDatagramLength ? kMoreData : kNoMatch;
  return IsFollowUpDatagram(*v.data, v.start, v.size) ? PushMessenger(parent, packet, tuple, conn) : kNoMatch;
}

uint32_t BaiduInspector::InspectUdpHeader(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  return IsHeaderDatagram(*v.data, v.start, v.size) ? PushMessenger(parent, packet, tuple, conn) : kNoMatch;
}

}  // namespace zorv
