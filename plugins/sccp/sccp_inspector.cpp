#include "sccp_inspector.h"

#include "sccp_message.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

IpPortRuleStore* MediaRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules); }

// The unread data of the packet's direction.
uint64_t UnreadStart(const FlowBuffer& b) {
  return b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
}

}  // namespace

bool SccpInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kMediaEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t SccpInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!ReadSccpHeader(b, UnreadStart(b), nullptr)) {
    conn->app_stack.ResetCurrent(protocol_id());
    return kNoMatch;
  }
  conn->app_stack.PushUnlessTop(protocol_id());
  return OnMessage(parent, packet, tuple, conn);
}

uint32_t SccpInspector::OnMessage(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const FlowBuffer& b = conn->DirectionBuffer();
  // A call manager sends several messages in one segment; the segment is
  // read when it holds whole messages only.
  const uint64_t start = UnreadStart(b);
  if (!IsSccpMessageRun(b, start)) return kDone;
  SccpHeader header;
  for (uint64_t at = start; ReadSccpMessage(b, at, &header); at += uint64_t{header.length} + 8) {
    Endpoint endpoint;
    if (ReadSccpMediaEndpoint(b, at, header, &endpoint) && IsLearnableEndpoint(endpoint.address, endpoint.port))
      PostSyncEvent(kMediaEvent, &endpoint, sizeof endpoint);
  }
  if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  const uint32_t d = conn->GetDirection() & 1;
  const InspectorCallback next = InspectorCallback::Bind<&SccpInspector::OnMessage>(this);
  parent->AddCallback(conn, d, next, Inspector::Data);
  parent->AddCallback(conn, d ^ 1, next, Inspector::Data);
  return kKeepFollow;
}

uint32_t SccpInspector::PushSccp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.PushUnlessTop(protocol_id());
  return kDone;
}

void SccpInspector::AddMediaRule(const void* payload, uint32_t size) {
  IpPortRuleStore* media = MediaRules();
  if (!media || !payload) return;
  // Only whole records: a short payload names no endpoint.
  const auto* endpoints = static_cast<const Endpoint*>(payload);
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i)
    AddLearntRule(media, endpoints[i].transport, InspectorCallback::Bind<&SccpInspector::PushSccp>(this),
                  endpoints[i].address, endpoints[i].port, kMediaEvent, kMediaSeconds, kExpirySingleUse);
}

}  // namespace zorv
