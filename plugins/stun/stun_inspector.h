// The stun plug-in's thread instance: names STUN (RFC 5389, classic RFC
// 3489 and early TURN Allocate messages) on UDP 3478 and on any UDP port,
// hands each named flow to a StunDpi, and hosts the two STUN rule stores,
// the key rules (kModuleStun, kIfaceKeyValueRules) and the IP and port rules
// (kModuleStun, kIfaceIpPortRules), with their replicated events
// kStunKeyRulesEvent and kStunPortRulesEvent.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/stun/stun_rules.h"
#include "framework/hosted_rule_store.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"

namespace zorv {

class StunInspector : public DeclaredPlugin<StunInspector> {
 public:
  static constexpr const char* kProtocols[] = {"STUN"};
  static constexpr uint16_t kPort = 3478;
  // A message is a 20-byte header and at most 65535 bytes more, whose type
  // has the two top bits clear (every classic and early TURN type too):
  // the first call refuses any other datagram at once.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(20, 20 + 0xFFFF).FirstByteRange(0x00, 0x3F);
  // Port 3478, then any port (0).
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, kPort}, {kTransportUdp, 0}};
  // The two stores' events, whose handlers are the stores.
  static constexpr SyncEventId kClaimedEvents[] = {kStunKeyRulesEvent, kStunPortRulesEvent};

  StunInspector() = default;
  ~StunInspector() override;

  // The serializations of both stores' events.
  static bool OnInitPlugin();
  // Creates both stores and registers them for their events.
  bool OnInitThread();
  // Publishes (kModuleStun, kIfaceKeyValueRules) and (kModuleStun,
  // kIfaceIpPortRules).
  bool RegisterInterfaces();
  // Withdraws the stores and their event handlers.
  void OnUnbind();

  // The UDP rules' callback: names a STUN message and attaches a StunDpi.
  InspectFn Inspect;

  KeyValueRuleStore* key_store() const { return key_store_.get(); }
  IpPortRuleStore* port_store() const { return port_store_.get(); }
  int32_t stun_id() const { return protocol_id(); }

 private:
  lyx::intrusive_ptr<KeyValueRuleStore> key_store_;
  HostedIpPortStore port_store_{kModuleStun, kStunPortRulesEvent};
};

}  // namespace zorv
