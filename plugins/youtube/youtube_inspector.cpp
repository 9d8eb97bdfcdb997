#include "youtube_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "framework/dns/dns_name_rules.h"
#include "zorv/parent_dpi.h"
#include "framework/rtmp/host_pairs.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/tls/tls_parent.h"
#include "framework/web/web_dpi.h"

namespace zorv::youtube {

namespace {

constexpr const char* kImageDomain = "ggpht.com";
constexpr uint64_t kImageDomainLength = 9;
constexpr const char* kVideoNodeMark = "---sn-";

using Y = YouTubeInspector;

bool Contains(const lyx::string& text, const char* part) { return murb_strstr(text.c_str(), part) != nullptr; }

IWebParent* WebParentOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

tls::ITlsParent* TlsParentOf(ParentDpi* parent) {
  return parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
}

bool WantsAttributes(const lyx::intrusive_ptr<Conn>& conn) { return conn && (conn->flags & ConnFlags::Metadata); }

}  // namespace

// The main domain, the static-content domain, the privacy-mode embedding
// domain, the short-link domain, the video-delivery domain and the
// thumbnail domain; the www host and the player-script host in Referers.
const ServiceRule<Y> YouTubeInspector::kServiceRules[] = {
    {StoreHttp, "Host", "*.youtube.com", ServiceCall<&Y::PushAndExtract>},
    {StoreHttp, "Host", "*.ytimg.com", ServiceCall<&Y::PushAndExtract>},
    {StoreHttp, "Host", "*.youtube-nocookie.com", ServiceCall<&Y::PushAndExtract>},
    {StoreHttp, "Host", "youtu.be", ServiceCall<&Y::PushAndExtract>},
    {StoreHttp, "Host", "*.youtu.be", ServiceCall<&Y::PushAndExtract>},
    {StoreHttp, "Host", "*.googlevideo.com", ServiceCall<&Y::CheckVideoHost>, kPriorityWeak},
    {StoreHttp, "Referer", "http://www.youtube.com/*", ServiceCall<&Y::PushAndExtract>},
    {StoreHttp, "Referer", "http://s.ytimg.com/*", ServiceCall<&Y::PushAndExtract>},
    {StoreTls, "Host", "*.youtube.com", ServiceCall<&Y::PushYoutube>},
    {StoreTls, "Host", "*.ytimg.com", ServiceCall<&Y::PushYoutube>},
    {StoreTls, "Host", "*.youtube-nocookie.com", ServiceCall<&Y::PushYoutube>},
    {StoreTls, "Host", "*.googlevideo.com", ServiceCall<&Y::CheckVideoServerName>, kPriorityWeak},
    {StoreTls, "Host", "*.ggpht.com", ServiceCall<&Y::CheckImageServerName>, kPriorityWeak},
    {StoreThird, "Referer", "http://www.youtube.com/*", ServiceCall<&Y::PushYoutube>},
    ServiceRuleEnd<Y>(),
};

bool YouTubeInspector::OnInitPlugin() {
  for (const ParameterRow* row = kParameterTable; row->parameter; ++row) AttributeMgr::Create(row->attribute);
  return DistributedSyncEvent::RegisterSyncSerialization(kYoutubeFrontEndsEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize, &DeserializeAddresses);
}

uint32_t YouTubeInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void YouTubeInspector::EditDnsRule(bool add) {
  const InspectorCallback cb = InspectorCallback::Bind<&Y::OnFrontEndAnswer>(this);
  if (add) {
    dns_names_ = DnsNameRules();
    if (dns_names_) dns_names_->AddRule(kDnsNameKey, kFrontEndHost, cb, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
    return;
  }
  // Left alone when the dns plug-in ended (or changed) since the bind.
  if (dns_names_ && dns_names_ == DnsNameRules()) dns_names_->RemoveRule(kDnsNameKey, kFrontEndHost, cb);
  dns_names_ = nullptr;
}

void YouTubeInspector::OnBind() {
  EditDnsRule(true);
  for (const ParameterRow* row = kParameterTable; row->parameter; ++row)
    AttributeMgr::Register(row->attribute, &OnSubscription, const_cast<ParameterRow*>(row));
}

void YouTubeInspector::OnUnbind() {
  EditDnsRule(false);
  for (const ParameterRow* row = kParameterTable; row->parameter; ++row) AttributeMgr::Unregister(row->attribute);
}

void YouTubeInspector::OnSubscription(const char*, int32_t old_id, int32_t new_id, void* context) {
  YouTubeInspector* self = ThreadInstance<YouTubeInspector>();
  const auto* row = static_cast<const ParameterRow*>(context);
  if (!self || !row) return;
  if (new_id != 0)
    self->parameters_.insert(row->parameter, new_id);
  else
    self->parameters_.remove(row->parameter, old_id);
}

uint32_t YouTubeInspector::PushYoutube(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t YouTubeInspector::PushAndExtract(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  if (WantsAttributes(conn) && !parameters_.empty()) return ExtractAttributes(parent, packet, tuple, conn);
  return kDone;
}

uint32_t YouTubeInspector::CheckVideoHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  FlowString host;
  if (!web || !web->GetHeader("Host", host) || host.length < 6) return kNoMatch;
  if (host.Find(0, kVideoNodeMark, 6) >= host.length) return kNoMatch;
  return PushAndExtract(parent, packet, tuple, conn);
}

uint32_t YouTubeInspector::CheckVideoServerName(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                lyx::intrusive_ptr<Conn>& conn) {
  tls::ITlsParent* tls = TlsParentOf(parent);
  lyx::string name;
  if (!tls || !tls->GetNameString(name) || name.size() < 6 || !Contains(name, kVideoNodeMark)) return kNoMatch;
  return PushYoutube(parent, packet, tuple, conn);
}

uint32_t YouTubeInspector::CheckImageServerName(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                lyx::intrusive_ptr<Conn>& conn) {
  tls::ITlsParent* tls = TlsParentOf(parent);
  lyx::string name;
  if (!tls || !tls->GetNameString(name)) return kNoMatch;
  const char* n = name.c_str();
  const uint64_t length = name.size();
  const char* dot = murb_strchr(n, '.');
  const uint64_t d = dot ? static_cast<uint64_t>(dot - n) : length;
  const uint64_t s = d + 1;
  if (s >= length || length - s < kImageDomainLength) return kNoMatch;
  if (murb_strncasecmp(n + s, kImageDomain, kImageDomainLength) != 0) return kNoMatch;
  if (length < 2 || n[0] != 'y' || n[1] != 't') return kNoMatch;
  if (d != 2) {
    // "yt" and a number that fits in 32 bits.
    uint64_t value = 0;
    uint64_t i = 2;
    for (; i < d && n[i] >= '0' && n[i] <= '9'; ++i) {
      value = value * 10 + static_cast<uint64_t>(n[i] - '0');
      if (value > 0xFFFFFFFFu) return kNoMatch;
    }
    if (i == 2) return kNoMatch;
  }
  return PushYoutube(parent, packet, tuple, conn);
}

uint32_t YouTubeInspector::ExtractAttributes(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  if (!web || !conn) return kDone;
  FlowString v;
  if (web->GetUri(v)) ExtractUrl(parameters_, v);
  if (web->GetHeader("Referer", v)) ExtractUrl(parameters_, v);
  if (!WantsAttributes(conn)) return kDone;
  const uint8_t d = conn->GetDirection() & 1;
  parent->AddCallback(conn, d, InspectorCallback::Bind<&Y::ExtractAttributes>(this), Inspector::Connection);
  parent->AddCallback(conn, d ^ 1, InspectorCallback::Bind<&Y::ExtractFromLocation>(this), Inspector::Data);
  return kKeepAttributes;
}

uint32_t YouTubeInspector::ExtractFromLocation(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  if (!web) return kDone;
  FlowString v;
  if (web->GetHeader("Location", v)) ExtractUrl(parameters_, v);
  return WantsAttributes(conn) ? kKeepAttributes : kDone;
}

}  // namespace zorv::youtube
