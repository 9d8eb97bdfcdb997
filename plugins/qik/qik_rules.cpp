// The qik plug-in's registration, rules and web callbacks.
#include "qik_inspector.h"

#include <string>

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/tls/register_tls_event.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kStreams[] = "/api2/streams/";
constexpr uint64_t kMinApiUri = 40;

using Maker = InspectorCallback (*)(QikInspector*);
template <uint32_t (QikInspector::*M)(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&)>
InspectorCallback Own(QikInspector* self) {
  return InspectorCallback::Bind<M>(self);
}

struct PortRule {
  uint8_t proto;
  uint16_t port;
  Maker callback;
};
const PortRule kPortRules[] = {
    {kTransportTcp, 11528, &Own<&QikInspector::InspectTcp>},
    {kTransportTcp, 0, &Own<&QikInspector::InspectTcp>},
    {kTransportTcp, 0, &Own<&QikInspector::InspectCommand>},
    {kTransportUdp, 0, &Own<&QikInspector::InspectUdp>},
};

struct HttpRule {
  const char* key;
  const char* value;
  Maker callback;
};
// qik.com is the main domain (media.qik.com its media host), qikimg.com
// the image domain and qik.s3.amazonaws.com its storage.
const HttpRule kHttpRules[] = {
    {"Host", "qik.com", &Own<&QikInspector::InspectApi>},
    {"Host", "*.qik.com", &Own<&QikInspector::InspectApi>},
    {"Host", "*.qikimg.com", &Own<&QikInspector::PushQik>},
    {"Host", "media.qik.com", &Own<&QikInspector::PushView>},
    {"Host", "qik.s3.amazonaws.com", &Own<&QikInspector::PushQik>},
    {"User-Agent", "QikSkype/*", &Own<&QikInspector::PushQik>},
};
const char* const kTlsRules[] = {"qik.com", "*.qik.com", "qik.s3.amazonaws.com"};

// Endings of a stream's API path, tested in this order.
const char* const kPostEndings[] = {"/sharings/facebook_videos", "/sharings/twitter_statuses",
                                    "/sharings/youtube_videos"};
constexpr char kShareEnding[] = "/stream_sharings";

bool EndsWith(const FlowString& v, const char* text) {
  const uint64_t n = std::char_traits<char>::length(text);
  return v.length >= n && v.buffer->ReverseCompare(v.start + v.length - 1, text, n) == 0;
}

}  // namespace

bool InitQikPlugin() {
  for (const char* name : {"QIK", "QIKUPLOD", "QIKSHARE", "QIKPOST", "QIKVIEW", "QIKCHAT"}) RegisterProtocol(name);
  return true;
}

void QikInspector::SetRules(bool add) {
  IpPortRuleStore* ports = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  auto* tls = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  for (const PortRule& r : kPortRules) {
    if (add)
      AddPortRule(ports, r.proto, r.callback(this), r.port);
    else
      RemovePortRule(ports, r.proto, r.callback(this), r.port);
  }
  if (http)
    for (const HttpRule& r : kHttpRules) {
      if (add)
        http->AddRule(r.key, r.value, r.callback(this), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
      else
        http->RemoveRule(r.key, r.value, r.callback(this));
    }
  if (tls)
    for (const char* pattern : kTlsRules) {
      const InspectorCallback push = InspectorCallback::Bind<&QikInspector::PushQik>(this);
      if (add)
        tls->AddHostRule(pattern, push, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
      else
        tls->RemoveHostRule(pattern, push);
    }
}

void QikInspector::Initialize() {
  qik_id_ = GetProtocolId("QIK");
  upload_id_ = GetProtocolId("QIKUPLOD");
  share_id_ = GetProtocolId("QIKSHARE");
  post_id_ = GetProtocolId("QIKPOST");
  view_id_ = GetProtocolId("QIKVIEW");
  chat_id_ = GetProtocolId("QIKCHAT");
  SetRules(true);
}

void QikInspector::ExitThread() { SetRules(false); }

uint32_t QikInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t QikInspector::PushQik(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, qik_id_);
  return kDone;
}

uint32_t QikInspector::PushView(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushTwoProtocols(conn, qik_id_, view_id_);
  return kDone;
}

uint32_t QikInspector::InspectApi(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  // What was pushed after the web protocol that matched goes.
  const int32_t web_id = parent ? parent->GetProtocolId() : 0;
  AppStack& stack = conn->app_stack;
  auto first = stack.find(web_id);
  if (web_id != 0 && first != stack.end() && first != stack.back()) {
    auto next = first;
    ++next;
    stack.erase_from(next);
  }
  PushProtocolAlways(conn, qik_id_);
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (!web || !web->GetHeader("POST", uri) || !uri.buffer || uri.length < kMinApiUri ||
      uri.buffer->Compare(uri.start, kStreams, sizeof(kStreams) - 1) != 0)
    return kDone;
  for (const char* ending : kPostEndings)
    if (EndsWith(uri, ending)) {
      stack.Push(post_id_, false);
      return kDone;
    }
  if (EndsWith(uri, kShareEnding)) stack.Push(share_id_, false);
  return kDone;
}

}  // namespace zorv
