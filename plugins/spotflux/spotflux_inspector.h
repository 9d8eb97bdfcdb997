// The spotflux plug-in's thread instance: names the Spotflux VPN service
// SPOTFLUX by its web and TLS names, and learns its servers from DNS
// answers: a tunnel server's address becomes, on every worker thread
// (kSpotfluxTunnelServerEvent), TCP and UDP rules of openvpn's hosted
// store, which name an OpenVPN session with it; an IPsec server's
// (kSpotfluxIpsecServerEvent) UDP rules on the IKE ports of the ip
// plug-in's store (docs/spotflux.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "spotflux_ids.h"
#include "zorv/app_pusher.h"

namespace zorv {

// A learnt server's rules live this long after their last use.
inline constexpr uint32_t kSpotfluxServerSeconds = 180;
inline constexpr uint16_t kIkePort = 500;
inline constexpr uint16_t kIkeNatPort = 4500;

class SpotfluxInspector : public DeclaredPlugin<SpotfluxInspector>, public RuleCallbacks<SpotfluxInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SPOTFLUX"};

  static bool OnInitPlugin();

  // Not a rule member.
  InspectFn Inspect;
  // DNS name rule members: the answer's first address is posted; the DNS
  // flow itself is not named (kNoMatch).
  InspectFn PostTunnelServer;
  InspectFn PostIpsecServer;

  // The events' handlers: one address each.
  void AddServerRules(const void* payload, uint32_t size);
  void AddIpsecRules(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("SpotfluxInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Spotflux sync event";
  static constexpr EventRow<SpotfluxInspector> kEvents[] = {
      {kSpotfluxTunnelServerEvent, EventCall<&SpotfluxInspector::AddServerRules>},
      {kSpotfluxIpsecServerEvent, EventCall<&SpotfluxInspector::AddIpsecRules>},
  };

  // SPOTFLUX pushed and made current, whatever the newest entry.
  static constexpr auto kPushSpotflux = ServiceCallOf<SpotfluxInspector, &SpotfluxInspector::AppendProtocolId>;
  // The service's own domain on HTTP (and its sub-domains) and TLS.
  static constexpr ServiceRule<SpotfluxInspector> kServiceRules[] = {
      {StoreHttp | AlsoSubdomains, "Host", "spotflux.com", kPushSpotflux},
      {StoreTls, "Host", "*.spotflux.com", kPushSpotflux},
      ServiceRuleEnd<SpotfluxInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv
