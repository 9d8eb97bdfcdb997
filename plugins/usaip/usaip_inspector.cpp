#include "usaip_inspector.h"

#include "framework/dns/dns_parent.h"
#include "framework/gre_interfaces.h"
#include "framework/learnt_address.h"
#include "framework/sync_serializers.h"
#include "zorv/broker.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace {

using U = UsaipInspector;
constexpr auto kPush = ServiceCallOf<U, &U::AppendProtocolId>;

}  // namespace

// The service's site, its certificates (one named after the service), and
// the names of its servers under its domain.
const ServiceRule<U> U::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "usaip.eu", kPush},
    {StoreTls, "Host", "usaip", kPush},
    {StoreTls, "Host", "*.usaip.eu", kPush},
    {StoreThird, kDnsNameKey, "*.usaip.eu", ServiceCall<&U::OnDnsAnswer>},
    ServiceRuleEnd<U>(),
};

bool U::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kUsaipServerEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses);
}

uint32_t U::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t U::OnDnsAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns || dns->Addresses().empty() || !IsLearnableAddress(dns->Addresses()[0])) return kNoMatch;
  PostSyncEvent(kUsaipServerEvent, &dns->Addresses()[0], sizeof(IpAddr));
  return kNoMatch;
}

void U::OnServerEvent(const void* payload, uint32_t size) {
  IpAddr server;
  // The payload's first address; a payload shorter than one is none.
  if (!payload || size < sizeof server) return;
  murb_memcpy(&server, payload, sizeof server);
  if (!IsLearnableAddress(server)) return;
  if (IRegisterHost* gre = InterfaceBroker::Get<IRegisterHost>(IRegisterHost::kModule, IRegisterHost::kInterface))
    gre->Register(server, InspectorCallback::Bind<&U::AppendProtocolId>(this));
}

}  // namespace zorv
