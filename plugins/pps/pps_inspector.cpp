// The pps plug-in's rules, its rule callbacks and the learnt redirect
// targets.
#include "pps_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kUpdateMarker[] = "ppstream";

using Member = InspectFn PPSInspector::*;

// One HTTP rule and what it binds: a member of this inspector, or the
// AutoReferer (Referer).  The two rules of the AutoReferer sit between the
// others, so the rules are walked here rather than declared as a service
// rule table, whose rows bind members only.
struct HttpRule {
  const char* key;
  const char* value;
  InspectorCallback (*callback)(PPSInspector*);
};

template <Member M>
InspectorCallback Own(PPSInspector* self) {
  return InspectorCallback::Bind<M>(self);
}
InspectorCallback Referer(PPSInspector* self) { return InspectorCallback(self->referer()); }

constexpr auto kPush = &Own<&PPSInspector::PushPps>;
constexpr auto kRedirect = &Own<&PPSInspector::OnRedirectHost>;

// The service's hosts: ppstream.com (main), pps.com, ppsimg.com (images),
// ppstream.net and ppsurl.net, the pps.tv video site with its redirect
// host vurl.pps.tv, guide v.pps.tv and URL redirector link.pps.tv, and the
// client-update host update.ppstream.cn.
const HttpRule kHttpRules[] = {
    {"Host", "*.ppstream.com", kPush},
    {"Host", PPSInspector::kRedirectHost, kRedirect},
    {"Host", "vurl.pps.tv.", kRedirect},
    {"Host", "*.pps.com", kPush},
    {"Host", "*.ppsimg.com", kPush},
    {"Host", "*.ppstream.net", kPush},
    {"Host", "*.ppsurl.net", kPush},
    {"User-Agent", "PPStream*", kPush},
    {"Host", "update.ppstream.cn", &Own<&PPSInspector::CheckUpdateUri>},
    {"Host", "*.pps.tv", &Referer},
    {"Host", "*.pps.tv.", &Referer},
    {"Referer", "http://v.pps.tv*", kPush},
    {"GET", "/link.pps.tv/*", kPush},
    {"GET", "/7/link.pps.tv/*", kPush},
};

IWebParent* WebParent(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

}  // namespace

bool PPSInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kHostEvent, &CopyEventSize, &CopyEventPayload,
                                                         &CopyEventSize, &CopyEventPayload) &&
         RegisterRefererEventSerialization(kRefererEvent);
}

void PPSInspector::SetHttpRules(bool add) {
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (!http || !referer_) return;
  for (const HttpRule& r : kHttpRules) {
    const InspectorCallback cb = r.callback(this);
    if (add)
      http->AddRule(r.key, r.value, cb, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
    else
      http->RemoveRule(r.key, r.value, cb);
  }
}

void PPSInspector::OnBind() {
  lyx::intrusive_ptr<AutoReferer> referer(new (kLocalPool)
                                              AutoReferer(kRefererEvent, kRefererDepth, kLearntSeconds, protocol_id()));
  if (!referer) ThrowError(kErrorNoMemory);
  referer_ = referer;
  SetHttpRules(true);
}

void PPSInspector::OnUnbind() { SetHttpRules(false); }

uint32_t PPSInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || IsMulticastAddress(tuple.dst)) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t from = b.LastDeliveredOffset();
  if (from > b.End() || !IsPpsDatagram(b, from, b.End() - from)) return kNoMatch;
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t PPSInspector::PushPps(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t PPSInspector::CheckUpdateUri(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  FlowString uri;
  if (!web || !web->GetHeader("GET", uri) || !uri.buffer) return kNoMatch;
  const uint64_t end = uri.start + uri.length;
  if (uri.buffer->Find(uri.start, kUpdateMarker, sizeof(kUpdateMarker) - 1, end) >= end) return kNoMatch;
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t PPSInspector::OnRedirectHost(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  PushProtocolUnlessTop(conn, protocol_id());
  if (conn->GetDirection() == 0) {
    if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
    parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1,
                        InspectorCallback::Bind<&PPSInspector::OnRedirectHost>(this), Inspector::Data);
    return kKeepFollow;
  }
  IWebParent* web = WebParent(parent);
  FlowString location;
  if (!web || !web->GetHeader("Location", location)) return kDone;
  const lyx::string target = ExtractRedirectHost(location);
  // Only a literal of a unicast address becomes a Host rule.
  if (target.empty() || !IsLearnableAddressText(target.c_str(), target.size())) return kDone;
  PostSyncEvent(kHostEvent, target.c_str(), static_cast<uint32_t>(target.size() + 1));
  return kDone;
}

void PPSInspector::OnSyncEvent(const void* payload, uint32_t size) {
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (!http || !payload || size < 2) return;
  // The text ends with its NUL inside the payload; it may come from another
  // engine instance, so it is checked again here.
  const char* text = static_cast<const char*>(payload);
  uint64_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  if (length == size || !IsLearnableAddressText(text, length)) return;
  const lyx::string host(text, length);
  if (host.size() != length) return;
  http->AddRule("Host", host, InspectorCallback::Bind<&PPSInspector::PushPps>(this), kPriorityDefault, kHostEvent,
                kLearntSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
