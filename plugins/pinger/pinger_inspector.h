// The pinger plug-in's thread instance: names the Pinger texting and
// calling application (Textfree) PINGER purely by rules: the service's web
// hosts, the client's User-Agent and Referers from the service's site over
// HTTP, its TLS server names and the User-Agent of its SIP softphone.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"
#include "framework/module_ids.h"

namespace zorv {

class PingerInspector : public DeclaredPlugin<PingerInspector>, public RuleCallbacks<PingerInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PINGER"};
  // The third store: sip's (kModuleSip, kIfaceKeyValueRules).
  static constexpr ServiceStoreId kThirdStore{kModuleSip, kIfaceKeyValueRules};

  // Not a rule member.
  InspectFn Inspect;
  // PINGER, unless it is the newest entry already.
  InspectFn PushPinger;

  // HTTP, TLS and SIP rules.
  static const ServiceRule<PingerInspector> kServiceRules[];

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv
