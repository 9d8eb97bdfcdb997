// The ocsp plug-in: HTTP messages whose Content-Type is an OCSP request or
// response are OCSP.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"

namespace zorv {

class OcspInspector : public Inspector, public RuleCallbacks<OcspInspector>, public PluginImpl<OcspInspector> {
 public:
  void Initialize();
  void ExitThread();

  // Bound to no rule.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  int32_t ProtocolId() const { return ocsp_id_; }
  // The callback of both rules: pushes OCSP.
  InspectorCallback Pusher() { return InspectorCallback::Bind<&OcspInspector::PushProtocolIdAlways>(this); }

 private:
  int32_t ocsp_id_ = 0;
  lyx::intrusive_ptr<KeyValueRuleStore> rules_;  // the HTTP store the rules are in
};

bool InitOcspPlugin();

}  // namespace zorv
