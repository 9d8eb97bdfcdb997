// The qik plug-in's web and TLS rules and web callbacks.
#include "qik_inspector.h"

#include <string>

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kStreams[] = "/api2/streams/";
constexpr uint64_t kMinApiUri = 40;

using Q = QikInspector;
constexpr auto kApi = ServiceCall<&Q::InspectApi>;
constexpr auto kPushQik = ServiceCall<&Q::PushQik>;
constexpr auto kPushView = ServiceCall<&Q::PushView>;

// Endings of a stream's API path, tested in this order.
const char* const kPostEndings[] = {"/sharings/facebook_videos", "/sharings/twitter_statuses",
                                    "/sharings/youtube_videos"};
constexpr char kShareEnding[] = "/stream_sharings";

bool EndsWith(const FlowString& v, const char* text) {
  const uint64_t n = std::char_traits<char>::length(text);
  return v.length >= n && v.buffer->ReverseCompare(v.start + v.length - 1, text, n) == 0;
}

}  // namespace

// qik.com is the main domain (media.qik.com its media host), qikimg.com
// the image domain and qik.s3.amazonaws.com its storage.
const ServiceRule<QikInspector> QikInspector::kServiceRules[] = {
    {StoreHttp, "Host", "qik.com", kApi},
    {StoreHttp, "Host", "*.qik.com", kApi},
    {StoreHttp, "Host", "*.qikimg.com", kPushQik},
    {StoreHttp, "Host", "media.qik.com", kPushView},
    {StoreHttp, "Host", "qik.s3.amazonaws.com", kPushQik},
    {StoreHttp, "User-Agent", "QikSkype/*", kPushQik},
    {StoreTls, "Host", "qik.com", kPushQik},
    {StoreTls, "Host", "*.qik.com", kPushQik},
    {StoreTls, "Host", "qik.s3.amazonaws.com", kPushQik},
    ServiceRuleEnd<QikInspector>(),
};

uint32_t QikInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t QikInspector::PushQik(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, qik_id());
  return kDone;
}

uint32_t QikInspector::PushView(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushTwoProtocols(conn, qik_id(), view_id());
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
  PushProtocolAlways(conn, qik_id());
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (!web || !web->GetHeader("POST", uri) || !uri.buffer || uri.length < kMinApiUri ||
      uri.buffer->Compare(uri.start, kStreams, sizeof(kStreams) - 1) != 0)
    return kDone;
  for (const char* ending : kPostEndings)
    if (EndsWith(uri, ending)) {
      stack.Push(post_id(), false);
      return kDone;
    }
  if (EndsWith(uri, kShareEnding)) stack.Push(share_id(), false);
  return kDone;
}

}  // namespace zorv
