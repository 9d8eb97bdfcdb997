// The sccm plug-in: the configuration-manager client's HTTP requests are
// SCCM (its CCM_POST method, its User-Agents, the /SMS_, /CCM_ and
// /CMApplicationCatalog paths), and a TCP connection that opens with the
// 38-byte control-channel handshake is SCCM with SCCMCTRL on top.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"

namespace zorv {

struct SccmHeaderRule {
  const char* key;
  const char* value;
};
// The HTTP header rules, ended by a null key.
extern const SccmHeaderRule kSccmHeaderRules[];
// The request methods the HTTP parser is taught.
extern const char* const kSccmMethods[2];

class SCCMInspector : public Inspector, public RuleCallbacks<SCCMInspector>, public PluginImpl<SCCMInspector> {
 public:
  // The whole opening message of the control channel, and where the
  // handshake text lies in it.
  static constexpr uint64_t kOpeningSize = 38;
  static constexpr uint64_t kHandshakeOffset = 6;
  static constexpr uint64_t kHandshakeLength = 29;

  void Initialize();
  void ExitThread();

  // Bound to no rule.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // The any-port TCP rule: SCCM and SCCMCTRL when the direction's buffer
  // holds exactly the opening message.
  uint32_t OnControlOpening(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t ProtocolId() const { return sccm_id_; }
  int32_t control_id() const { return sccmctrl_id_; }

 private:
  InspectorCallback Pusher() { return InspectorCallback::Bind<&SCCMInspector::PushProtocolId>(this); }
  InspectorCallback Opening() { return InspectorCallback::Bind<&SCCMInspector::OnControlOpening>(this); }

  int32_t sccm_id_ = 0;
  int32_t sccmctrl_id_ = 0;
  lyx::intrusive_ptr<KeyValueRuleStore> header_rules_;
  IpPortRuleStore* port_rules_ = nullptr;
};

bool InitSccmPlugin();

}  // namespace zorv
