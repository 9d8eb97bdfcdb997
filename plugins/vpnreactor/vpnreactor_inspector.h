// The vpnreactor plug-in's thread instance: names the VPN Reactor service
// VPNRECTR by its site's HTTP and TLS names, and learns its VPN servers
// from DNS answers for their names: every address of such an answer
// becomes, on every worker thread (kVpnreactorServerEvent), TCP and UDP
// rules of any port on the ip plug-in's store and a GRE host registration,
// so that the PPTP tunnel to it is named too (docs/vpn-services.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/log.h"
#include "zorv/app_pusher.h"

namespace zorv {

inline constexpr SyncEventId kVpnreactorServerEvent{103};

class VpnreactorInspector : public DeclaredPlugin<VpnreactorInspector>,
                            public RuleCallbacks<VpnreactorInspector> {
 public:
  static constexpr const char* kProtocols[] = {"VPNRECTR"};
  // A learnt server's rules live this long after their last use.
  static constexpr uint32_t kServerSeconds = 300;

  static bool OnInitPlugin();

  // Not a rule member.
  InspectFn Inspect;
  // DNS name rule member: all the answer's learnable addresses are posted; the
  // DNS flow itself is not named (kNoMatch).
  InspectFn OnDnsAnswer;
  // kVpnreactorServerEvent on every worker thread: 16 bytes per address,
  // every whole one of the payload.
  void OnServerEvent(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("VpnreactorInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Vpnreactor sync event";
  static constexpr EventRow<VpnreactorInspector> kEvents[] = {
      {kVpnreactorServerEvent, EventCall<&VpnreactorInspector::OnServerEvent>},
  };
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static const ServiceRule<VpnreactorInspector> kServiceRules[];
};

}  // namespace zorv
