#include "notes_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint64_t kLengthField = 2;

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

}  // namespace

void LotusNotesInspector::Initialize() {
  notes_id_ = GetProtocolId("NOTES");
  if (IpPortRuleStore* rules = PortRules())
    for (uint16_t port : kPorts) AddPortRule(rules, kTransportTcp, static_cast<Inspector*>(this), port);
}

void LotusNotesInspector::ExitThread() {
  if (IpPortRuleStore* rules = PortRules())
    for (uint16_t port : kPorts) RemovePortRule(rules, kTransportTcp, static_cast<Inspector*>(this), port);
}

uint32_t LotusNotesInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  // The length is read at the first buffered byte, the start of the
  // stream on a connection's first data.
  const uint64_t start = b.Begin();
  const uint64_t available = b.End() - start;
  if (available < kLengthField || b.GetUInt16LE(start) + kLengthField != available) return kNoMatch;
  conn->app_stack.Push(notes_id_, true);
  return kDone;
}

bool InitNotesPlugin() {
  RegisterProtocol("NOTES");
  return true;
}

}  // namespace zorv
