#include "msn_inspector.h"

#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint32_t kDirectPayload = 20;
// A 32-bit little-endian 4, "foo" and a zero byte.
constexpr uint8_t kGreeting[] = {0x04, 0x00, 0x00, 0x00, 0x66, 0x6F, 0x6F, 0x00};

}  // namespace

bool MSMessengerInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kCandidateEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t MSMessengerInspector::Refuse(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

uint32_t MSMessengerInspector::InspectFirstCommand(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                   lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t at = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  MsnCommandLine line;
  bool payload = false;
  if (!IsCommandLike(b, at) || !ParseCommandLine(b, at, &line) || !FindCommand(b, line.word, &payload))
    return Refuse(conn);
  conn->app_stack.Push(protocol_id(), true);
  if (parent)
    parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback(static_cast<Inspector*>(this)),
                        Inspector::Data);
  return Inspect(parent, packet, tuple, conn);
}

uint32_t MSMessengerInspector::InspectDirectPort(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                 lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (packet.Remaining() != kDirectPayload) return Refuse(conn);
  return AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t MSMessengerInspector::InspectAnyPort(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                              lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t at = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  if (b.Compare(at, kGreeting, sizeof kGreeting) != 0) return Refuse(conn);
  return AppendProtocolId(parent, packet, tuple, conn);
}

void MSMessengerInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload) return;
  const auto* candidates = static_cast<const Endpoint*>(payload);
  const InspectorCallback push = InspectorCallback::Bind<&MSMessengerInspector::AppendProtocolId>(this);
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i) {
    const Endpoint& c = candidates[i];
    if (c.transport != kTransportTcp && c.transport != kTransportUdp) continue;
    AddLearntRule(rules, c.transport, push, c.address, c.port, kCandidateEvent, kCandidateSeconds,
                  kExpiryRenewOnUse);
  }
}

}  // namespace zorv
