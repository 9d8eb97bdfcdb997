#include "spotify_inspector.h"

#include "zorv/conn.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/dns/dns_parent.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/learnt_address.h"
#include "zorv/murb_c.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/tls/register_tls_event.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

// The TLS name and the DNS name rule: the main domain's hosts.
constexpr const char* kMainDomainRule = "*.spotify.com";

using S = SpotifyInspector;
constexpr auto kPush = ServiceCallOf<S, &S::AppendProtocolId>;

}  // namespace

// The service's main domain, its two other top-level names and its
// content-delivery domain, each exact and as "*.", on HTTP; the TLS name
// and the DNS answers of the main domain.
const ServiceRule<SpotifyInspector> SpotifyInspector::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "spotify.com", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "spotify.net", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "spotify.se", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "scdn.co", kPush},
    {StoreHttp, "User-Agent", "Spotify *", kPush, kPriorityWeak},
    {StoreHttp, "User-Agent", "Spotify-*", kPush, kPriorityWeak},
    {StoreTls, "Host", kMainDomainRule, kPush},
    {StoreThird, kDnsNameKey, kMainDomainRule, ServiceCall<&S::OnDnsAnswer>},
    ServiceRuleEnd<SpotifyInspector>(),
};

bool SpotifyInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kServerEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses);
}

uint32_t SpotifyInspector::OnDnsAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  // Every address that names one server: the unspecified address would be
  // "any" to the store, a group or the broadcast address every host.  One
  // message bounds how many there are.
  PostLearnableAddresses(kServerEvent, dns->Addresses());
  return kNoMatch;
}

void SpotifyInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports || !payload) return;
  // Every whole address of the payload: a remainder is no address.
  const uint32_t count = size / static_cast<uint32_t>(sizeof(IpAddr));
  const InspectorCallback push = InspectorCallback::Bind<&SpotifyInspector::AppendProtocolId>(this);
  const auto* bytes = static_cast<const uint8_t*>(payload);
  auto server_at = [bytes](uint32_t i) {
    IpAddr server;
    murb_memcpy(&server, bytes + static_cast<uint64_t>(i) * sizeof(IpAddr), sizeof server);
    return server;
  };
  // The answer's servers are looked up together: in a store of many
  // learnt servers each look-up would otherwise wait on memory alone.
  for (uint32_t i = 0; i < count; ++i) {
    const IpAddr server = server_at(i);
    ports->PrefetchRule(kTransportTcp, 0, 0, server, server);
  }
  for (uint32_t i = 0; i < count; ++i) {
    IpAddr server = server_at(i);
    if (!IsLearnableAddress(server)) continue;
    IpAddr last = server;
    uint8_t proto = kTransportTcp;
    uint16_t any_low = 0;
    uint16_t any_high = 0;
    ports->AddRule(proto, push, any_low, any_high, server, last, kServerEvent, kServerSeconds, kExpiryRenewOnUse, kPriorityDefault);
  }
}

}  // namespace zorv
