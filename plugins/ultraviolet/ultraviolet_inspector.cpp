#include "ultraviolet_inspector.h"

#include "zorv/app_pusher.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/dns/dns_parent.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "ultraviolet_ids.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {


using U = UltravioletInspector;
constexpr auto kPush = ServiceCall<&U::PushProtocolId>;
constexpr auto kLearn = ServiceCall<&U::PostServerAddresses>;

// The service's own domain uvvu.com (web host www.uvvu.com), its sites at
// three partner retailers (uv.flixster.*, uv.vudu.*, uv.cinemanow.*) and
// the content hosts of the consortium behind it (dece*).  HTTP rows first,
// then the TLS names, then the DNS names whose answers are learnt (the
// third store).
const ServiceRule<U> kRules[] = {
    {StoreHttp, "Referer", "http://uv.*", kPush},
    {StoreHttp, "Host", "uvvu.com", kPush},
    {StoreHttp, "Host", "*.uvvu.com", kPush},
    {StoreHttp, "Referer", "http://www.uvvu*", kPush},
    {StoreHttp, "GET", "/uv/spe/*", kPush},
    {StoreHttp, "Host", "uv.flixster.*", kPush},
    {StoreHttp, "Host", "uv.vudu.*", kPush},
    {StoreHttp, "Host", "uv.cinemanow.*", kPush},
    {StoreTls, "Host", "*.uvvu.com", kPush},
    {StoreTls, "Host", "dece*", kPush},
    {StoreTls, "Host", "uv*", kPush},
    {StoreThird, kDnsNameKey, "uv.flixster.*", kLearn},
    {StoreThird, kDnsNameKey, "uv.vudu.*", kLearn},
    {StoreThird, kDnsNameKey, "uv.cinemanow.*", kLearn},
    {StoreThird, kDnsNameKey, "uvvu.*", kLearn},
    {StoreThird, kDnsNameKey, "dece*", kLearn},
    {StoreThird, kDnsNameKey, "*.uvvu.com", kLearn},
    ServiceRuleEnd<U>(),
};

constexpr ServiceStoreId kDnsStore{kModuleDns, kIfaceKeyValueRules};

}  // namespace

bool InitUltravioletPlugin() {
  RegisterProtocol("UVVU");
  return DistributedSyncEvent::RegisterSyncSerialization(kUltravioletServersEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize, &DeserializeAddresses);
}

bool UltravioletInspector::InitThread() {
  if (!RegisterSyncHandler(kUltravioletServersEvent, this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("UltravioletInspector::InitThread"), "Unable to register sync event");
    return false;
  }
  return true;
}

void UltravioletInspector::Initialize() {
  uvvu_id_ = GetProtocolId("UVVU");
  stores_ = FetchServiceRuleStores(kDnsStore);
  AddServiceRules(this, kRules, stores_);
}

void UltravioletInspector::ExitThread() {
  RemoveServiceRules(this, kRules, StillPublished(stores_));
  stores_ = {};
  ClearSyncHandler(kUltravioletServersEvent, this);
}

uint32_t UltravioletInspector::PushProtocolId(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, uvvu_id_);
  return kDone;
}

uint32_t UltravioletInspector::PostServerAddresses(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  // Only addresses that can name one server travel: the unspecified
  // address would become the store's "any address", and a multicast group
  // or the broadcast address names no server.
  IpAddr learnt[kMaxLearntAddresses];
  uint32_t count = 0;
  for (const IpAddr& address : dns->Addresses()) {
    if (count == kMaxLearntAddresses) break;
    if (IsLearnableAddress(address)) learnt[count++] = address;
  }
  if (count != 0) PostSyncEvent(kUltravioletServersEvent, learnt, count * sizeof(IpAddr));
  return kNoMatch;
}

void UltravioletInspector::OnSyncEvent(const void* payload, uint32_t size) {
  if (!payload) return;
  IpPortRuleStore* ports = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  if (!ports) return;
  // Whole addresses only, and no more than one answer may carry.
  uint32_t count = size / sizeof(IpAddr);
  if (count > kMaxLearntAddresses) count = kMaxLearntAddresses;
  InspectorCallback callback = InspectorCallback::Bind<&U::PushProtocolId>(this);
  const auto* bytes = static_cast<const uint8_t*>(payload);
  for (uint32_t i = 0; i < count; ++i) {
    IpAddr address;
    murb_memcpy(&address, bytes + i * sizeof(IpAddr), sizeof address);
    if (!IsLearnableAddress(address)) continue;
    IpAddr last = address;
    uint8_t proto = kTransportTcp;
    uint16_t any_low = 0;
    uint16_t any_high = 0;
    ports->AddRule(proto, callback, any_low, any_high, address, last, kUltravioletServersEvent, kLearntServerSeconds,
                   kExpiryRenewOnUse, kPriorityDefault);
  }
}

}  // namespace zorv
