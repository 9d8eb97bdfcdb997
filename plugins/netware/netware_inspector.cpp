#include "netware_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kRequestSignature[] = "DmdT";
constexpr char kReplySignature[] = "tNcP";
constexpr uint64_t kSignatureLength = 4;

}  // namespace

void NetwareInspector::Initialize() {
  netware_id_ = GetProtocolId("NETWARE");
  port_rules_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  if (!port_rules_) {
    ZORV_LOG_WARNING(ZORV_PLACE("NetwareInspector::Initialize"), "Unable to get IP rulestore");
    return;
  }
  for (uint16_t port : kPorts) AddPortRule(port_rules_, kTransportTcp, static_cast<Inspector*>(this), port);
}

void NetwareInspector::ExitThread() {
  // The store the broker still has: ip may have ended first.
  if (port_rules_) port_rules_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  if (port_rules_)
    for (uint16_t port : kPorts) RemovePortRule(port_rules_, kTransportTcp, static_cast<Inspector*>(this), port);
  port_rules_ = nullptr;
}

uint32_t NetwareInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  const FlowBuffer& b = conn->buffers[d];
  if (d == 0 && parent && b.Compare(b.Begin(), kRequestSignature, kSignatureLength) == 0) {
    parent->RegisterCallback(conn, d ^ 1, static_cast<Inspector*>(this), Inspector::Data);
    return kKeep;
  }
  if (d == 1 && b.Compare(b.Begin(), kReplySignature, kSignatureLength) == 0) {
    conn->app_stack.PushUnlessTop(netware_id_);
    return kDone;
  }
  conn->app_stack.ResetCurrent(netware_id_);
  return kNoMatch;
}

bool InitNetwarePlugin() {
  RegisterProtocol("NETWARE");
  return true;
}

}  // namespace zorv
