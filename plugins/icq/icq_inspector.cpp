#include "icq_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

const char kClientKey[] = "ICQ Client Key";

KeyValueRuleStore* HeaderRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

}  // namespace

bool IcqInspector::OnInitPlugin() {
  const bool servers = DistributedSyncEvent::RegisterSyncSerialization(
      kLoginServerEvent, &EndpointsWireSize, &SerializeEndpoints, &EndpointsHostSize, &DeserializeEndpoints);
  const bool web = DistributedSyncEvent::RegisterSyncSerialization(kWebServerEvent, &AddressesSize,
                                                                   &SerializeAddresses, &AddressesSize,
                                                                   &DeserializeAddresses);
  return servers && web;
}

uint32_t IcqInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  if (conn->GetDirection() & 1) {
    if (b.End() - b.Begin() < kSignOnBytes) {
      b.Sync();
      return kMoreData;
    }
    uint8_t head[kSignOnBytes];
    if (!b.Copy(head, b.Begin(), kSignOnBytes) || !IsSignOnFrame(head)) return kNoMatch;
    return kMoreData;
  }
  if (conn->OtherBuffer().PacketCount() >= kMaxServerPackets) return kNoMatch;
  if (b.Find(b.Begin(), kClientKey, sizeof kClientKey - 1) >= b.End()) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

uint32_t IcqInspector::PushIcq(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

uint32_t IcqInspector::InspectLoginRequest(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                           lyx::intrusive_ptr<Conn>& conn) {
  PushIcq(parent, packet, tuple, conn);
  if (!conn || !parent || !(conn->flags & ConnFlags::Follow)) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1,
                      InspectorCallback::Bind<&IcqInspector::ReadLoginReply>(this), Inspector::Data);
  return kKeepFollow;
}

uint32_t IcqInspector::ReadLoginReply(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t from = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  Endpoint server;
  if (ReadLoginServer(b, from, &server) && IsLearnableEndpoint(server.address, server.port))
    PostSyncEvent(kLoginServerEvent, &server, sizeof server);
  return kDone;
}

uint32_t IcqInspector::InspectServerHeader(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                           lyx::intrusive_ptr<Conn>& conn) {
  PushIcq(parent, packet, tuple, conn);
  if (!conn || !HeaderRules()) return kDone;
  const IpAddr server = (conn->GetDirection() & 1) ? tuple.src : tuple.dst;
  if (!server.IsUnspecified()) PostSyncEvent(kWebServerEvent, &server, sizeof server);
  return kDone;
}

void IcqInspector::OnLoginServer(const void* payload, uint32_t size) {
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports || !payload) return;
  const auto* servers = static_cast<const Endpoint*>(payload);
  const InspectorCallback push = InspectorCallback::Bind<&IcqInspector::PushIcq>(this);
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i)
    AddLearntRule(ports, kTransportTcp, push, servers[i].address, servers[i].port, kLoginServerEvent, kLearntSeconds,
                  kExpirySingleUse);
}

void IcqInspector::OnWebServer(const void* payload, uint32_t size) {
  KeyValueRuleStore* headers = HeaderRules();
  if (!headers || !payload) return;
  const auto* addresses = static_cast<const IpAddr*>(payload);
  const InspectorCallback push = InspectorCallback::Bind<&IcqInspector::PushIcq>(this);
  for (uint32_t i = 0; i < size / sizeof(IpAddr); ++i) {
    if (addresses[i].IsUnspecified()) continue;
    char text[40];
    FormatServerAddress(addresses[i], text);
    headers->AddRule("Host", text, push, kPriorityDefault, kWebServerEvent, kLearntSeconds, kExpiryRenewOnUse);
  }
}

}  // namespace zorv
