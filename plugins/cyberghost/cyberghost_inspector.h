// The cyberghost plug-in's thread instance: names the CyberGhost VPN
// service CYBGHOST by its site's HTTP and TLS names and by its servers'
// certificates (named "Server", issued by CyberGhost), and learns its L2TP
// and PPTP servers from DNS answers: a learnt server becomes, on every
// worker thread (kCyberghostServerEvent), a UDP rule of any port (L2TP) or
// a TCP rule of port 1723 (PPTP) on the ip plug-in's store
// (docs/vpn-services.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/log.h"
#include "zorv/app_pusher.h"

namespace zorv {

inline constexpr SyncEventId kCyberghostServerEvent{101};

class CyberghostInspector : public DeclaredPlugin<CyberghostInspector>,
                            public RuleCallbacks<CyberghostInspector> {
 public:
  static constexpr const char* kProtocols[] = {"CYBGHOST"};
  // A learnt server's rule lives this long after its last use.
  static constexpr uint32_t kServerSeconds = 60;
  static constexpr uint16_t kPptpPort = 1723;

  static bool OnInitPlugin();

  // The TLS name rule "Server": kDone with CYBGHOST when the certificate's
  // issuer common name holds "CyberGhost" (that letter case), kNoMatch
  // otherwise.
  InspectFn Inspect;
  // DNS name rule members: the answer's first address is posted as an
  // L2TP or a PPTP server; the DNS flow itself is not named (kNoMatch).
  InspectFn OnL2tpAnswer;
  InspectFn OnPptpAnswer;
  // kCyberghostServerEvent on every worker thread: one endpoint.
  void OnServerEvent(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("CyberghostInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Cyberghost sync event";
  static constexpr EventRow<CyberghostInspector> kEvents[] = {
      {kCyberghostServerEvent, EventCall<&CyberghostInspector::OnServerEvent>},
  };
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static const ServiceRule<CyberghostInspector> kServiceRules[];
};

}  // namespace zorv
