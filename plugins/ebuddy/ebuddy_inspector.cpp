#include "ebuddy_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/protocol.h"
#include "zorv/rule_helpers.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;
// The third store of the rule table: the RTMP connect-command store, when
// an RTMP plug-in publishes one.
constexpr ServiceStoreId kRtmpStore{kModuleRtmp, kIfaceKeyValueRules};

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

}  // namespace

bool InitEbuddyPlugin() { return RegisterProtocol("EBUDDY") && RegisterProtocol("EBUDYXMS"); }

void EbuddyInspector::SetPortRules(bool add) {
  IpPortRuleStore* ports = PortRules();
  if (!ports) return;
  const InspectorCallback sessions = InspectorCallback::Bind<&EbuddyInspector::InspectTcp>(this);
  const InspectorCallback datagrams(static_cast<Inspector*>(this));
  if (add) {
    AddPortRule(ports, kTcp, sessions, kSessionPort);
    AddPortRule(ports, kUdp, datagrams, 0);
  } else {
    RemovePortRule(ports, kTcp, sessions, kSessionPort);
    RemovePortRule(ports, kUdp, datagrams, 0);
  }
}

void EbuddyInspector::Initialize() {
  ebuddy_id_ = GetProtocolId("EBUDDY");
  xms_id_ = GetProtocolId("EBUDYXMS");
  SetPortRules(true);
  stores_ = FetchServiceRuleStores(kRtmpStore);
  AddServiceRules(this, kEbuddyServiceRules, stores_);
}

void EbuddyInspector::ExitThread() {
  SetPortRules(false);
  RemoveServiceRules(this, kEbuddyServiceRules, StillPublished(stores_));
  stores_ = {};
  ForgetConnections();
}

bool EbuddyInspector::Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return false;
  const FlowBuffer& b = conn->DirectionBuffer();
  return IsEbuddyDatagramSize(b.End() - b.Begin());
}

void EbuddyInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<EbuddyUdpDpi> dpi(new (kLocalPool) EbuddyUdpDpi(ebuddy_id_));
  if (!dpi) {
    ThrowError(12);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(dpi.get()), kPriorityDefault));
}

uint32_t EbuddyInspector::PushEbuddy(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, ebuddy_id_);
  return kDone;
}

uint32_t EbuddyInspector::PushXms(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, xms_id_);
  return kDone;
}

}  // namespace zorv
