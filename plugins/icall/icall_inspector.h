// The icall plug-in's thread instance: names the iCall calling application
// ICALL purely by rules: the service's web hosts and the client's
// User-Agent over HTTP, its TLS server names, the "to" domain of its XMPP
// streams and the User-Agents of the client and of the service's SIP
// equipment.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "zorv/app_pusher.h"

namespace zorv {

class IcallInspector : public DeclaredPlugin<IcallInspector>, public RuleCallbacks<IcallInspector> {
 public:
  static constexpr const char* kProtocols[] = {"ICALL"};
  // HTTP, TLS and XMPP rules; the third store is xmpp's (kModuleXmpp,
  // kIfaceKeyValueRules).
  static constexpr ServiceStoreId kThirdStore{kModuleXmpp, kIfaceKeyValueRules};
  static const ServiceRule<IcallInspector> kServiceRules[];
  // SIP rules, in sip's store (kModuleSip, kIfaceKeyValueRules).
  static constexpr ServiceStoreId kSipStore{kModuleSip, kIfaceKeyValueRules};
  static const ServiceRule<IcallInspector> kSipRules[];

  // The SIP rules, after the others.
  void OnBind();
  void OnUnbind();

  // Not a rule member.
  InspectFn Inspect;
  // ICALL, unless it is the newest entry already.
  InspectFn PushIcall;

  int32_t ProtocolId() const { return protocol_id(); }

 private:
  ServiceRuleStores sip_;
};

}  // namespace zorv
