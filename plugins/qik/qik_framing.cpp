// The service's message framing on TCP and UDP, and its clients' JSON
// commands.
#include "qik_inspector.h"

#include <string>

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"

namespace zorv {

namespace {

constexpr uint16_t kKnownTags[] = {32, 33, 34, 35, 36, 48, 51, 52, 64, 65, 66, 80, 128};
// A TCP connection is watched for its first message this many packets.
constexpr uint64_t kMaxWaitPackets = 16;
constexpr uint64_t kMaxFollowPackets = 10;

bool KnownTag(uint16_t tag) {
  if (tag <= 28) return true;
  for (uint16_t t : kKnownTags)
    if (t == tag) return true;
  return false;
}

bool HexDigits(const FlowBuffer& b, uint64_t from, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t c = b.At(from + i);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool EndsWith(const FlowBuffer& b, const char* text) {
  const uint64_t n = std::char_traits<char>::length(text);
  return b.End() >= b.Begin() + n && b.ReverseCompare(b.End() - 1, text, n) == 0;
}

}  // namespace

bool QikInspector::CheckElement(const FlowBuffer& b, uint64_t p, bool forward) {
  const uint64_t end = b.End();
  if (p + 3 > end) return false;
  const uint16_t tag = b.GetUInt16(p + 1);
  if (tag == 0) {
    if (!forward || p + 5 > end) return false;
    const uint64_t n = b.GetUInt16(p + 3);
    return n >= 1 && p + 5 + n <= end && HexDigits(b, p + 5, n);
  }
  if (!KnownTag(tag)) return false;
  const uint8_t type = b.At(p);
  switch (type) {
    case 1: return p + 4 <= end;
    case 2: return p + 5 <= end;
    case 3: return p + 7 <= end;
    case 4: return p + 11 <= end;
    case 5: return p + 19 <= end;
    case 0x10: case 0x11: case 0x12: case 0x13:
      return p + 5 <= end && p + 5 + b.GetUInt16(p + 3) <= end;
    case 0x90: case 0x91: case 0x92: case 0x93:
      return p + 7 <= end && p + 7 + uint64_t{b.GetUInt32(p + 3)} <= end;
    default:
      return false;
  }
}

bool QikInspector::CheckHeader(const FlowBuffer& b, uint64_t start, uint64_t count, bool forward) {
  if (count < 12 || b.At(start) == 0 || b.At(start + 1) != 5) return false;
  if (!IsMessageType(b.GetUInt16(start + 2))) return false;
  if (b.GetUInt32(start + 4) <= 12) return true;
  return CheckElement(b, start + 12, forward);
}

int32_t QikInspector::SubProtocolOf(const FlowBuffer& b, uint64_t start) const {
  const uint16_t type = b.GetUInt16(start + 2);
  const uint64_t end = b.End();
  if (type == 2 || type == 12) return upload_id();
  if (type == 0) return end >= start + 5 && b.At(end - 5) == 2 && b.GetUInt16(end - 4) == 27 ? upload_id() : 0;
  if (type != 9) return 0;
  for (const char* site : {"twitter", "youtube", "facebook"})
    if (EndsWith(b, site)) return post_id();
  if (start + 21 > end || b.GetUInt16(start + 13) != 17) return 0;
  const uint64_t m = b.Find(start + 15, "method", 6, end);
  if (m >= end || m + 35 > end) return 0;
  return b.Compare(m + 11, "send_share_link_by", 18) == 0 ? share_id() : 0;
}

uint32_t QikInspector::InspectTcp(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  const uint64_t count = b.Size();
  if (count < 12) {
    // A missing first segment, or a client that never sends a whole
    // header, is not waited for without end.
    if ((count == 0 && b.PacketCount() > 0) || b.PacketCount() > kMaxWaitPackets || !b.Sync()) return kNoMatch;
    return conn->app_stack.Top() == qik_id() ? kKeep : kMoreData;
  }
  if (!CheckHeader(b, start, count, true)) return kNoMatch;
  if (conn->app_stack.Top() != qik_id()) PushProtocolAlways(conn, qik_id());
  const int32_t sub = SubProtocolOf(b, start);
  if (sub) {
    conn->app_stack.Push(sub, false);
    return kDone;
  }
  if (b.PacketCount() > kMaxFollowPackets || !parent) return kDone;
  parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback::Bind<&QikInspector::InspectTcp>(this),
                      Inspector::Data);
  return kKeep;
}

uint32_t QikInspector::InspectCommand(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  const uint64_t end = b.End();
  const uint64_t count = b.Size();
  if (count < 10) {
    if ((count == 0 && b.PacketCount() > 0) || b.PacketCount() > kMaxWaitPackets || !b.Sync()) return kNoMatch;
    return kMoreData;
  }
  const uint64_t c = b.Find(start, "{\"command\"", 10, end);
  if (c >= end) return kNoMatch;
  if (conn->GetDirection() == 0) {
    if (c + 26 >= end || b.Compare(c + 12, "connect", 7) != 0) return kNoMatch;
    const uint64_t f = b.Find(c + 19, "\"flags\"", 7, end);
    if (f >= end || f + 31 >= end || b.Compare(f + 10, "notification-response", 21) != 0) return kNoMatch;
    PushProtocolAlways(conn, qik_id());
    return kDone;
  }
  if (b.PacketCount() >= 4) return kNoMatch;
  if (count < 22 || b.Compare(c + 13, "send_ping", 9) == 0) return b.Sync() ? kMoreData : kNoMatch;
  return kNoMatch;
}

uint32_t QikInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.LastDeliveredOffset();
  const uint64_t count = start < b.End() ? b.End() - start : 0;
  const bool keep_alive = count == 5 && b.GetUInt16(start) == 0xFF04 && IsMessageType(b.GetUInt16(start + 2));
  if (!keep_alive && !CheckHeader(b, start, count, true)) return kNoMatch;
  PushTwoProtocols(conn, qik_id(), chat_id());
  return kDone;
}

}  // namespace zorv
