#include "routing_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/inspector_callback.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint64_t kMinMessage = 19;  // marker, length, type

IpPortRuleStore* RuleStore() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

// OPEN, UPDATE, NOTIFICATION, KEEPALIVE, ROUTE-REFRESH.
bool IsMessageType(uint8_t type) { return type >= 1 && type <= 5; }

bool IsBgpMessage(const FlowBuffer& b) {
  const uint64_t p = b.LastDeliveredOffset();
  const uint64_t n = b.Available();
  if (n < kMinMessage) return false;
  // BGP-4: a 16-byte marker (not examined), the length, the type.
  if (b.GetUInt16(p + 16) == n && IsMessageType(b.At(p + 18))) return true;
  // First version: marker, length, version 1, type.
  return b.GetUInt16(p + 2) == n && IsMessageType(b.At(p + 5)) && b.At(p + 4) == 1;
}

InspectorCallback BgpCallback(RoutingInspector* self) {
  return InspectorCallback::Bind<&RoutingInspector::CheckBgp>(self);
}

}  // namespace

bool InitRoutingPlugin() {
  RegisterProtocol("BGP");
  return true;
}

void RoutingInspector::Initialize() {
  protocol_id_ = GetProtocolId("BGP");
  AddPortRule(RuleStore(), kTransportTcp, BgpCallback(this), kPort);  // without a store the plug-in sees nothing
}

void RoutingInspector::ExitThread() { RemovePortRule(RuleStore(), kTransportTcp, BgpCallback(this), kPort); }

uint32_t RoutingInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t RoutingInspector::CheckBgp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (!IsBgpMessage(conn->DirectionBuffer())) {
    conn->app_stack.ResetCurrent(protocol_id_);
    return kNoMatch;
  }
  PushProtocolUnlessTop(conn, protocol_id_);
  return kDone;
}

}  // namespace zorv
