// The gadugadu plug-in's thread instance: names the Gadu-Gadu messenger's
// web and TLS traffic by host and User-Agent rules (GADUGADU), and follows
// its media (GADUMDIA on top of GADUGADU) through a chain of learnt rules
// that starts from the DNS answer for the media relay host:
//
//   DNS answer for the relay  -> event 105: any UDP port of its address
//   first UDP packet there    -> event 106: the client's address and port
//   68- or 228-byte datagram  -> event 107: any UDP port of the client
//   short 0x60 exchange       -> named at the peer's 276-byte answer
//
// Every link is replicated to all worker threads and lives 30 seconds.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
#include "zorv/sync_event.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"
#include "gadugadu_ids.h"

namespace zorv {

class IpPortRuleStore;

// The service's two domains and its media relay host (under the second).
inline constexpr const char* kGaduDomain = "gg.pl";
inline constexpr const char* kGaduLegacyDomain = "gadu-gadu.pl";
inline constexpr const char* kGaduMediaHost = "relay.gadu-gadu.pl";

class GadugaduInspector : public Inspector,
                          public PluginImpl<GadugaduInspector>,
                          public RuleCallbacks<GadugaduInspector> {
 public:
  static constexpr SyncEventId kMediaHostEvent = kGaduMediaHostsEvent;
  static constexpr SyncEventId kEndpointEvent = kGaduEndpointsEvent;
  static constexpr SyncEventId kMediaPeerEvent = kGaduMediaPeersEvent;
  static constexpr uint32_t kLearntSeconds = 30;

  GadugaduInspector() = default;
  ~GadugaduInspector() override = default;

  // Registers the handlers of events 106, 105 and 107.
  bool InitThread();
  // The web, TLS and DNS rules.
  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // The rule callback of the web and TLS rules: GADUGADU unless on top.
  uint32_t PushService(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushProtocolId(parent, packet, tuple, conn);
  }
  // GADUGADU made current, GADUMDIA appended.
  uint32_t PushMedia(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushProtocolIds<&GadugaduInspector::gadu_id_, &GadugaduInspector::media_id_>(parent, packet, tuple,
                                                                                          conn);
  }

  // The DNS name store's callback for an answer about the relay host.
  uint32_t OnMediaHostAnswer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // First packet of a UDP flow with the relay's address.
  uint32_t OnMediaHostFlow(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A UDP flow with a client endpoint learnt from a relay flow.
  uint32_t OnEndpointFlow(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A UDP flow with a client address learnt from an endpoint flow.
  uint32_t OnMediaPeerFlow(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The handlers of events 105, 106 and 107 on every worker thread: the
  // learnt rule of the link; false when it was not added.
  bool OnMediaHostEvent(const void* payload, uint32_t size);
  bool OnEndpointEvent(const void* payload, uint32_t size);
  bool OnMediaPeerEvent(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return gadu_id_; }
  int32_t MediaId() const { return media_id_; }

 private:
  // Adds the rule of one learnt endpoint; port 0 stands for any port of a
  // real address (the relay, a client), never for any address.
  bool AddLearnt(const void* payload, uint32_t size, const InspectorCallback& callback, SyncEventId event,
                 ExpiryType type, bool any_port);

  int32_t gadu_id_ = 0;
  int32_t media_id_ = 0;
  ServiceRuleStores stores_;
  KeyValueRuleStore* dns_names_ = nullptr;
};

// Posts one UDP endpoint as a replicated event; false when nothing was
// posted (an unspecified address, or port 0 where a port is wanted).
bool PostGaduEndpoint(SyncEventId id, const IpAddr& address, uint16_t port);

bool InitGadugaduPlugin();

}  // namespace zorv
