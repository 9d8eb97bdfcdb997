#include "openvpn_inspector.h"

#include "framework/packet_view.h"
#include "openvpn_dpi.h"
#include "openvpn_packet.h"
#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"

namespace zorv::openvpn {
namespace {

// Where a packet's own session id lies after its start: after the opcode,
// and on TCP also after the record's length.
constexpr uint64_t kUdpSessionSkip = 1;
constexpr uint64_t kTcpSessionSkip = kTcpLengthSize + 1;
constexpr uint64_t kMessageIdSize = 4;

bool IsOpening(uint8_t opcode) {
  return opcode == kHardResetClientV1 || opcode == kHardResetServerV1 || opcode == kHardResetClientV2 ||
         opcode == kHardResetServerV2;
}

// The two opening sizes of each form, as a packet body.
bool IsOpeningSize(uint64_t length) {
  return length == kOpenerSize || length == kAnswerSize || length == kOpenerSize + kAuthBlockSize ||
         length == kAnswerSize + kAuthBlockSize;
}

// The first byte of the opposite direction's latest packet: where its read
// position stands (its latest packet was kept from there), else its first
// byte.
uint64_t PacketStart(const FlowBuffer& b) {
  return b.read_position < b.Begin() || b.read_position >= b.End() ? b.Begin() : b.read_position;
}

}  // namespace

bool OpenvpnInspector::OnInitPlugin() { return HostedIpPortStore::RegisterEvent(kOpenvpnRulesEvent); }

void OpenvpnInspector::OnBind() { ssl_id_ = ::zorv::GetProtocolId("SSL"); }

uint32_t OpenvpnInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t OpenvpnInspector::InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView view = ReadNewestPacketView(*conn);
  if (view.size < kTcpLengthSize || !IsOpeningSize(view.size - kTcpLengthSize)) return kNoMatch;
  if (view.GetUInt16(0) != view.size - kTcpLengthSize) return kNoMatch;
  return CheckHandshake(parent, packet, tuple, conn, view.start + kTcpLengthSize, view.size - kTcpLengthSize,
                        kTcpSessionSkip);
}

uint32_t OpenvpnInspector::InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView view = ReadNewestPacketView(*conn);
  if (!IsOpeningSize(view.size)) return kNoMatch;
  return CheckHandshake(parent, packet, tuple, conn, view.start, view.size, kUdpSessionSkip);
}

uint32_t OpenvpnInspector::CheckHandshake(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn, uint64_t start, uint64_t length,
                                          uint64_t skip) {
  FlowBuffer& mine = conn->DirectionBuffer();
  const FlowBuffer& theirs = conn->OtherBuffer();
  const bool long_form = IsLongForm(length);
  Packet p;
  if (!ParseOpenvpnPacket(mine, start, length, long_form, p) || !IsOpening(p.opcode)) return kNoMatch;
  // A session opens with message packet id 0 (the packet's last four bytes).
  uint8_t message_id[kMessageIdSize];
  if (!mine.Copy(message_id, start + length - kMessageIdSize, kMessageIdSize)) return kNoMatch;
  for (uint8_t byte : message_id)
    if (byte != 0) return kNoMatch;
  if (!p.has_remote_session || theirs.Size() == 0) {
    // The opener, or an answer to an opener not seen: wait for the other
    // side, keeping this packet alone (from its first byte, the TCP length
    // included), so that the answer is read against the latest opener.
    if (mine.PacketCount() + theirs.PacketCount() >= kMaxHandshakePackets) return kNoMatch;
    mine.read_position = start - (skip - kUdpSessionSkip);
    mine.Sync();
    return kMoreData;
  }
  uint8_t remote[kSessionIdSize];
  if (!mine.Copy(remote, p.remote_session, kSessionIdSize)) return kNoMatch;
  if (theirs.Compare(PacketStart(theirs) + skip, remote, kSessionIdSize) != 0) return kNoMatch;

  PushProtocolAlways(conn, openvpn_id());
  HandoffToStore(this, store_.get(), packet, tuple, conn);
  // A rule of the store named the VPN service.
  if (conn->app_stack.Top() != openvpn_id()) return kDone;
  if (!parent) return kDone;
  OpenvpnDpi* follower = new (kLocalPool) OpenvpnDpi(long_form, openvpn_id(), ssl_id_);
  if (!follower) {
    ThrowError(kErrorNoMemory);
    return kNoMatch;
  }
  lyx::intrusive_ptr<OpenvpnDpi> hold(follower);
  parent->RegisterCallback(conn, (conn->GetDirection() & 1) ^ 1, follower, Inspector::Data);
  return follower->Inspect(parent, packet, tuple, conn);
}

}  // namespace zorv::openvpn
