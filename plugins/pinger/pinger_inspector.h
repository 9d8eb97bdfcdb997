// The pinger plug-in's thread instance: names the Pinger texting and
// calling application (Textfree) PINGER purely by rules: the service's web
// hosts, the client's User-Agent and Referers from the service's site over
// HTTP, its TLS server names and the User-Agent of its SIP softphone.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv {

class PingerInspector : public Inspector, public PluginImpl<PingerInspector>, public RuleCallbacks<PingerInspector> {
 public:
  void Initialize();
  void ExitThread();

  // Not a rule member.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  // PINGER, unless it is the newest entry already.
  uint32_t PushPinger(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushProtocolId(parent, packet, tuple, conn);
  }

  int32_t ProtocolId() const { return pinger_id_; }

 private:
  int32_t pinger_id_ = 0;
  ServiceRuleStores stores_;  // the third store: sip's (264, 8)
};

// HTTP, TLS and SIP rules.
extern const ServiceRule<PingerInspector> kPingerRules[];

bool InitPingerPlugin();

}  // namespace zorv
