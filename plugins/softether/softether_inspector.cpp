#include "softether_inspector.h"

#include "framework/dns/dns_parent.h"
#include "framework/icmp_interfaces.h"
#include "framework/learnt_address.h"
#include "framework/learnt_host.h"
#include "framework/module_ids.h"
#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "framework/tls/register_tls_event.h"
#include "zorv/broker.h"
#include "zorv/flow_string.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/interfaces.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace {

using S = SoftetherInspector;
constexpr auto kPush = ServiceCallOf<S, &S::PushProtocolId>;

// The client's one-byte keep-alive that precedes the server's answer.
constexpr uint8_t kKeepAliveByte = 'B';
constexpr char kIpPrefix[] = "IP=";
constexpr char kPortPrefix[] = "PORT=";
constexpr uint64_t kIpPrefixLength = sizeof kIpPrefix - 1;
constexpr uint64_t kPortPrefixLength = sizeof kPortPrefix - 1;
// "IP=" and ",PORT=" with at least one character between.
constexpr uint64_t kMinIpReply = 9;
// Packets of the client's direction before the answer may come.
constexpr uint64_t kMaxRequestPackets = 2;
constexpr uint64_t kIpAddrSize = sizeof(IpAddr);

// The tunnel's DNS query: a one-label name, type DNSKEY, class IN, and an
// EDNS record asking for DNSSEC records with a 4096-byte payload.
constexpr uint8_t kTunnelHead[] = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08};
constexpr uint8_t kTunnelTail[] = {0x00, 0x00, 0x30, 0x00, 0x01, 0x00, 0x00, 0x29, 0x10, 0x00, 0x00, 0x00, 0x80, 0x00};
constexpr uint64_t kTunnelHeadAt = 2;
constexpr uint64_t kTunnelLabel = 8;
constexpr uint64_t kTunnelTailAt = kTunnelHeadAt + sizeof kTunnelHead + kTunnelLabel;
constexpr uint64_t kTunnelQuerySize = kTunnelTailAt + sizeof kTunnelTail;
static_assert(kTunnelQuerySize == 35, "the tunnel query is 35 bytes at least");

// The side that opened the connection.
struct ClientEndpoint {
  IpAddr address;
  uint16_t port = 0;
};
ClientEndpoint ClientOf(const Tuple& tuple, uint32_t direction) {
  if (direction == 0) return {tuple.src, tuple.sport};
  return {tuple.dst, tuple.dport};
}

// Posts one UDP endpoint under `id` when it may become a rule.
void PostUdpEndpoint(SyncEventId id, const IpAddr& address, uint16_t port) {
  if (!IsLearnableEndpoint(address, port) || !IsLearnableAddress(address)) return;
  Endpoint endpoint;
  endpoint.address = address;
  endpoint.port = port;
  endpoint.transport = kTransportUdp;
  PostSyncEvent(id, &endpoint, sizeof endpoint);
}

// The client's next port: where the VPN's data channel follows.  Port
// 65535 has none (it would wrap to "any port").
void PostClientNextPort(const Tuple& tuple, uint32_t direction) {
  const ClientEndpoint client = ClientOf(tuple, direction);
  PostUdpEndpoint(kSoftetherClientEvent, client.address, static_cast<uint16_t>(client.port + 1));
}

// One UDP endpoint of a handler's payload: exactly one record, a unicast
// address, a port, UDP.
bool ReadUdpEndpoint(const void* payload, uint32_t size, Endpoint& out) {
  if (!payload || size != sizeof out) return false;
  murb_memcpy(&out, payload, sizeof out);
  return out.transport == kTransportUdp && IsLearnableEndpoint(out.address, out.port) &&
         IsLearnableAddress(out.address);
}

IpPortRuleStore* Ports() { return PublishedIpPortRules(); }
tls::IRegisterTlsEvent* TlsRules() { return InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules); }
IRegisterIcmpEvent2* IcmpServers() {
  return InterfaceBroker::Get<IRegisterIcmpEvent2>(IRegisterIcmpEvent2::kModule, IRegisterIcmpEvent2::kInterface);
}

}  // namespace

