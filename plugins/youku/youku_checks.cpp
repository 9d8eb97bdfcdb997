// The youku plug-in's checks: the client framing, upload tokens, the
// Umeng header, and the playback sessions it learns.
#include "youku_inspector.h"
#include "framework/learnt_host.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/lyx/string.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kSessionHeader[] = "X-Playback-Session-Id";
constexpr char kPlaylist[] = "video.m3u8";
constexpr uint64_t kPlaylistLength = sizeof(kPlaylist) - 1;
constexpr char kToken[] = "upload_token=";
constexpr char kSliceToken[] = "&upload_token=";
constexpr char kFileSize[] = "&file_size=";
constexpr char kExt[] = "&ext=";
constexpr char kSliceLength[] = "&slice_length=";
// The token is 148 characters: "&file_size=" stands 161 bytes after the
// start of "upload_token=".
constexpr uint64_t kFileSizeAt = 161;
constexpr uint64_t kMinUploadUri = 174;
constexpr uint64_t kSliceTokenFromEnd = 162;

template <size_t N>
uint64_t Find(const FlowBuffer& b, uint64_t from, const char (&text)[N], uint64_t to) {
  return b.Find(from, text, N - 1, to);
}

IWebParent* WebParent(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

}  // namespace

bool YoukuInspector::IsClientMessage(const FlowBuffer& b, uint64_t from, uint64_t n) {
  if (n < 4 || b.Compare(from, "KU", 2) != 0) return false;
  const uint16_t w = b.GetUInt16(from + 2);
  if (n >= 8 && w == 3) return b.GetUInt32(from + 4) == n;
  return w == 0 || w == 1 || w == 4;
}

bool YoukuInspector::HasUploadToken(const FlowBuffer& b, uint64_t from, uint64_t to) {
  const uint64_t d = Find(b, from, kToken, to);
  if (d >= to || d >= b.End()) return false;
  if (d + 191 >= b.End()) return false;
  if (b.Compare(d + kFileSizeAt, kFileSize, sizeof(kFileSize) - 1) != 0) return false;
  const uint64_t ext = Find(b, d + 172, kExt, to);
  if (ext >= to || ext >= b.End()) return false;
  const uint64_t slice = Find(b, d + 177, kSliceLength, to);
  return slice < to && slice < b.End();
}

bool YoukuInspector::IsLearnableSessionId(const char* text, uint64_t length) {
  return IsLearnableHostName(text, length);
}

uint32_t YoukuInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t from = b.LastDeliveredOffset();
  if (from >= b.End() || !IsClientMessage(b, from, b.End() - from)) return kNoMatch;
  return PushYouku(parent, packet, tuple, conn);
}

uint32_t YoukuInspector::PushYouku(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, protocol_id());
  return kDone;
}

uint32_t YoukuInspector::OnPlaylist(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  FlowString uri;
  FlowString session;
  if (web && web->GetHeader("GET", uri) && uri.buffer && uri.length >= kPlaylistLength + 1 &&
      uri.buffer->ReverseCompare(uri.start + uri.length - 1, kPlaylist, kPlaylistLength) == 0 &&
      web->GetHeader(kSessionHeader, session) && session.buffer && session.length != 0) {
    // The whole value, whatever its bytes, once all of them are buffered
    // and it can be one literal rule.
    const lyx::string text = session.ToString();
    if (text.size() == session.length && IsLearnableSessionId(text.c_str(), text.size()))
      PostSyncEvent(kSessionEvent, text.c_str(), static_cast<uint32_t>(text.size()));
  }
  return PushYouku(parent, packet, tuple, conn);
}

uint32_t YoukuInspector::CheckUmeng(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  FlowString v;
  if (!web || !web->GetHeader("X-Umeng-Sdk", v) || !v.buffer || v.length <= 4) return kNoMatch;
  const uint64_t end = v.start + v.length;
  if (v.buffer->Find(v.start, "Paike", 5, end) >= end) return kNoMatch;
  return PushYouku(parent, packet, tuple, conn);
}

uint32_t YoukuInspector::CheckUploadBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.start_offset;
  if (start > b.End() || b.End() - start < kFileSizeAt || !HasUploadToken(b, start, b.End())) return kNoMatch;
  return PushYouku(parent, packet, tuple, conn);
}

uint32_t YoukuInspector::CheckUploadUri(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  FlowString uri;
  if (!web || !web->GetHeader("POST", uri) || !uri.buffer || uri.length < kMinUploadUri ||
      !HasUploadToken(*uri.buffer, uri.start, uri.start + uri.length))
    return kNoMatch;
  return PushYouku(parent, packet, tuple, conn);
}

uint32_t YoukuInspector::CheckSliceUri(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  FlowString uri;
  FlowString charset;
  if (!web || !web->GetHeader("GET", uri) || !uri.buffer || uri.length < kMinUploadUri) return kNoMatch;
  const uint64_t end = uri.start + uri.length;
  if (Find(*uri.buffer, uri.start, kSliceToken, end) != end - kSliceTokenFromEnd) return kNoMatch;
  if (!web->GetHeader("Charset", charset) || !charset.buffer || charset.length < 5 ||
      charset.buffer->Compare(charset.start, "UTF-8", 5) != 0)
    return kNoMatch;
  return PushYouku(parent, packet, tuple, conn);
}

void YoukuInspector::OnSessionEvent(const void* payload, uint32_t size) {
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  const char* text = static_cast<const char*>(payload);
  // Checked again where it arrives: a '*' would make a wildcard rule.
  if (!http || !text || !IsLearnableSessionId(text, size)) return;
  const lyx::string value(text, size);
  if (value.size() != size) return;
  http->AddRule(kSessionHeader, value, InspectorCallback::Bind<&YoukuInspector::PushYouku>(this), kPriorityWeak,
                kSessionEvent, kSessionSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
