#include "applejuice_inspector.h"

#include "framework/learnt_address.h"
#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/sync_events.h"

namespace zorv {

namespace {

using A = AppleJuiceInspector;
constexpr auto kPush = ServiceCallOf<A, &A::AppendProtocolId>;

constexpr char kHandshake[] = "ajprot\r\n";
constexpr uint64_t kHandshakeLength = sizeof kHandshake - 1;
constexpr char kXmlRoot[] = "<applejuice>";
constexpr uint64_t kXmlRootLength = sizeof kXmlRoot - 1;

}  // namespace

// The network's site under any top-level domain, and the front end's
// information request.
const ServiceRule<AppleJuiceInspector> AppleJuiceInspector::kServiceRules[] = {
    {StoreHttp, "Host", "www.applejuicenet.*", kPush},
    {StoreHttp, "GET", "/xml/information.xml?*", ServiceCall<&A::InspectGuiReply>},
    ServiceRuleEnd<AppleJuiceInspector>(),
};

bool AppleJuiceInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kCoreEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t AppleJuiceInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView p = ReadNewestPacketView(*conn);
  if (!p.Equals(0, kHandshake, kHandshakeLength)) return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

bool AppleJuiceInspector::HasXmlRoot(const FlowBuffer& b, uint64_t from, uint64_t end) {
  if (end <= from) return false;
  const uint64_t to = end - from > kRootWindow ? from + kRootWindow : end;
  const uint64_t at = b.Find(from, kXmlRoot, kXmlRootLength, to);
  return at < to && to - at >= kXmlRootLength;
}

uint32_t AppleJuiceInspector::InspectGuiReply(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                              lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if ((conn->GetDirection() & 1) == 0) return b.PacketCount() == 1 ? kMoreData : kNoMatch;
  // The parser stands at the start of the body.
  const uint64_t body = b.read_position;
  if (body >= b.End()) return kMoreData;
  if (!HasXmlRoot(b, body, b.End())) return kNoMatch;
  // The core: side 0 of the answer's tuple, its sender.
  Endpoint core;
  core.address = tuple.src;
  core.port = tuple.sport;
  if (IsLearnableEndpoint(core.address, core.port) && IsLearnableAddress(core.address))
    PostSyncEvent(kCoreEvent, &core, sizeof core);
  return PushCoreAndGui(parent, packet, tuple, conn);
}

uint32_t AppleJuiceInspector::PushCoreAndGui(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  conn->app_stack.Push(protocol_id(kNetwork), true);
  conn->app_stack.Push(protocol_id(kGui), false);
  return kDone;
}

void AppleJuiceInspector::OnCoreEvent(const void* payload, uint32_t size) {
  if (!payload || size != sizeof(Endpoint)) return;
  Endpoint core;
  murb_memcpy(&core, payload, sizeof core);
  if (!IsLearnableAddress(core.address)) return;
  AddLearntRule(PublishedIpPortRules(), kTransportTcp, InspectorCallback::Bind<&A::PushCoreAndGui>(this),
                core.address, core.port, kCoreEvent, kCoreSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
