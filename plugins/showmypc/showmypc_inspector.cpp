#include "showmypc_inspector.h"

#include "framework/dns/dns_parent.h"
#include "framework/learnt_address.h"
#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/flow_string.h"
#include "zorv/murb_c.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"

namespace zorv::showmypc {

namespace {

using S = ShowmypcInspector;
constexpr auto kPush = ServiceCallOf<S, &S::PushProtocolId>;

constexpr char kSettingsUri[] = "/mac/settings.class";
constexpr uint64_t kSettingsUriLength = sizeof kSettingsUri - 1;
constexpr char kRelayServerPrefix[] = "svr";
constexpr uint64_t kRelayServerPrefixLength = sizeof kRelayServerPrefix - 1;
constexpr char kSsh2[] = "SSH-2.0-";
constexpr uint64_t kSsh2Length = sizeof kSsh2 - 1;
constexpr char kLineEnd[] = "\r\n";
constexpr uint64_t kLineEndLength = 2;
constexpr uint64_t kFirstLineEnd = 33;
constexpr uint64_t kSecondLineEnd = 68;
constexpr uint64_t kAddressText = 2;
// The longest address text (an IPv6 address with an IPv4 tail).
constexpr uint64_t kMaxAddressText = 45;

// The side that opened the connection.
const IpAddr& ClientOf(const Tuple& tuple, Conn& conn) {
  return (conn.GetDirection() & 1) == 0 ? tuple.src : tuple.dst;
}

bool LineEndAt(const PacketView& v, uint64_t at) { return v.Equals(at, kLineEnd, kLineEndLength); }

}  // namespace

bool IsLowerHex(const FlowBuffer& b, uint64_t offset, uint64_t n) {
  if (offset < b.Begin() || offset > b.End() || n > b.End() - offset) return false;
  for (uint64_t i = 0; i < n; ++i) {
    if (!b.FindSegment(offset + i)) return false;
    const uint8_t c = b.At(offset + i);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The service's own domain; a relay server's name lies under it.
const ServiceRule<ShowmypcInspector> ShowmypcInspector::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "showmypc.com", ServiceCall<&S::Inspect>},
    {StoreHttp, "Referer", "http://showmypc.com/*", kPush},
    {StoreTls, "Host", "*.showmypc.com", ServiceCall<&S::LearnFromTls>},
    {StoreThird, "Name", "*.showmypc.com", ServiceCall<&S::LearnFromDns>},
    ServiceRuleEnd<ShowmypcInspector>(),
};

bool ShowmypcInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kShowmypcClientEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses) &&
         DistributedSyncEvent::RegisterSyncSerialization(kShowmypcPeerPairEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints);
}

void ShowmypcInspector::PostClient(const IpAddr& client) {
  if (IsLearnableAddress(client)) PostSyncEvent(kShowmypcClientEvent, &client, sizeof client);
}

uint32_t ShowmypcInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                    lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (web && web->GetUri(uri) && uri.length == kSettingsUriLength &&
      uri.Compare(0, kSettingsUri, kSettingsUriLength) == 0)
    PostClient(tuple.src);
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t ShowmypcInspector::LearnFromTls(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  PostClient(ClientOf(tuple, *conn));
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t ShowmypcInspector::LearnFromDns(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns || !conn) return kDone;
  const lyx::string& name = dns->QueryName();
  if (name.size() >= kRelayServerPrefixLength &&
      murb_strncmp(name.c_str(), kRelayServerPrefix, kRelayServerPrefixLength) == 0)
    PostClient(ClientOf(tuple, *conn));
  return kDone;
}

uint32_t ShowmypcInspector::InspectSsh(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  const uint16_t server_port = v.direction == 0 ? tuple.dport : tuple.sport;
  if (server_port != kRelayPort || !v.Equals(0, kSsh2, kSsh2Length)) return kNoMatch;
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t ShowmypcInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  return v.direction == 0 ? InspectRelayRequest(v) : InspectRelayAnswer(v, tuple, conn);
}

uint32_t ShowmypcInspector::InspectRelayRequest(const PacketView& v) {
  if (v.size != kShortRequest && v.size != kLongRequest) return kNoMatch;
  uint8_t token[kTokenLength];
  if (!IsLowerHex(*v.data, v.start, kTokenLength) || !v.data->Copy(token, v.start, kTokenLength) ||
      !LineEndAt(v, kFirstLineEnd) || !v.Equals(kSecondToken, token, kTokenLength) || !LineEndAt(v, kSecondLineEnd))
    return kNoMatch;
  return v.mine < kMaxRequestPackets ? kMoreData : kNoMatch;
}

uint32_t ShowmypcInspector::InspectRelayAnswer(const PacketView& v, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (v.size < kMinAnswer || v.size > kMaxAnswer) return kNoMatch;
  const uint64_t port_end = v.size - kAnswerTail;
  static constexpr uint8_t kZeroWord[] = {0, 0};
  if (!v.Equals(0, kZeroWord, sizeof kZeroWord) || !LineEndAt(v, port_end) ||
      !IsLowerHex(*v.data, v.start + port_end + kLineEndLength, kKeyLength))
    return kNoMatch;
  const uint64_t found = v.data->Find(v.start + kAddressText, kLineEnd, kLineEndLength, v.data->End());
  if (found >= v.start + port_end) return kNoMatch;
  const uint64_t text_length = found - (v.start + kAddressText);
  char text[kMaxAddressText + 1];
  IpAddr peer;
  if (text_length > kMaxAddressText || !v.data->Copy(text, v.start + kAddressText, text_length)) return kNoMatch;
  text[text_length] = '\0';
  if (!ParseAddressLiteral(text, text_length, peer)) return kNoMatch;
  uint16_t peer_port = 0;
  if (!ParseFlowUInt16(*v.data, 10, found + kLineEndLength, v.start + port_end, &peer_port, 0xFFFF) ||
      peer_port == 0)
    return kNoMatch;
  // The answer travels from the server to the client: the client is its
  // receiver.
  Endpoint pair[2];
  pair[0].address = peer;
  pair[0].port = peer_port;
  pair[1].address = tuple.dst;
  pair[1].port = tuple.dport;
  if (IsLearnableAddress(peer)) PostSyncEvent(kShowmypcPeerPairEvent, pair, sizeof pair);
  conn->app_stack.PushUnlessTop(protocol_id());
  return kDone;
}

void ShowmypcInspector::OnClientEvent(const void* payload, uint32_t size) {
  IpAddr client;
  if (!payload || size != sizeof client) return;
  murb_memcpy(&client, payload, sizeof client);
  IpPortRuleStore* store = PublishedIpPortRules();
  if (!store || !IsLearnableAddress(client)) return;
  IpAddr last = client;
  uint16_t any_port = 0;
  uint8_t tcp = kTransportTcp;
  store->AddRule(tcp, InspectorCallback::Bind<&ShowmypcInspector::InspectSsh>(this), any_port, any_port, client, last,
                 kShowmypcClientEvent, kClientSeconds, kExpiryFixed, kPriorityWeak);
}

void ShowmypcInspector::OnPeerPairEvent(const void* payload, uint32_t size) {
  Endpoint pair[2];
  if (!payload || size != sizeof pair) return;
  murb_memcpy(pair, payload, sizeof pair);
  IpPortRuleStore* store = PublishedIpPortRules();
  for (const Endpoint& e : pair)
    if (IsLearnableAddress(e.address))
      AddLearntRule(store, kTransportUdp, InspectorCallback::Bind<&ShowmypcInspector::PushProtocolId>(this), e.address,
                    e.port, kShowmypcPeerPairEvent, kPeerSeconds, kExpiryFixed, kPriorityWeak);
}

}  // namespace zorv::showmypc
