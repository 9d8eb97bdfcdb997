#include "fix_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint8_t kTransports[] = {6, 17};  // TCP, UDP
constexpr char kBeginString[] = "8=FIX";
constexpr uint64_t kBeginStringLength = 5;

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

}  // namespace

void FixInspector::Initialize() {
  fix_id_ = GetProtocolId("FIX");
  if (IpPortRuleStore* rules = PortRules())
    for (uint8_t transport : kTransports) AddPortRule(rules, transport, static_cast<Inspector*>(this), 0);
}

void FixInspector::ExitThread() {
  // Fetched again: the ip plug-in's thread instance may have ended first.
  if (IpPortRuleStore* rules = PortRules())
    for (uint8_t transport : kTransports) RemovePortRule(rules, transport, static_cast<Inspector*>(this), 0);
}

uint32_t FixInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  if (b.End() - start < kBeginStringLength || b.Compare(start, kBeginString, kBeginStringLength) != 0)
    return kNoMatch;
  conn->app_stack.Push(fix_id_, true);
  return kDone;
}

bool InitFixPlugin() {
  RegisterProtocol("FIX");
  return true;
}

}  // namespace zorv
