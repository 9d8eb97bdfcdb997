#include "vpnreactor_inspector.h"

#include "framework/dns/dns_parent.h"
#include "framework/gre_interfaces.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/broker.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace {

using V = VpnreactorInspector;
constexpr auto kPush = ServiceCallOf<V, &V::AppendProtocolId>;

}  // namespace

// The service's site, its certificates, and the names of its VPN servers:
// the PPTP and L2TP server of its setup guides under its site's domain,
// and its proxy and VPN server under its second domain.
const ServiceRule<V> V::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "vpnreactor.com", kPush},
    {StoreTls, "Host", "*.vpnreactor.com", kPush},
    {StoreTls, "Host", "vpnreactor.com", kPush},
    {StoreTls, "Host", "VPNReactor*", kPush},
    {StoreThird | AlsoSubdomains, kDnsNameKey, "vpn.vpnreactor.com", ServiceCall<&V::OnDnsAnswer>},
    {StoreThird | AlsoSubdomains, kDnsNameKey, "vpn.vpnreactor.net", ServiceCall<&V::OnDnsAnswer>},
    ServiceRuleEnd<V>(),
};

bool V::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kVpnreactorServerEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses);
}

uint32_t V::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t V::OnDnsAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  // Every address that can name one server: the unspecified address would
  // be the store's "any".  One message bounds how many there are.
  PostLearnableAddresses(kVpnreactorServerEvent, dns->Addresses());
  return kNoMatch;
}

void V::OnServerEvent(const void* payload, uint32_t size) {
  if (!payload) return;
  const InspectorCallback push = InspectorCallback::Bind<&V::AppendProtocolId>(this);
  // Every whole address of the payload: a remainder is no address.
  const uint32_t whole = size - size % static_cast<uint32_t>(sizeof(IpAddr));
  for (uint32_t at = 0; at < whole; at += sizeof(IpAddr)) {
    IpAddr server;
    murb_memcpy(&server, static_cast<const uint8_t*>(payload) + at, sizeof server);
    if (!IsLearnableAddress(server)) continue;
    if (IpPortRuleStore* ports = PublishedIpPortRules()) {
      for (uint8_t transport : {kTransportTcp, kTransportUdp}) {
        uint8_t proto = transport;
        uint16_t any_low = 0;
        uint16_t any_high = 0;
        IpAddr first = server;
        IpAddr last = server;
        ports->AddRule(proto, push, any_low, any_high, first, last, kVpnreactorServerEvent, kServerSeconds,
                       kExpiryRenewOnUse, kPriorityWeak);
      }
    }
    if (IRegisterHost* gre = InterfaceBroker::Get<IRegisterHost>(IRegisterHost::kModule, IRegisterHost::kInterface))
      gre->Register(server, push);
  }
}

}  // namespace zorv
