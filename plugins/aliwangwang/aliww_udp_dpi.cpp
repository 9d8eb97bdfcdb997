// The '~' conversation of a UDP flow.  Each datagram carries the sender's
// session identifier at 4, the receiver's at 8 (0 while unknown) and a
// conversation number at 20 that both directions share.
#include "aliww_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace {
constexpr uint64_t kSenderAt = 4;
constexpr uint64_t kReceiverAt = 8;
constexpr uint64_t kConversationAt = 20;
}  // namespace

uint32_t AliwwUdpDpi::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (datagrams_ < UINT16_MAX) ++datagrams_;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  if (b.End() - start < AliwwInspector::kConversationMinimum || b.At(start) != AliwwInspector::kConversationTag ||
      datagrams_ > kMaxDatagrams)
    return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  const bool other_spoke = conn->OtherBuffer().PacketCount() != 0;
  const uint32_t sender = b.GetUInt32(start + kSenderAt);
  const uint32_t receiver = b.GetUInt32(start + kReceiverAt);
  const uint16_t conversation = b.GetUInt16(start + kConversationAt);
  if (b.PacketCount() == 1) {
    // The direction's first datagram.
    if (d == 0) {
      if (receiver != 0) return kNoMatch;
      session_[0] = sender;
      conversation_ = conversation;
      return sender != 0 && conversation != 0 ? kMoreData : kNoMatch;
    }
    if (!other_spoke || conversation != conversation_) return kNoMatch;
    session_[1] = sender;
    return sender != 0 ? kMoreData : kNoMatch;
  }
  if (conversation != conversation_ || sender != session_[d] || receiver != session_[d ^ 1]) return kNoMatch;
  if (!other_spoke) return kMoreData;
  PushProtocolAlways(conn, id_);
  return kDone;
}

}  // namespace zorv
