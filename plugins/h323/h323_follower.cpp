#include "h323_follower.h"

#include "h323_event.h"
#include "h323_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"

namespace zorv {

namespace {

constexpr uint64_t kAddressSize = 4;
constexpr uint64_t kChannelSize = kAddressSize + 2;  // the address and a big-endian port
// In a TPKT stream an announced address stands behind a zero byte, and not
// in the first two bytes.
constexpr uint64_t kTcpMinOffset = 2;

bool IsIpv4Sender(const Tuple& tuple) { return !tuple.v6 && tuple.src.IsV4() && !tuple.src.IsUnspecified(); }

}  // namespace

H323Follower::H323Follower(H323Inspector* owner) : owner_(owner) {}
H323Follower::~H323Follower() = default;

uint32_t H323Follower::Inspect(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  LearnEndpoints(*conn, tuple);
  if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback(this), Inspector::Data);
  return kKeepFollow;
}

bool H323Follower::Known(uint32_t direction, uint16_t port) const {
  for (uint32_t i = 0; i < port_count_[direction]; ++i)
    if (ports_[direction][i] == port) return true;
  return false;
}

void H323Follower::LearnEndpoints(Conn& conn, const Tuple& tuple) {
  if (!IsIpv4Sender(tuple)) return;
  const uint32_t d = conn.GetDirection() & 1;
  const FlowBuffer& b = conn.DirectionBuffer();
  const uint64_t first = b.Begin();
  const uint64_t end = b.End();
  // A channel that ended beyond what was searched before may start up to
  // five bytes before that point.
  uint64_t from = searched_to_[d] > kChannelSize - 1 ? searched_to_[d] - (kChannelSize - 1) : 0;
  if (from < first) from = first;
  searched_to_[d] = end;

  uint8_t address[kAddressSize];
  const uint32_t a = tuple.src.V4();
  for (uint64_t i = 0; i < kAddressSize; ++i) address[i] = static_cast<uint8_t>(a >> (24 - 8 * i));
  const bool tcp = tuple.proto == kTransportTcp;
  const bool netmeeting = conn.app_stack.Top() == owner_->netmeeting_id();
  const int32_t kinds[2] = {netmeeting ? kH323NetMeetingSignalling : kH323Signalling,
                            netmeeting ? kH323NetMeetingMedia : kH323Media};
  uint32_t posted = 0;
  for (uint64_t m = b.Find(from, address, kAddressSize, end); m < end && posted < kChannelsPerPacket;
       m = b.Find(m + 1, address, kAddressSize, end)) {
    if (tcp && (m < first + kTcpMinOffset || b.At(m - 1) != 0)) continue;
    if (end - m < kChannelSize) continue;
    const uint16_t port = b.GetUInt16(m + kAddressSize);
    // Port 0 would mean any port to the store; the sender's own port is
    // this connection.
    if (!IsLearnableEndpoint(tuple.src, port) || port == tuple.sport || Known(d, port)) continue;
    if (port_count_[d] == kChannelsPerDirection) return;
    ports_[d][port_count_[d]++] = port;
    ++posted;
    for (int32_t kind : kinds) {
      H323EndpointEvent event;
      event.endpoint.address = tuple.src;
      event.endpoint.port = port;
      event.endpoint.transport = H323KindTransport(kind);
      event.kind = kind;
      PostSyncEvent(H323Inspector::kChannelEvent, &event, sizeof event);
    }
  }
}

}  // namespace zorv
