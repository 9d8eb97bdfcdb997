// The bits plug-in: HTTP requests of the Background Intelligent Transfer
// Service (User-Agent "Microsoft BITS/...") are MSBITS.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"

namespace zorv {

class BitsInspector : public Inspector, public RuleCallbacks<BitsInspector>, public PluginImpl<BitsInspector> {
 public:
  void Initialize();
  void ExitThread();

  // The callback of the User-Agent rule: pushes MSBITS unless it is the
  // top already.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    return PushProtocolId(parent, packet, tuple, conn);
  }

  int32_t ProtocolId() const { return msbits_id_; }

 private:
  int32_t msbits_id_ = 0;
  lyx::intrusive_ptr<KeyValueRuleStore> rules_;  // the HTTP store the rule is in
};

bool InitBitsPlugin();

}  // namespace zorv
