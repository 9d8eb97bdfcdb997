#include "rdp_inspector.h"

#include "framework/packet_view.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"

namespace zorv {

namespace {

constexpr char kIsoTransport[] = "ISOTSAP";

// TPKT (RFC 1006): version 3, a reserved zero byte, the length of the
// whole packet.
constexpr uint8_t kTpktVersion = 3;
constexpr uint64_t kTpktLengthOffset = 2;
// X.224 connection request (class 0) after the TPKT header: length
// indicator, code 0xE0, destination reference 0, source reference, class.
constexpr uint64_t kLengthIndicatorOffset = 4;
constexpr uint64_t kCodeOffset = 5;
constexpr uint8_t kConnectionRequest = 0xE0;
constexpr uint64_t kDestinationOffset = 6;
constexpr uint64_t kClassOffset = 10;
constexpr uint64_t kMinRequest = 11;
// The length indicator counts what follows it.
constexpr uint64_t kHeadBeforeIndicated = 5;
// The user data: an RDP negotiation request (type 1, flags 0, length 8)
// whose requested protocols keep to the low byte, or the cookie line.
constexpr uint64_t kUserDataOffset = 11;
constexpr uint8_t kNegotiationIndicator = 14;
constexpr uint8_t kNegotiationHead[] = {0x01, 0x00, 0x08, 0x00};
constexpr uint64_t kHighProtocolsOffset = 16;
constexpr uint8_t kHighProtocols[] = {0x00, 0x00, 0x00};
constexpr uint8_t kMinCookieIndicator = 19;
constexpr char kCookie[] = "Cookie: msts";
constexpr uint64_t kCookieLength = sizeof kCookie - 1;

}  // namespace

void RdpInspector::OnBind() { iso_transport_id_ = GetProtocolId(kIsoTransport); }

uint32_t RdpInspector::RefuseTransport(Conn& conn) {
  if (iso_transport_id_ != 0 && conn.app_stack.Current() == iso_transport_id_)
    conn.app_stack.ResetCurrent(iso_transport_id_);
  if (conn.app_stack.Current() == protocol_id()) conn.app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

uint32_t RdpInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  if (v.size < kMinRequest || v.At(0) != kTpktVersion || v.At(1) != 0 || v.GetUInt16(kTpktLengthOffset) != v.size ||
      v.At(kCodeOffset) != kConnectionRequest || v.GetUInt16(kDestinationOffset) != 0 || v.At(kClassOffset) != 0 ||
      v.At(kLengthIndicatorOffset) + kHeadBeforeIndicated != v.size)
    return RefuseTransport(*conn);
  const uint8_t indicator = v.At(kLengthIndicatorOffset);
  const bool named = indicator == kNegotiationIndicator
                         ? v.Equals(kUserDataOffset, kNegotiationHead, sizeof kNegotiationHead) &&
                               v.Equals(kHighProtocolsOffset, kHighProtocols, sizeof kHighProtocols)
                         : indicator >= kMinCookieIndicator && v.Equals(kUserDataOffset, kCookie, kCookieLength);
  if (!named) return Refuse(*conn);
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv
