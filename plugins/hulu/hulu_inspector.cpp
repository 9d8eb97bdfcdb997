#include "hulu_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/dns/dns_parent.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr const char* kMainDomain = "hulu.com";
constexpr const char* kMainDomainRule = "*.hulu.com";
constexpr const char* kImageDomainRule = "*.huluim.com";
constexpr const char* kSiteReferer = "http://www.hulu.com/*";
constexpr const char* kStreamingHost = "hulufl.fplive.net";

constexpr char kSitePrefix[] = "http://www.hulu.com";
constexpr uint64_t kSitePrefixLength = 19;

using H = HuluInspector;
constexpr auto kPush = ServiceCall<&H::PushProtocolId>;

}  // namespace

// The service's domains; its hosts at its three delivery networks, weak;
// the pages of its site by Referer; its names on TLS; and the streaming
// host in DNS answers.
const ServiceRule<HuluInspector> HuluInspector::kServiceRules[] = {
    {StoreHttp, "Host", kMainDomainRule, kPush},
    {StoreHttp, "Host", kImageDomainRule, kPush},
    {StoreHttp, "Host", "*.hulu.llnwd.net", ServiceCall<&H::OnLimelightHost>, kPriorityWeak},
    {StoreHttp, "Host", "*.hulu.com.edgesuite.net", ServiceCall<&H::OnAkamaiHost>, kPriorityWeak},
    {StoreHttp, "Host", "hulu.fplive.net", ServiceCall<&H::OnLevel3Host>, kPriorityWeak},
    {StoreHttp, "Referer", kSiteReferer, ServiceCall<&H::Inspect>},
    {StoreTls, "Host", kMainDomain, kPush},
    {StoreTls, "Host", kMainDomainRule, kPush},
    {StoreThird, kDnsNameKey, kStreamingHost, ServiceCall<&H::OnDnsAnswer>},
    ServiceRuleEnd<HuluInspector>(),
};

IWebParent* HuluInspector::WebParentOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

bool HuluInspector::IsSiteReferer(const FlowString& referer) {
  return referer.length >= kSitePrefixLength && referer.Compare(0, kSitePrefix, kSitePrefixLength) == 0;
}

bool HuluInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kPairEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses);
}

void HuluInspector::OnBind() {
  limelight_id_ = GetProtocolId("LIMELGHT");
  akamai_id_ = GetProtocolId("AKAMAI");
  level3_id_ = GetProtocolId("LEVEL3");
}

uint32_t HuluInspector::PushProtocolId(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, hulu_id());
  return kDone;
}

uint32_t HuluInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolId(parent, packet, tuple, conn);
  return WatchResponse(parent, packet, tuple, conn);
}

uint32_t HuluInspector::CheckCdnRequest(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, int32_t cdn_id) {
  IWebParent* web = WebParentOf(parent);
  if (!web || !conn) return kNoMatch;
  FlowString referer;
  const bool has_referer = web->GetHeader("Referer", referer);
  if (has_referer && !IsSiteReferer(referer)) return kNoMatch;
  // A delivery network whose plug-in is not loaded has no name to push.
  if (cdn_id != 0) PushProtocolUnlessTop(conn, cdn_id);
  const uint8_t direction = conn->GetDirection();
  if (!has_referer) {
    parent->AddCallback(conn, direction, InspectorCallback::Bind<&HuluInspector::CheckRefererLater>(this),
                        Inspector::Connection);
    return kKeep;
  }
  PushProtocolUnlessTop(conn, hulu_id());
  if (!(conn->flags & ConnFlags::Follow)) return kDone;
  parent->AddCallback(conn, direction, InspectorCallback::Bind<&HuluInspector::WatchResponse>(this),
                      Inspector::Connection);
  return kKeepFollow;
}

uint32_t HuluInspector::OnLimelightHost(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return CheckCdnRequest(parent, conn, limelight_id_);
}

uint32_t HuluInspector::OnAkamaiHost(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return CheckCdnRequest(parent, conn, akamai_id_);
}

uint32_t HuluInspector::OnLevel3Host(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (level3_id_ != 0) PushProtocolUnlessTop(conn, level3_id_);
  PushProtocolUnlessTop(conn, hulu_id());
  if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  parent->AddCallback(conn, conn->GetDirection(), InspectorCallback::Bind<&HuluInspector::WatchResponse>(this),
                      Inspector::Connection);
  return kKeepFollow;
}

uint32_t HuluInspector::OnDnsAnswer(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  const lyx::vector<IpAddr>& addresses = dns->Addresses();
  if (!addresses.empty()) PostHostPairs(tuple.dst, &addresses[0], addresses.size());
  return kNoMatch;
}

}  // namespace zorv
