// The stun plug-in's thread instance: names STUN (RFC 5389, classic RFC
// 3489 and early TURN Allocate messages) on UDP 3478 and on any UDP port,
// hands each named flow to a StunDpi, and hosts the two STUN rule stores
// (263, 8) and (263, 5) with their replicated events 73 and 72.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"

namespace zorv {

class StunInspector : public Inspector, public PluginImpl<StunInspector> {
 public:
  static constexpr uint16_t kPort = 3478;

  StunInspector() = default;
  ~StunInspector() override;

  // Creates both stores and registers them for their events.
  bool InitThread();
  // Publishes (263, 8) and (263, 5).
  bool RegisterInterfaces();
  // The protocol identifier and the two UDP rules.
  void Initialize();
  // Removes the rules, withdraws the stores and their event handlers.
  void ExitThread();

  // The UDP rules' callback: names a STUN message and attaches a StunDpi.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  KeyValueRuleStore* key_store() const { return key_store_.get(); }
  IpPortRuleStore* port_store() const { return port_store_.get(); }
  int32_t stun_id() const { return stun_id_; }

 private:
  lyx::intrusive_ptr<KeyValueRuleStore> key_store_;
  lyx::intrusive_ptr<IpPortRuleStore> port_store_;
  int32_t stun_id_ = 0;
};

bool InitStunPlugin();

}  // namespace zorv
