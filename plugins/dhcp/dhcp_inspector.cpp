#include "dhcp_inspector.h"

#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "framework/packet_view.h"

namespace zorv {

namespace {

constexpr uint64_t kCookieOffset = 236;
constexpr uint8_t kCookie[] = {0x63, 0x82, 0x53, 0x63};
constexpr uint8_t kPad = 0;
constexpr uint8_t kEnd = 255;
constexpr uint8_t kMessageType = 53;
constexpr uint8_t kLastMessageType = 8;  // DHCPINFORM
constexpr uint64_t kMaxChaddr = 16;

// In the order of the fields they bind.
const char* const kNames[] = {"dhcp.op",     "dhcp.htype",  "dhcp.hlen",   "dhcp.xid",
                              "dhcp.yiaddr", "dhcp.siaddr", "dhcp.chaddr", "dhcp.msgtype"};

bool IsLimitedBroadcast(const Tuple& t) { return !t.v6 && t.dst.hi == 0 && t.dst.lo == 0xFFFFFFFFu; }

}  // namespace

bool DhcpInspector::OnInitPlugin() {
  for (const char* name : kNames) AttributeMgr::Create(name);
  return true;
}

void DhcpInspector::OnBind() {
  int32_t* fields[] = {&op_attr_,     &htype_attr_,  &hlen_attr_,   &xid_attr_,
                       &yiaddr_attr_, &siaddr_attr_, &chaddr_attr_, &msgtype_attr_};
  for (uint32_t i = 0; i < 8; ++i) AttributeMgr::Register(kNames[i], fields[i]);
}

void DhcpInspector::OnUnbind() {
  for (const char* name : kNames) AttributeMgr::Unregister(name);
}

uint32_t DhcpInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView p = ReadPacketView(*conn);
  if (p.size < kOptionsOffset || !p.Equals(kCookieOffset, kCookie, sizeof kCookie)) {
    conn->app_stack.ResetCurrent(protocol_id());
    return kNoMatch;
  }
  conn->app_stack.Push(protocol_id(), true);
  if (conn->flags & ConnFlags::Metadata) {
    FlowBuffer& b = conn->DirectionBuffer();
    const uint64_t start = p.start;
    if (msgtype_attr_ != 0) DispatchMessageType(b, start + kOptionsOffset, start + p.size);
    AttributeMgr::Dispatch(op_attr_, FlowString(&b, start, 1), 0, 0);
    AttributeMgr::Dispatch(htype_attr_, FlowString(&b, start + 1, 1), 0, 0);
    AttributeMgr::Dispatch(hlen_attr_, FlowString(&b, start + 2, 1), 0, 0);
    AttributeMgr::Dispatch(xid_attr_, FlowString(&b, start + 4, 4), 0, 0);
    AttributeMgr::Dispatch(yiaddr_attr_, FlowString(&b, start + 16, 4), 0, 0);
    AttributeMgr::Dispatch(siaddr_attr_, FlowString(&b, start + 20, 4), 0, 0);
    if (chaddr_attr_ != 0) {
      const uint64_t hlen = p.At(2);
      AttributeMgr::Dispatch(chaddr_attr_, FlowString(&b, start + 28, hlen < kMaxChaddr ? hlen : kMaxChaddr), 0, 0);
    }
  }
  return IsLimitedBroadcast(tuple) ? kDone | kEndConnection : kDone;
}

// Each option's length is checked against the message before it is read:
// the walk only moves forward and stops at the end of the message.
bool DhcpInspector::DispatchMessageType(FlowBuffer& b, uint64_t pos, uint64_t end) const {
  while (pos < end) {
    const uint8_t code = b.At(pos);
    if (code == kPad) {
      ++pos;
      continue;
    }
    if (code == kEnd) return true;
    if (pos + 2 >= end) return code != kMessageType;
    if (!b.FindSegment(pos + 1)) return false;
    const uint64_t len = b.At(pos + 1);
    if (code == kMessageType) {
      const uint8_t type = b.At(pos + 2);
      if (len != 1 || !b.FindSegment(pos + 2) || type < 1 || type > kLastMessageType) return false;
      AttributeMgr::Dispatch(msgtype_attr_, FlowString(&b, pos + 2, 1), 0, 0);
      return true;
    }
    // Options without a value (rapid commit) are two bytes long.
    pos += 2 + len;
  }
  return true;
}

}  // namespace zorv
