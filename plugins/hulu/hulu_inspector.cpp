#include "hulu_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/dns/dns_parent.h"
#include "zorv/key_value_rule_store.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/tls/register_tls_event.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

using Member = uint32_t (HuluInspector::*)(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&);

struct CdnHost {
  const char* pattern;
  InspectorCode code;
};

template <Member M>
uint32_t Call(void* object, ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return (static_cast<HuluInspector*>(object)->*M)(parent, packet, tuple, conn);
}

// The service's hosts at its three delivery networks, in the order their
// rules go in.
const CdnHost kHuluCdnHosts[] = {
    {"*.hulu.llnwd.net", &Call<&HuluInspector::OnLimelightHost>},
    {"*.hulu.com.edgesuite.net", &Call<&HuluInspector::OnAkamaiHost>},
    {"hulu.fplive.net", &Call<&HuluInspector::OnLevel3Host>},
    {nullptr, nullptr},
};

constexpr const char* kMainDomain = "hulu.com";
constexpr const char* kMainDomainRule = "*.hulu.com";
constexpr const char* kImageDomainRule = "*.huluim.com";
constexpr const char* kSiteReferer = "http://www.hulu.com/*";
constexpr const char* kStreamingHost = "hulufl.fplive.net";

constexpr char kSitePrefix[] = "http://www.hulu.com";
constexpr uint64_t kSitePrefixLength = 19;

KeyValueRuleStore* HttpRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }
tls::IRegisterTlsEvent* TlsNames() { return InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules); }

InspectorCallback CallbackOf(HuluInspector* self, InspectorCode code) {
  Inspector* base = self;
  return InspectorCallback(base, code, static_cast<int32_t>(reinterpret_cast<char*>(self) - reinterpret_cast<char*>(base)));
}

}  // namespace

IWebParent* HuluInspector::WebParentOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

bool HuluInspector::IsSiteReferer(const FlowString& referer) {
  return referer.length >= kSitePrefixLength && referer.Compare(0, kSitePrefix, kSitePrefixLength) == 0;
}

bool InitHuluPlugin() {
  RegisterProtocol("HULU");
  return DistributedSyncEvent::RegisterSyncSerialization(HuluInspector::kPairEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize, &DeserializeAddresses);
}

bool HuluInspector::InitThread() {
  if (!RegisterSyncHandler(kPairEvent, this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("HuluInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  return true;
}

void HuluInspector::EditRules(bool add) {
  const InspectorCallback push = InspectorCallback::Bind<&HuluInspector::PushProtocolId>(this);
  if (http_) {
    auto edit = [&](const char* key, const char* pattern, const InspectorCallback& cb, Priority priority) {
      if (add)
        http_->AddRule(key, pattern, cb, priority, SyncEventId::None, 0, kExpiryFixed);
      else
        http_->RemoveRule(key, pattern, cb);
    };
    edit("Host", kMainDomainRule, push, kPriorityDefault);
    edit("Host", kImageDomainRule, push, kPriorityDefault);
    for (const CdnHost* row = kHuluCdnHosts; row->pattern; ++row)
      edit("Host", row->pattern, CallbackOf(this, row->code), kPriorityWeak);
    edit("Referer", kSiteReferer, InspectorCallback(this), kPriorityDefault);
  }
  if (tls_) {
    for (const char* name : {kMainDomain, kMainDomainRule}) {
      if (add)
        tls_->AddHostRule(name, push, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
      else
        tls_->RemoveHostRule(name, push);
    }
  }
  if (dns_) {
    const InspectorCallback answer = InspectorCallback::Bind<&HuluInspector::OnDnsAnswer>(this);
    if (add)
      dns_->AddRule(kDnsNameKey, kStreamingHost, answer, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
    else
      dns_->RemoveRule(kDnsNameKey, kStreamingHost, answer);
  }
}

void HuluInspector::Initialize() {
  hulu_id_ = GetProtocolId("HULU");
  limelight_id_ = GetProtocolId("LIMELGHT");
  akamai_id_ = GetProtocolId("AKAMAI");
  level3_id_ = GetProtocolId("LEVEL3");
  http_ = HttpRules();
  tls_ = TlsNames();
  dns_ = DnsNameRules();
  EditRules(true);
}

void HuluInspector::ExitThread() {
  // Stores that ended (or changed) since the bind hold none of the rules.
  if (http_ != HttpRules()) http_ = nullptr;
  if (tls_ != TlsNames()) tls_ = nullptr;
  if (dns_ != DnsNameRules()) dns_ = nullptr;
  EditRules(false);
  http_ = nullptr;
  tls_ = nullptr;
  dns_ = nullptr;
  ClearSyncHandler(kPairEvent, this);
}

uint32_t HuluInspector::PushProtocolId(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, hulu_id_);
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
  PushProtocolUnlessTop(conn, hulu_id_);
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
  PushProtocolUnlessTop(conn, hulu_id_);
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