// The service's sites and the domains under which its servers are named.
const ServiceRule<S> S::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "softether.org", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "softether.com", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "softether.net", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "softether.jp", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "softether.co.jp", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "softether-download.com", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "softether-network.net", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "vpngate.net", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "vpngate.jp", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "vpnazure.net", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "packetix.net", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "utvpn.tsukuba.ac.jp", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "uxcom.jp", kPush},
    // TLS: the project's site, the dynamic-DNS and relay domains of its
    // servers, VPN Gate's site and its volunteers' servers.
    {StoreTls, "Host", "*.softether.org", kPush},
    {StoreTls, "Host", "*.softether.net", kPush},
    {StoreTls, "Host", "*.softether-network.net", kPush},
    {StoreTls, "Host", "*.vpngate.net", kPush},
    {StoreTls, "Host", "*.vpnazure.net", kPush},
    {StoreTls, "Host", "*.sedns.cn", kPush},
    {StoreTls, "Host", "*.opengw.net", kPush},
    // DNS: the dynamic-DNS names of VPN servers (worldwide and in China),
    // VPN Azure's relay names, and the NAT-traversal servers.
    {StoreThird, kDnsNameKey, "*.softether.net", ServiceCall<&S::OnDnsAnswer>},
    {StoreThird, kDnsNameKey, "*.vpnazure.net", ServiceCall<&S::OnDnsAnswer>},
    {StoreThird, kDnsNameKey, "*.sedns.cn", ServiceCall<&S::OnDnsAnswer>},
    {StoreThird, kDnsNameKey, "*.nat-traversal.softether-network.net", ServiceCall<&S::OnDnsAnswer>},
    {StoreThird, kDnsNameKey, "*.servers.nat-traversal.uxcom.jp", ServiceCall<&S::OnDnsAnswer>},
    ServiceRuleEnd<S>(),
};

bool S::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kSoftetherResultEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(kSoftetherClientEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(kSoftetherServerEvent, &ServerEventSize,
                                                         &SerializeServerEvent, &ServerEventSize,
                                                         &DeserializeServerEvent);
}

uint32_t S::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.direction == 0 && v.mine <= kMaxRequestPackets && v.theirs == 0)
    return InspectRequest(parent, packet, tuple, conn);
  return InspectIpReply(parent, packet, tuple, conn);
}

uint32_t S::InspectRequest(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size == 1 && v.At(0) == kKeepAliveByte) return kMoreData;
  PackResult pack;
  if (!ReadPack(v, pack)) return kNoMatch;
  PushProtocolId(parent, packet, tuple, conn);
  PostServer(pack.dest_ip, v.data, pack.target_hostname);
  if ((conn->flags & ConnFlags::Follow) == 0 || !parent) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback::Bind<&S::InspectPackReply>(this),
                      Inspector::Data);
  return kKeepFollow;
}

uint32_t S::InspectIpReply(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  const PacketView v = ReadNewestPacketView(*conn);
  // Only the server's first answer, after at most two client datagrams.
  if (v.direction != 1 || v.mine != 1 || v.theirs > kMaxRequestPackets || v.size < kMinIpReply) return kNoMatch;
  if (!v.Equals(0, kIpPrefix, kIpPrefixLength)) return kNoMatch;
  const uint64_t end = v.start + v.size;
  const uint64_t comma = v.data->Find(v.start, static_cast<uint8_t>(','), end);
  if (comma >= end || comma + 1 >= end) return kNoMatch;
  if (!v.Equals(comma + 1 - v.start, kPortPrefix, kPortPrefixLength)) return kNoMatch;
  // The values are not read: the client is the connection's opener.
  const ClientEndpoint client = ClientOf(tuple, v.direction);
  PostUdpEndpoint(kSoftetherClientEvent, client.address, client.port);
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t S::InspectPackReply(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.direction != 1) return kDone;
  PackResult pack;
  if (!ReadPack(v, pack)) return kDone;
  PostUdpEndpoint(kSoftetherResultEvent, pack.result_ip, pack.result_port);
  return kDone;
}

uint32_t S::OnDnsAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns || dns->Addresses().empty()) return kNoMatch;
  PostServer(dns->Addresses()[0], nullptr, PackWindow());
  return kNoMatch;
}

