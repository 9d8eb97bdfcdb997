#include "hbci_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint8_t kTransports[] = {6, 17};  // TCP, UDP
constexpr char kHeaderSegment[] = "HNHBK:1:";
constexpr uint64_t kHeaderSegmentLength = 8;
// The segment version ends with the first '+' in the 8 bytes after the
// segment name; twelve digits of message size and a '+' follow it.
constexpr uint64_t kVersionWindow = 8;
constexpr uint64_t kSizeFieldEnd = 13;
constexpr uint64_t kShortestHeader = 23;

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

}  // namespace

// The banking servers of the Volksbanken and Raiffeisenbanken
// (hbci11.fiducia.de and its siblings).
const ServiceRule<HbciInspector> kHbciRules[] = {
    {StoreTls, "Host", "*.fiducia.de", ServiceCall<&HbciInspector::PushHbci>},
    ServiceRuleEnd<HbciInspector>(),
};

bool IsHbciHeader(const FlowBuffer& b, uint64_t start) {
  const uint64_t end = b.End();
  if (start > end || end - start < kShortestHeader) return false;
  if (b.Compare(start, kHeaderSegment, kHeaderSegmentLength) != 0) return false;
  const uint64_t window = start + kHeaderSegmentLength;
  const uint64_t plus = b.Find(window, static_cast<uint8_t>('+'), window + kVersionWindow);
  if (plus >= window + kVersionWindow || plus >= end) return false;
  const uint64_t closing = plus + kSizeFieldEnd;
  return closing < end && b.At(closing) == '+';
}

void HbciInspector::Initialize() {
  hbci_id_ = GetProtocolId("HBCI");
  if (IpPortRuleStore* rules = PortRules())
    for (uint8_t transport : kTransports) AddPortRule(rules, transport, static_cast<Inspector*>(this), kPort);
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kHbciRules, stores_);
}

void HbciInspector::ExitThread() {
  if (IpPortRuleStore* rules = PortRules())
    for (uint8_t transport : kTransports) RemovePortRule(rules, transport, static_cast<Inspector*>(this), kPort);
  RemoveServiceRules(this, kHbciRules, StillPublished(stores_));
  stores_ = {};
}

uint32_t HbciInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!IsHbciHeader(b, b.Begin())) {
    conn->app_stack.ResetCurrent(hbci_id_);
    return kNoMatch;
  }
  conn->app_stack.PushUnlessTop(hbci_id_);
  return kDone;
}

bool InitHbciPlugin() {
  RegisterProtocol("HBCI");
  return true;
}

}  // namespace zorv
