#include "ebuddy_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

constexpr uint16_t kSessionPorts[] = {EbuddyInspector::kSessionPort};
constexpr uint16_t kAnyPort[] = {0};
// The third store of the rule table: the RTMP connect-command store, when
// an RTMP plug-in publishes one.
constexpr ServiceStoreId kRtmpStore{kModuleRtmp, kIfaceKeyValueRules};

}  // namespace

bool InitEbuddyPlugin() { return RegisterProtocol("EBUDDY") && RegisterProtocol("EBUDYXMS"); }

void EbuddyInspector::Initialize() {
  ebuddy_id_ = GetProtocolId("EBUDDY");
  xms_id_ = GetProtocolId("EBUDYXMS");
  session_rules_.Bind(InspectorCallback::Bind<&EbuddyInspector::InspectTcp>(this), kTransportTcp, kSessionPorts);
  datagram_rules_.Bind(static_cast<Inspector*>(this), kTransportUdp, kAnyPort);
  stores_ = FetchServiceRuleStores(kRtmpStore);
  AddServiceRules(this, kEbuddyServiceRules, stores_);
}

void EbuddyInspector::ExitThread() {
  session_rules_.Unbind();
  datagram_rules_.Unbind();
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
    ThrowError(kErrorNoMemory);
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
