// The icall plug-in's thread instance: names the iCall calling application
// ICALL purely by rules: the service's web hosts and the client's
// User-Agent over HTTP, its TLS server names, the "to" domain of its XMPP
// streams and the User-Agents of the client and of the service's SIP
// equipment.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv {

class IcallInspector : public Inspector, public PluginImpl<IcallInspector>, public RuleCallbacks<IcallInspector> {
 public:
  void Initialize();
  void ExitThread();

  // Not a rule member.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  // ICALL, unless it is the newest entry already.
  uint32_t PushIcall(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushProtocolId(parent, packet, tuple, conn);
  }

  int32_t ProtocolId() const { return icall_id_; }

 private:
  int32_t icall_id_ = 0;
  ServiceRuleStores web_and_xmpp_;  // the third store: xmpp's (268, 8)
  ServiceRuleStores sip_;           // the third store: sip's (264, 8)
};

// HTTP, TLS and XMPP rules; SIP rules.
extern const ServiceRule<IcallInspector> kIcallRules[];
extern const ServiceRule<IcallInspector> kIcallSipRules[];

bool InitIcallPlugin();

}  // namespace zorv
