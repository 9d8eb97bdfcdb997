#include "viber_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

constexpr uint64_t kFramingLength = 12;
constexpr uint16_t kFramingMark = 0xFFFC;

using V = ViberInspector;

}  // namespace

// The share site that redirects downloads, the service's domain, and the
// client's User-Agent.
const ServiceRule<ViberInspector> ViberInspector::kServiceRules[] = {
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

bool ViberInspector::OnInitPlugin() {
  // The event carries a NUL-terminated text, the same on the wire.
  return DistributedSyncEvent::RegisterSyncSerialization(kHostEvent, &CopyEventSize, &CopyEventPayload,
                                                         &CopyEventSize, &CopyEventPayload);
}

bool ViberInspector::Accept(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return false;
  const FlowBuffer& b = conn->DirectionBuffer();
  return ClassifyViberDatagram(b, b.read_position, tuple) != kViberNot;
}

void ViberInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<ViberUdpDpi> dpi(new (kLocalPool) ViberUdpDpi(protocol_id()));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(dpi.get()), 0));
}

uint32_t ViberInspector::PushProtocol(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t ViberInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  if (!IsViberFraming(conn->buffers[0])) return kNoMatch;
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

}  // namespace zorv
