// The remote control's TCP and UDP messages.
#include "gomtv_inspector.h"

#include <cstring>

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

// The client names that follow a comma, tried in this order.
const char* const kClients[] = {"gomplayer", "gomaudio", "powerpoint", "gomremote"};

// The newest piece: another inspector's Sync may hold the read position
// back at earlier data.
uint64_t Start(const FlowBuffer& b) { return b.LastDeliveredOffset(); }

}  // namespace

bool GomtvInspector::IsRemoteMessage(const FlowBuffer& b, uint64_t from, uint64_t n) {
  const uint64_t end = from + n;
  if (n >= 4 && static_cast<uint64_t>(b.GetUInt32LE(from)) + 4 == n) return true;
  const uint64_t comma = b.Find(from, static_cast<uint8_t>(','), end);
  if (comma >= end) return false;
  for (const char* name : kClients) {
    const uint64_t length = std::strlen(name);
    if (comma + 1 + length <= end && b.Compare(comma + 1, name, length) == 0) return true;
  }
  return false;
}

bool GomtvInspector::IsRemoteDatagram(const FlowBuffer& b, uint64_t from, uint64_t n) {
  switch (n) {
    case 14:
      return b.Compare(from, "WhereIsGomtray", 14) == 0;
    case 16:
      return b.Compare(from, "MOUS", 4) == 0;
    case 12:
      return b.Compare(from, "MCLK", 4) == 0;
    default:
      break;
  }
  if (n < 24) return false;
  return b.GetUInt32LE(from + 4) == n && static_cast<uint64_t>(b.GetUInt32LE(from + 20)) + 24 == n;
}

uint32_t GomtvInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t from = Start(b);
  if (from >= b.End()) return kNoMatch;
  const uint64_t n = b.End() - from;
  // The direction's first data.
  if (b.PacketCount() <= 1) {
    if (n == 4 && (b.Compare(from, "COMM", 4) == 0 || b.Compare(from, "FILE", 4) == 0)) return kMoreData;
    return kNoMatch;
  }
  if (!IsRemoteMessage(b, from, n)) return kNoMatch;
  PushProtocolAlways(conn, protocol_id(kRemote));
  return kDone;
}

uint32_t GomtvInspector::InspectDatagram(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t from = Start(b);
  if (from >= b.End() || !IsRemoteDatagram(b, from, b.End() - from)) return kNoMatch;
  PushProtocolAlways(conn, protocol_id(kRemote));
  return kDone;
}

}  // namespace zorv
