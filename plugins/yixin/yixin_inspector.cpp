// The rule callbacks that look further into a request: the upload URL, the
// location-server request and the messenger's User-Agent.
#include "yixin_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kUploadPath[] = "/nos/upload?uid=";
constexpr uint64_t kUploadPathLength = sizeof(kUploadPath) - 1;
constexpr char kSession[] = "sid=";
constexpr char kResourceType[] = "resourceType=";
// An upload URL is longer than this.
constexpr uint64_t kMinUploadUrl = 35;

IWebParent* WebParent(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

// The '&' at or after `from` in [from, end) that starts the parameter
// `name`; `end` when there is none, nothing follows it or the name does not.
uint64_t FindParameter(const FlowBuffer& b, uint64_t from, uint64_t end, const char* name, uint64_t length) {
  const uint64_t amp = from < end ? b.Find(from, static_cast<uint8_t>('&'), end) : end;
  if (amp >= end || end - amp - 1 < length) return end;
  return b.Compare(amp + 1, name, length) == 0 ? amp : end;
}

}  // namespace

uint32_t YixinInspector::PushYixin(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, protocol_id());
  return kDone;
}

uint32_t YixinInspector::InspectUpload(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  FlowString method;
  FlowString url;
  if (!web || !web->GetMethod(method) || !method.buffer || method.length != 4 ||
      method.buffer->Compare(method.start, "POST", 4) != 0 || !web->GetUri(url) || !url.buffer)
    return kNoMatch;
  const FlowBuffer& b = *url.buffer;
  const uint64_t end = url.start + url.length;
  if (url.length <= kMinUploadUrl || b.Compare(url.start, kUploadPath, kUploadPathLength) != 0) return kNoMatch;
  // uid first, then sid, then resourceType.
  const uint64_t sid = FindParameter(b, url.start + kUploadPathLength, end, kSession, sizeof(kSession) - 1);
  if (sid >= end) return kNoMatch;
  const uint64_t type = FindParameter(b, sid + 5, end, kResourceType, sizeof(kResourceType) - 1);
  if (type >= end) return kNoMatch;
  return PushYixin(parent, packet, tuple, conn);
}

uint32_t YixinInspector::InspectServerListRequest(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                  lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  PushYixin(parent, packet, tuple, conn);
  if (conn->GetDirection() != 0 || !(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1,
                      InspectorCallback::Bind<&YixinInspector::InspectServerListReply>(this), Inspector::Data);
  return kKeepFollow;
}

uint32_t YixinInspector::InspectUserAgent(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  FlowString host;
  if (web && web->GetHeader("Host", host) && host.buffer && host.length <= kMaxLearntHost) {
    char text[kMaxLearntHost + 1] = {};
    host.buffer->Copy(text, host.start, host.length);
    if (IsLearnableHost(text, host.length)) PostHost(text, host.length);
  }
  return PushYixin(parent, packet, tuple, conn);
}

}  // namespace zorv
