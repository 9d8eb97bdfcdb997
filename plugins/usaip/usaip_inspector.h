// The usaip plug-in's thread instance: names the USAIP VPN service USAIP
// by its site's HTTP and TLS names, and learns its servers from DNS
// answers under its domain: the answer's first address becomes, on every
// worker thread (kUsaipServerEvent), a GRE host registration, so that the
// PPTP tunnel to it is named (docs/vpn-services.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/log.h"
#include "zorv/app_pusher.h"

namespace zorv {

inline constexpr SyncEventId kUsaipServerEvent{109};

class UsaipInspector : public DeclaredPlugin<UsaipInspector>, public RuleCallbacks<UsaipInspector> {
 public:
  static constexpr const char* kProtocols[] = {"USAIP"};

  static bool OnInitPlugin();

  // Not a rule member.
  InspectFn Inspect;
  // DNS name rule member: the answer's first address is posted; the DNS
  // flow itself is not named (kNoMatch).
  InspectFn OnDnsAnswer;
  // kUsaipServerEvent on every worker thread: one 16-byte address.
  void OnServerEvent(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("UsaipInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register USAIP sync event";
  static constexpr EventRow<UsaipInspector> kEvents[] = {
      {kUsaipServerEvent, EventCall<&UsaipInspector::OnServerEvent>},
  };
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static const ServiceRule<UsaipInspector> kServiceRules[];
};

}  // namespace zorv
