// What the NetSession client says on the wire: on UDP, a 6-byte greeting
// that the peer answers with the same 6 bytes, or that the client follows
// with an 8-byte datagram; on the STUN servers' port, the servers' text
// replies.
#include "akamai_inspector.h"

#include "framework/packet_view.h"

namespace zorv {
namespace {

constexpr uint8_t kGreeting[] = {0x05, 0x03, 0xFF, 0xFF, 0x00, 0x00};
// The follow-up: these three bytes, then three any, then two bytes of 0 to
// 3 each.
constexpr uint8_t kFollowUpOpening[] = {0x05, 0x00, 0x00};
constexpr uint64_t kFollowUpSize = 8;
constexpr uint64_t kFollowUpFlagsAt = 6;
constexpr uint16_t kFollowUpFlagsUnused = 0xFCFC;

constexpr char kStunReply[] = "RSP/2.0 STUN\r\n";
constexpr char kClientStunReply[] = "RSP/1.0 CLI_STUN";

bool IsGreeting(const PacketView& datagram) {
  return datagram.size == sizeof kGreeting && datagram.Equals(0, kGreeting, sizeof kGreeting);
}

}  // namespace

uint32_t AkamaiInspector::CheckNetSessionUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                             lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  // The datagram in hand on its own: the greeting kept for kMoreData is
  // not read again.
  const PacketView datagram = ReadNewestPacketView(*conn);
  if (datagram.direction == 0) {
    if (datagram.mine == 1 && IsGreeting(datagram)) return kMoreData;
    if (datagram.mine == 2 && datagram.size == kFollowUpSize &&
        datagram.Equals(0, kFollowUpOpening, sizeof kFollowUpOpening) &&
        (datagram.GetUInt16(kFollowUpFlagsAt) & kFollowUpFlagsUnused) == 0)
      return PushNetSession(parent, packet, tuple, conn);
    return kNoMatch;
  }
  // The peer's answer to the greeting: the same six bytes.
  if (datagram.theirs == 1 && IsGreeting(datagram)) return PushNetSession(parent, packet, tuple, conn);
  return kNoMatch;
}

uint32_t AkamaiInspector::CheckStunReply(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView data = ReadPacketView(*conn);
  if (data.Equals(0, kStunReply, sizeof kStunReply - 1) ||
      data.Equals(0, kClientStunReply, sizeof kClientStunReply - 1)) {
    if (stun_id_ != 0) PushProtocolAlways(conn, stun_id_);
    return PushNetSession(parent, packet, tuple, conn);
  }
  // The client speaks first: its requests are passed over while the server
  // has not answered, a few of them at most.
  const bool from_server = tuple.sport == kStunPort;
  if (!from_server && data.theirs == 0 && data.mine < kStunRequestsAwaited) return kMoreData;
  return kNoMatch;
}

}  // namespace zorv
