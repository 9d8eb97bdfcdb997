// The links of the media chain: the relay's DNS answer, the first flow to
// the relay, the client endpoint's flows, and the media peer's exchange.
#include "gadu_inspector.h"

#include "zorv/conn.h"
#include "framework/dns/dns_parent.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"

namespace zorv {

namespace {

// The endpoint that opened the connection: the packet's source in
// direction 0, its destination in direction 1.
const IpAddr& InitiatorAddress(const Tuple& tuple, const Conn& conn) {
  return conn.direction == 0 ? tuple.src : tuple.dst;
}
uint16_t InitiatorPort(const Tuple& tuple, const Conn& conn) { return conn.direction == 0 ? tuple.sport : tuple.dport; }

// Bytes buffered from the read position of the packet's direction.
uint64_t Unread(const FlowBuffer& b) {
  const uint64_t at = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  return b.End() - at;
}
uint64_t ReadAt(const FlowBuffer& b) { return b.read_position < b.Begin() ? b.Begin() : b.read_position; }

// Client probe sizes of an endpoint flow, and of the media exchange.
bool IsEndpointProbe(uint64_t n) { return n == 68 || n == 228; }
bool IsPeerProbe(uint64_t n) { return n == 52 || n == 116; }
constexpr uint64_t kPeerAnswer = 276;
constexpr uint8_t kMediaMark = 0x60;
// Packets of both directions after which the exchange is given up.
constexpr uint64_t kMaxPeerPackets = 6;

}  // namespace

uint32_t GadugaduInspector::OnMediaHostAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  const lyx::vector<IpAddr>& addresses = dns->Addresses();
  if (addresses.empty()) return kNoMatch;
  // Only the first address is followed; the DNS flow itself stays DNS.
  PostGaduEndpoint(kMediaHostEvent, addresses[0], 0);
  return kNoMatch;
}

uint32_t GadugaduInspector::OnMediaHostFlow(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  PushMedia(parent, packet, tuple, conn);
  const IpAddr& address = InitiatorAddress(tuple, *conn);
  const uint16_t port = InitiatorPort(tuple, *conn);
  if (IsLearnableEndpoint(address, port)) PostGaduEndpoint(kEndpointEvent, address, port);
  return kDone;
}

uint32_t GadugaduInspector::OnEndpointFlow(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                           lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (!IsEndpointProbe(Unread(conn->DirectionBuffer()))) return kNoMatch;
  PostGaduEndpoint(kMediaPeerEvent, InitiatorAddress(tuple, *conn), 0);
  return PushMedia(parent, packet, tuple, conn);
}

uint32_t GadugaduInspector::OnMediaPeerFlow(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t n = Unread(b);
  const uint64_t total = conn->buffers[0].PacketCount() + conn->buffers[1].PacketCount();
  if (n == 0 || b.At(ReadAt(b)) != kMediaMark || total > kMaxPeerPackets) return kNoMatch;
  if (IsPeerProbe(n)) return kMoreData;
  if (conn->direction != 0 && conn->OtherBuffer().PacketCount() >= 1 && n == kPeerAnswer)
    return PushMedia(parent, packet, tuple, conn);
  return kNoMatch;
}

}  // namespace zorv
