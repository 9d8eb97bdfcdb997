// The shape of the small recognisers that name a connection from its first
// bytes: one thread instance that is the inspector of its own fixed port
// rules, one protocol name, and the two usual endings.
//
// T provides `static constexpr const char kProtocolName[]`, the rules as
// `static constexpr PortRuleRow kPortRules[]` and `Inspect`.
#pragma once

#include <cstdint>

#include "zorv/conn.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "zorv/protocol.h"

namespace zorv {

template <typename T>
class PortRecogniser : public Inspector, public PluginImpl<T> {
 public:
  // Looks the name up and adds the rules in table order.
  void Initialize() {
    protocol_id_ = GetProtocolId(T::kProtocolName);
    rules_.Bind(this, T::kPortRules);
  }
  // Removes the same rules.
  void ExitThread() { rules_.Unbind(); }

  int32_t protocol_id() const { return protocol_id_; }

  // Registers the protocol name (the plug-in's initialisation entry).
  static bool RegisterName() {
    RegisterProtocol(T::kProtocolName);
    return true;
  }

 protected:
  // Accept: the name is pushed and made current unless the list already
  // ends with it.
  uint32_t Accept(Conn& conn) {
    conn.app_stack.PushUnlessTop(protocol_id_);
    return kDone;
  }
  // Reject: the name, when current, gives way to the last entry's.
  uint32_t Refuse(Conn& conn) {
    conn.app_stack.ResetCurrent(protocol_id_);
    return kNoMatch;
  }

  int32_t protocol_id_ = 0;

 private:
  PortRuleBinding rules_;
};

}  // namespace zorv
