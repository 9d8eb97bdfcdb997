// The gnutella plug-in: names GNUTELLA the handshake text that opens a
// Gnutella connection, a descriptor that carries the vendor code "LIME"
// behind its 23-byte header and a bare 23-byte descriptor header of the
// 0x41 kind, on every TCP and UDP port; HTTP transfers by two clients'
// User-Agents, a client vendor's hosts and three download headers.  Every
// recognised peer is learnt: its address and port become, on every worker
// thread, a TCP rule that names later connections to it for 300 s
// (kGnutellaPeersEvent).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/packet_view.h"
#include "zorv/app_pusher.h"
#include "zorv/sync_event.h"
#include "gnutella_ids.h"

namespace zorv {

class GnutellaInspector : public DeclaredPlugin<GnutellaInspector>, public RuleCallbacks<GnutellaInspector> {
 public:
  static constexpr const char* kProtocols[] = {"GNUTELLA"};
  static constexpr SyncEventId kPeerEvent = kGnutellaPeersEvent;
  static constexpr uint32_t kPeerSeconds = 300;

  // The serialization of kPeerEvent.
  static bool OnInitPlugin();
  // The payload test: kDone with GNUTELLA pushed (unless it is the top
  // already) and the peer posted; kNoMatch, GNUTELLA no longer current,
  // otherwise.
  InspectFn Inspect;
  // kPeerEvent on every worker thread: a TCP rule for the peer's endpoint.
  void OnPeerEvent(const void* payload, uint32_t size);

  // Whether the unread data of one packet is a Gnutella handshake or
  // descriptor.
  static bool IsGnutellaPacket(const PacketView& packet);

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}, {kTransportUdp, 0}};
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("GnutellaInspector::InitThread");
  static constexpr EventRow<GnutellaInspector> kEvents[] = {
      {kPeerEvent, EventCall<&GnutellaInspector::OnPeerEvent>},
  };
  // The client User-Agents, the vendor's hosts and the download headers.
  static const ServiceRule<GnutellaInspector> kServiceRules[];
};

}  // namespace zorv
