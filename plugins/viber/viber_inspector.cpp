#include "viber_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

constexpr uint16_t kTcpPorts[] = {5242, 4244, 0};
constexpr uint16_t kUdpPorts[] = {5243, 9785, 0};
constexpr uint64_t kFramingLength = 12;
constexpr uint16_t kFramingMark = 0xFFFC;

using V = ViberInspector;

}  // namespace

// The share site that redirects downloads, the service's domain, and the
// client's User-Agent.
const ServiceRule<ViberInspector> kViberRules[] = {
    {StoreHttp, "Host", "share.viber.com", ServiceCall<&V::WatchDownload>},
    {StoreHttp, "Host", "*.viber.com", ServiceCall<&V::PushProtocol>},
    {StoreHttp, "Host", "viber.com", ServiceCall<&V::PushProtocol>},
    {StoreHttp, "User-Agent", "Viber/*", ServiceCall<&V::PushProtocol>, kPriorityWeak},
    {StoreTls, "Host", "*.viber.com", ServiceCall<&V::PushProtocol>},
    ServiceRuleEnd<ViberInspector>(),
};

bool IsViberFraming(const FlowBuffer& b) {
  const uint64_t end = b.End();
  if (end < kFramingLength) return false;
  const uint64_t start = b.read_position <= end ? b.read_position : end;
  if (b.GetUInt16LE(0) != end - start) return false;
  return b.At(2) == 0 && b.At(3) == 0 && b.GetUInt16LE(4) == 0 && b.GetUInt16LE(6) == kFramingMark;
}

bool InitViberPlugin() {
  RegisterProtocol("VIBER");
  // The event carries a NUL-terminated text, the same on the wire.
  return DistributedSyncEvent::RegisterSyncSerialization(V::kHostEvent, &CopyEventSize, &CopyEventPayload,
                                                         &CopyEventSize, &CopyEventPayload);
}

bool ViberInspector::InitThread() {
  if (!RegisterSyncHandler(kHostEvent, this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("ViberInspector::InitThread"), "Unable to register sync event");
    return false;
  }
  return true;
}

void ViberInspector::Initialize() {
  viber_id_ = GetProtocolId("VIBER");
  framing_rules_.Bind(InspectorCallback::Bind<&V::InspectTcp>(this), kTransportTcp, kTcpPorts);
  datagram_rules_.Bind(this, kTransportUdp, kUdpPorts);
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kViberRules, stores_);
}

void ViberInspector::ExitThread() {
  // Fetched again: the ip plug-in's thread instance may have ended first.
  framing_rules_.Unbind();
  datagram_rules_.Unbind();
  RemoveServiceRules(this, kViberRules, StillPublished(stores_));
  stores_ = {};
  ForgetConnections();
  ClearSyncHandler(kHostEvent, this);
}

bool ViberInspector::Accept(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return false;
  const FlowBuffer& b = conn->DirectionBuffer();
  return ClassifyViberDatagram(b, b.read_position, tuple) != kViberNot;
}

void ViberInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<ViberUdpDpi> dpi(new (kLocalPool) ViberUdpDpi(viber_id_));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(dpi.get()), 0));
}

uint32_t ViberInspector::PushProtocol(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, viber_id_);
  return kDone;
}

uint32_t ViberInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  if (!IsViberFraming(conn->buffers[0])) return kNoMatch;
  PushProtocolAlways(conn, viber_id_);
  return kDone;
}

}  // namespace zorv
