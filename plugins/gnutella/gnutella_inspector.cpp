#include "gnutella_inspector.h"

#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/conn.h"
#include "zorv/sync_events.h"

namespace zorv {

namespace {

using G = GnutellaInspector;
constexpr auto kPush = ServiceCallOf<G, &G::PushProtocolId>;

// "GNUTELLA CONNECT/0.6" and its answer "GNUTELLA/0.6 200 OK" share it.
constexpr char kHandshake[] = "GNUTELLA";
constexpr uint64_t kHandshakeLength = sizeof kHandshake - 1;
// A descriptor header is 23 bytes: the 16-byte identifier, the payload
// kind, TTL, hops and the 32-bit little-endian payload length.
constexpr uint64_t kHeaderLength = 23;
constexpr uint64_t kKindOffset = 16;
// Kind 0x41 with TTL 1, hops 0 and a payload length whose low byte is 0.
constexpr uint8_t kBareHeader[] = {0x41, 0x01, 0x00, 0x00};
// The vendor code of a vendor message right behind its header.
constexpr char kVendorCode[] = "LIME";
constexpr uint64_t kVendorCodeLength = sizeof kVendorCode - 1;

}  // namespace

// Both client User-Agents, LimeWire's own hosts and the download headers
// that only Gnutella servents send.
const ServiceRule<GnutellaInspector> GnutellaInspector::kServiceRules[] = {
    {StoreHttp, "User-Agent", "Limewire*", kPush, kPriorityWeak},
    {StoreHttp, "User-Agent", "BearShare*", kPush, kPriorityWeak},
    {StoreHttp, "Host", "*.limewire.com", kPush, kPriorityWeak},
    {StoreHttp, "X-Gnutella-Content-URN", "*", kPush, kPriorityWeak},
    {StoreHttp, "X-FW-Node-Info", "*", kPush, kPriorityWeak},
    {StoreHttp, "X-Gnutella-Alternate-Location", "*", kPush, kPriorityWeak},
    ServiceRuleEnd<GnutellaInspector>(),
};

bool GnutellaInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kPeerEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

bool GnutellaInspector::IsGnutellaPacket(const PacketView& p) {
  if (p.size == kHeaderLength) {
    if (p.Equals(kKindOffset, kBareHeader, sizeof kBareHeader)) return true;
    return p.Equals(0, kHandshake, kHandshakeLength);
  }
  if (p.size >= kHeaderLength + kVendorCodeLength && p.Equals(kHeaderLength, kVendorCode, kVendorCodeLength))
    return true;
  return p.Equals(0, kHandshake, kHandshakeLength);
}

uint32_t GnutellaInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (!IsGnutellaPacket(ReadNewestPacketView(*conn))) return Refuse(*conn);
  Accept(*conn);
  // The side that did not send this packet: the destination of a packet of
  // direction 0, the source of one of direction 1.
  const bool from_opener = (conn->GetDirection() & 1) == 0;
  Endpoint peer;
  peer.address = from_opener ? tuple.dst : tuple.src;
  peer.port = from_opener ? tuple.dport : tuple.sport;
  if (IsLearnableEndpoint(peer.address, peer.port) && IsLearnableAddress(peer.address))
    PostSyncEvent(kPeerEvent, &peer, sizeof peer);
  return kDone;
}

void GnutellaInspector::OnPeerEvent(const void* payload, uint32_t size) {
  // Exactly one record; its transport byte is not a protocol (always 0):
  // the learnt rule is a TCP rule whatever carried the peer.
  if (!payload || size != sizeof(Endpoint)) return;
  Endpoint peer;
  murb_memcpy(&peer, payload, sizeof peer);
  if (!IsLearnableAddress(peer.address)) return;
  AddLearntRule(PublishedIpPortRules(), kTransportTcp, InspectorCallback::Bind<&G::PushProtocolId>(this),
                peer.address, peer.port, kPeerEvent, kPeerSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
