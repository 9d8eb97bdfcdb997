// The gadugadu plug-in's thread instance: names the Gadu-Gadu messenger's
// web and TLS traffic by host and User-Agent rules (GADUGADU), and follows
// its media (GADUMDIA on top of GADUGADU) through a chain of learnt rules
// that starts from the DNS answer for the media relay host:
//
//   DNS answer for the relay -> kGaduMediaHostsEvent: its address, any UDP port
//   first UDP packet there   -> kGaduEndpointsEvent: the client's address, port
//   68- or 228-byte datagram -> kGaduMediaPeersEvent: the client, any UDP port
//   short 0x60 exchange      -> named at the peer's 276-byte answer
//
// Every link is replicated to all worker threads and lives 30 seconds.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "zorv/app_pusher.h"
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

class GadugaduInspector : public DeclaredPlugin<GadugaduInspector>, public RuleCallbacks<GadugaduInspector> {
 public:
  static constexpr SyncEventId kMediaHostEvent = kGaduMediaHostsEvent;
  static constexpr SyncEventId kEndpointEvent = kGaduEndpointsEvent;
  static constexpr SyncEventId kMediaPeerEvent = kGaduMediaPeersEvent;
  static constexpr uint32_t kLearntSeconds = 30;

  static constexpr const char* kProtocols[] = {"GADUGADU", "GADUMDIA"};
  enum : uint32_t { kGadu, kMedia };

  GadugaduInspector() = default;
  ~GadugaduInspector() override = default;

  // The serializations of the three events.
  static bool OnInitPlugin();

  InspectFn Inspect;

  // The rule callback of the web and TLS rules: GADUGADU unless on top.
  InspectFn PushService;
  // GADUGADU made current, GADUMDIA appended.
  InspectFn PushMedia;

  // The DNS name store's callback for an answer about the relay host.
  InspectFn OnMediaHostAnswer;
  // First packet of a UDP flow with the relay's address.
  InspectFn OnMediaHostFlow;
  // A UDP flow with a client endpoint learnt from a relay flow.
  InspectFn OnEndpointFlow;
  // A UDP flow with a client address learnt from an endpoint flow.
  InspectFn OnMediaPeerFlow;

  // The handlers of kGaduMediaHostsEvent, kGaduEndpointsEvent and
  // kGaduMediaPeersEvent on every worker thread: the learnt rule of the
  // link; false when it was not added.
  bool OnMediaHostEvent(const void* payload, uint32_t size);
  bool OnEndpointEvent(const void* payload, uint32_t size);
  bool OnMediaPeerEvent(const void* payload, uint32_t size);

  // The web and TLS rules, then the relay host's rule in the DNS name
  // store (kModuleDns, kIfaceKeyValueRules).
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static const ServiceRule<GadugaduInspector> kServiceRules[];

  // An event row's handler: the member's answer is not wanted there.
  template <bool (GadugaduInspector::*M)(const void*, uint32_t)>
  static void Handle(void* context, const void* payload, uint32_t size) {
    (static_cast<GadugaduInspector*>(context)->*M)(payload, size);
  }
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("GadugaduInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register gadugadu sync event";
  static constexpr EventRow<GadugaduInspector> kEvents[] = {
      {kEndpointEvent, &Handle<&GadugaduInspector::OnEndpointEvent>},
      {kMediaHostEvent, &Handle<&GadugaduInspector::OnMediaHostEvent>},
      {kMediaPeerEvent, &Handle<&GadugaduInspector::OnMediaPeerEvent>},
  };

  int32_t ProtocolId() const { return protocol_id(kGadu); }
  int32_t MediaId() const { return protocol_id(kMedia); }

 private:
  // Adds the rule of one learnt endpoint; port 0 stands for any port of a
  // real address (the relay, a client), never for any address.
  bool AddLearnt(const void* payload, uint32_t size, const InspectorCallback& callback, SyncEventId event,
                 ExpiryType type, bool any_port);
};

// Posts one UDP endpoint as a replicated event; false when nothing was
// posted (an unspecified address, or port 0 where a port is wanted).
bool PostGaduEndpoint(SyncEventId id, const IpAddr& address, uint16_t port);

}  // namespace zorv
