#include "icq_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

constexpr uint16_t kIcqPort = 5190;
const char kClientKey[] = "ICQ Client Key";

using I = IcqInspector;

// The service's domains icq.com, icq.net and icq.im; its API host; the web
// client's pages; the OSCAR session host of the portal domain aol.com,
// whose reply names the messaging server; and web servers that announce
// themselves as "AIM/".  TLS names are given in both cases.
const ServiceRule<I> kIcqRules[] = {
    {StoreHttp, "Host", "*.icq.com", ServiceCall<&I::PushIcq>},
    {StoreHttp, "Host", "*.icq.net", ServiceCall<&I::PushIcq>},
    {StoreHttp, "Host", "*.icq.im", ServiceCall<&I::PushIcq>},
    {StoreHttp, "Host", "api.icq.net*", ServiceCall<&I::PushIcq>},
    {StoreHttp, "Referer", "http://www.icq.com/webicq/*", ServiceCall<&I::PushIcq>},
    {StoreHttp, "Host", "api.oscar.aol.com*", ServiceCall<&I::InspectLoginRequest>},
    {StoreHttp, "Server", "AIM/*", ServiceCall<&I::InspectServerHeader>},
    {StoreTls, "Host", "*.icq.com", ServiceCall<&I::PushIcq>},
    {StoreTls, "Host", "*.ICQ.COM", ServiceCall<&I::PushIcq>},
    {StoreTls, "Host", "*.icq.net", ServiceCall<&I::PushIcq>},
    {StoreTls, "Host", "*.ICQ.NET", ServiceCall<&I::PushIcq>},
    ServiceRuleEnd<I>(),
};

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }
KeyValueRuleStore* HeaderRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

}  // namespace

bool InitIcqPlugin() {
  RegisterProtocol("ICQ");
  const bool servers = DistributedSyncEvent::RegisterSyncSerialization(
      IcqInspector::kLoginServerEvent, &EndpointsWireSize, &SerializeEndpoints, &EndpointsHostSize,
      &DeserializeEndpoints);
  const bool web = DistributedSyncEvent::RegisterSyncSerialization(
      IcqInspector::kWebServerEvent, &AddressesSize, &SerializeAddresses, &AddressesSize, &DeserializeAddresses);
  return servers && web;
}

bool IcqInspector::InitThread() {
  if (!RegisterSyncHandler(kLoginServerEvent, this,
                           [](void* self, const void* payload, uint32_t size) {
                             static_cast<IcqInspector*>(self)->OnLoginServer(payload, size);
                           }) ||
      !RegisterSyncHandler(kWebServerEvent, this, [](void* self, const void* payload, uint32_t size) {
        static_cast<IcqInspector*>(self)->OnWebServer(payload, size);
      })) {
    ZORV_LOG_WARNING(ZORV_PLACE("IcqInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  return true;
}

void IcqInspector::Initialize() {
  icq_id_ = GetProtocolId("ICQ");
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kIcqRules, stores_);
  if (IpPortRuleStore* ports = PortRules()) {
    AddPortRule(ports, kTransportTcp, InspectorCallback(static_cast<Inspector*>(this)), kIcqPort);
    AddPortRule(ports, kTransportTcp, InspectorCallback(static_cast<Inspector*>(this)), 0);
  }
}

void IcqInspector::ExitThread() {
  RemoveServiceRules(this, kIcqRules, StillPublished(stores_));
  stores_ = {};
  if (IpPortRuleStore* ports = PortRules()) {
    RemovePortRule(ports, kTransportTcp, InspectorCallback(static_cast<Inspector*>(this)), kIcqPort);
    RemovePortRule(ports, kTransportTcp, InspectorCallback(static_cast<Inspector*>(this)), 0);
  }
  ClearSyncHandler(kLoginServerEvent, this);
  ClearSyncHandler(kWebServerEvent, this);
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
  conn->app_stack.Push(icq_id_, true);
  return kDone;
}

uint32_t IcqInspector::PushIcq(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(icq_id_, true);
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
  IpPortRuleStore* ports = PortRules();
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