bool S::PostServer(const IpAddr& address, const FlowBuffer* data, const PackWindow& name) {
  // A request that names no server, or the unspecified, a group or the
  // broadcast address, would make rules for every host.
  if (!IsLearnableAddress(address)) return false;
  lyx::string payload(reinterpret_cast<const char*>(&address), kIpAddrSize);
  if (payload.size() != kIpAddrSize) return false;
  // The name goes along unless it holds a '*', so that no pattern
  // character reaches the TLS rules.
  if (data && name.length > 0) {
    const lyx::string text = FlowString(const_cast<FlowBuffer*>(data), name.offset, name.length).ToString();
    if (text.size() == name.length && IsLearnableHostName(text.c_str(), text.size()) &&
        !(payload.append(text.c_str(), text.size()) && payload.append("", 1)))
      return false;
  }
  return PostSyncEvent(kSoftetherServerEvent, payload.c_str(), static_cast<uint32_t>(payload.size()));
}

void S::OnResultEvent(const void* payload, uint32_t size) {
  Endpoint endpoint;
  if (!ReadUdpEndpoint(payload, size, endpoint)) return;
  AddLearntRule(Ports(), kTransportUdp, InspectorCallback::Bind<&S::InspectEntropy>(this), endpoint.address,
                endpoint.port, kSoftetherResultEvent, kLearntSeconds, kExpiryRenewOnUse);
}

void S::OnEndpointEvent(const void* payload, uint32_t size) {
  Endpoint endpoint;
  if (!ReadUdpEndpoint(payload, size, endpoint)) return;
  AddLearntRule(Ports(), kTransportUdp, InspectorCallback::Bind<&S::PushProtocolId>(this), endpoint.address,
                endpoint.port, kSoftetherClientEvent, kLearntSeconds, kExpiryRenewOnUse);
}

void S::OnServerEvent(const void* payload, uint32_t size) {
  if (!payload || size < kIpAddrSize) return;
  IpAddr server;
  murb_memcpy(&server, payload, kIpAddrSize);
  if (!IsLearnableAddress(server)) return;
  // After the address: nothing, or a host name without '*' and its NUL,
  // which ends the payload.
  const char* name = static_cast<const char*>(payload) + kIpAddrSize;
  const uint32_t rest = size - static_cast<uint32_t>(kIpAddrSize);
  const uint64_t name_length = ReadLearntHostName(name, rest);
  if (rest > 0 && name_length + 1 != rest) return;

  if (IpPortRuleStore* ports = Ports()) {
    const InspectorCallback push = InspectorCallback::Bind<&S::PushProtocolId>(this);
    AddLearntRule(ports, kTransportUdp, push, server, kIkePort, kSoftetherServerEvent, kLearntSeconds,
                  kExpiryRenewOnUse);
    AddLearntRule(ports, kTransportUdp, push, server, kIkeNatPort, kSoftetherServerEvent, kLearntSeconds,
                  kExpiryRenewOnUse);
    AddLearntRule(ports, kTransportUdp, InspectorCallback::Bind<&S::InspectDnsTunnel>(this), server, kDnsPort,
                  kSoftetherServerEvent, kLearntSeconds, kExpiryRenewOnUse);
  }
  if (IRegisterIcmpEvent2* icmp = IcmpServers()) {
    const int32_t id = protocol_id();
    icmp->RegisterServer(server, id);
  }
  if (name_length > 0) LearnTlsName(name, name_length);
}

void S::LearnTlsName(const char* name, uint64_t length) {
  tls::IRegisterTlsEvent* tls = TlsRules();
  if (!tls) return;
  // The name exactly as the exchange gave it; one rule per name, without
  // lifetime.
  const lyx::string host(name, length);
  if (host.size() != length) return;
  const InspectorCallback push = InspectorCallback::Bind<&S::PushProtocolId>(this);
  bool added = false;
  if (!learnt_names_.Learn(host, 0, &added, [&](const lyx::string& old, uint8_t&) { tls->RemoveHostRule(old, push); }))
    return;
  if (added) tls->AddHostRule(host, push, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
}

uint32_t S::InspectEntropy(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size >= kMinEntropyBytes && v.data->Entropy(v.start, v.start + v.size) >= kEncryptedEntropy)
    PostClientNextPort(tuple, v.direction);
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t S::InspectDnsTunnel(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size < kTunnelQuerySize) return kNoMatch;
  if (!v.Equals(kTunnelHeadAt, kTunnelHead, sizeof kTunnelHead) ||
      !v.Equals(kTunnelTailAt, kTunnelTail, sizeof kTunnelTail))
    return kNoMatch;
  PostClientNextPort(tuple, v.direction);
  return PushProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv
