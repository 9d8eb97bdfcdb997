#include "google_inspector.h"

#include "framework/address_text.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "google_talk_relay.h"
#include "google_text.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"

namespace zorv::google {

namespace {

using G = GoogleInspector;

// The DNS names whose answers teach servers, each with its member.
struct LearntName {
  const char* name;
  ServiceCallback<G> callback;
};
constexpr LearntName kLearntNames[] = {
    {"stun.l.google.com", ServiceCall<&G::PostMediaServer>},          // the chat service's STUN server
    {"mtalk.google.com", ServiceCall<&G::PostGcmServer>},             // the mobile push-message servers
    {"mobile-gtalk.l.google.com", ServiceCall<&G::PostGcmServer>},
    {"helpouts.google.com", ServiceCall<&G::PostHelpoutsServers>},    // the Helpouts service
};

// The address blocks the company announces for its front ends and media
// servers; UDP kHangoutsFirstPort to kHangoutsLastPort in them is the
// Hangouts (now Meet) media.  A text with ':' is an IPv6 address.
struct AddressRange {
  const char* first;
  const char* last;
};
constexpr AddressRange kHangoutsRanges[] = {
    {"74.125.0.0", "74.125.255.255"},    {"173.194.0.0", "173.194.255.255"},
    {"64.233.160.0", "64.233.191.255"},  {"66.102.0.0", "66.102.15.255"},
    {"66.249.80.0", "66.249.95.255"},    {"72.14.192.0", "72.14.255.255"},
    {"209.85.128.0", "209.85.255.255"},  {"216.239.32.0", "216.239.63.255"},
    {"142.250.0.0", "142.251.255.255"},  {"2001:4860:4864::", "2001:4860:4864:ffff:ffff:ffff:ffff:ffff"},
};

bool ParseRangeEnd(const char* text, IpAddr& out) {
  for (const char* c = text; *c; ++c)
    if (*c == ':') return ParseIpv6Address(out, text);
  return ParseIpv4Address(out, text);
}

// Cuts the list back to the parent's protocol: every entry after the first
// `id` goes.  Nothing changes without one.
void CutBackTo(AppStack& stack, int32_t id) {
  auto at = stack.find(id);
  if (at == stack.end()) return;
  auto next = at;
  ++next;
  if (next != stack.end()) stack.erase_from(next);
}

}  // namespace

bool GoogleInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kGoogleMediaServerEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses) &&
         DistributedSyncEvent::RegisterSyncSerialization(kGoogleGcmServerEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses) &&
         DistributedSyncEvent::RegisterSyncSerialization(kGoogleTalkRelayEvent, &TalkRelayWireSize,
                                                         &SerializeTalkRelayEvent, &TalkRelayPayloadSize,
                                                         &DeserializeTalkRelayEvent) &&
         DistributedSyncEvent::RegisterSyncSerialization(kGoogleHelpoutsServersEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize, &DeserializeAddresses);
}

bool GoogleInspector::OnInitThread() {
  // Without memory the Referer members push their name alone.
  ads_pusher_ = new (kLocalPool) HttpPusher(GetProtocolId("GOOGADS"));
  if (!ads_pusher_) ThrowError(kErrorNoMemory);
  analytics_pusher_ = new (kLocalPool) HttpPusher(GetProtocolId("GOOGANAL"));
  if (!analytics_pusher_) ThrowError(kErrorNoMemory);
  return true;
}

void GoogleInspector::OnBind() {
  stun_id_ = GetProtocolId("STUN");
  http_id_ = GetProtocolId("HTTP");
  rtp_id_ = GetProtocolId("RTP");
  rtcp_id_ = GetProtocolId("RTCP");
  dns_store_ = DnsNameRules();
  rtp_store_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules);
  rtcp_store_ = InterfaceBroker::Get<IpPortRuleStore>(kRtcpStoreModule, kIfaceIpPortRules);
  WalkFixedRules(true);
}

void GoogleInspector::OnUnbind() {
  // A store whose plug-in ended first took our rules with it.
  if (dns_store_ != DnsNameRules()) dns_store_ = nullptr;
  if (rtp_store_ != InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules)) rtp_store_ = nullptr;
  if (rtcp_store_ != InterfaceBroker::Get<IpPortRuleStore>(kRtcpStoreModule, kIfaceIpPortRules)) rtcp_store_ = nullptr;
  WalkFixedRules(false);
  dns_store_ = nullptr;
  rtp_store_ = rtcp_store_ = nullptr;
}

void GoogleInspector::WalkFixedRules(bool add) {
  if (dns_store_) {
    for (const LearntName& n : kLearntNames) {
      const InspectorCallback callback = service_rules_detail::CallbackOf(this, n.callback);
      if (add)
        dns_store_->AddRule(kDnsNameKey, n.name, callback, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
      else
        dns_store_->RemoveRule(kDnsNameKey, n.name, callback);
    }
  }
  InspectorCallback hangouts = InspectorCallback::Bind<&G::PushNamed<kHangouts>>(this);
  for (const AddressRange& range : kHangoutsRanges) {
    IpAddr first, last;
    if (!ParseRangeEnd(range.first, first) || !ParseRangeEnd(range.last, last)) continue;
    for (IpPortRuleStore* store : {rtp_store_, rtcp_store_}) {
      if (!store) continue;
      uint8_t transport = kTransportUdp;
      uint16_t low = kHangoutsFirstPort, high = kHangoutsLastPort;
      if (add)
        store->AddRule(transport, hangouts, low, high, first, last, SyncEventId::None, 0, kExpiryFixed, kPriorityDefault);
      else
        store->RemoveRule(transport, hangouts, low, high, first, last);
    }
  }
}

uint32_t GoogleInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t GoogleInspector::ClassifyGoogle(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web || parent->GetProtocolId() != http_id_ || http_id_ == 0) return Accept(*conn, kGoogle);
  // A persistent connection is named afresh by every request.
  CutBackTo(conn->app_stack, http_id_);
  FlowString agent;
  if (web->GetHeader("User-Agent", agent) && Contains(agent, "Google Earth/")) return Accept(*conn, kEarth);
  FlowString method, uri;
  const bool has_uri = web->GetUri(uri) && uri.length > 0;
  if (web->GetMethod(method) && has_uri && (BeginsWith(method, "GET") || BeginsWith(method, "POST"))) {
    if (BeginsWith(uri, "/hangout")) return Accept(*conn, kHangouts);
    if (BeginsWith(uri, "/map") || BeginsWith(uri, "/glm/mmap") || BeginsWith(uri, "/loc/m/api"))
      return Accept(*conn, kMaps);
    if (BeginsWith(uri, "/crossdomain.xml") || (BeginsWith(uri, "/complete/search?") && EndsWith(uri, "%2Fmaps"))) {
      Accept(*conn, kGoogle);
      // The page's later requests come back here.
      parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback::Bind<&G::ClassifyGoogle>(this),
                          Inspector::Connection);
      return kKeep;
    }
  }
  if (has_uri && EndsWith(uri, "/hangouts")) return Accept(*conn, kHangouts);
  return Accept(*conn, kGoogle);
}

uint32_t GoogleInspector::ClassifyEarthOrMaps(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString agent;
  if (web && http_id_ != 0 && parent->GetProtocolId() == http_id_ && web->GetHeader("User-Agent", agent) &&
      (BeginsWith(agent, "GoogleEarth/") || Contains(agent, "Google Earth/")))
    return Accept(*conn, kEarth);
  return Accept(*conn, kMaps);
}

uint32_t GoogleInspector::PushAdsByReferer(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                           lyx::intrusive_ptr<Conn>& conn) {
  if (ads_pusher_) return ads_pusher_->DispatchByReferer(parent, packet, tuple, conn);
  return conn ? Accept(*conn, kAds) : kNoMatch;
}

uint32_t GoogleInspector::PushAnalyticsByReferer(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                 lyx::intrusive_ptr<Conn>& conn) {
  if (analytics_pusher_) return analytics_pusher_->DispatchByReferer(parent, packet, tuple, conn);
  return conn ? Accept(*conn, kAnalytics) : kNoMatch;
}

}  // namespace zorv::google
