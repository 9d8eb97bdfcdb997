#include "http_dpi.h"


#include "http_inspector.h"
#include "framework/address_text.h"
#include "zorv/conn.h"
#include "zorv/flow_helpers.h"
#include "zorv/memtag_guard.h"
#include "zorv/runtime.h"

namespace zorv {
namespace http {

namespace {

HttpInspector* Instance() { return ThreadInstance<HttpInspector>(); }

// The field's decimal value, at most 0xFFFF.
bool Status16(const FlowString& f, uint16_t* out) {
  *out = 0;
  return f.buffer && ParseFlowUInt16(*f.buffer, 10, f.start, f.start + f.length, out, 0xFFFF);
}

bool BeginsWithChunked(const FlowString& v) { return v.length >= 7 && v.Compare(0, "chunked", 7) == 0; }

// A non-zero decimal Content-Length.
bool HasNonZeroLength(const WebMessage& m) {
  FlowString v;
  uint64_t n = 0;
  return m.header.Find("Content-Length", v) && v.buffer &&
         ParseFlowUInt64(*v.buffer, 10, v.start, v.start + v.length, &n, ~uint64_t{0}) && n != 0;
}

// Decimal digits of [from, to) of the text, at most 65535; an empty run
// is port 0.
bool ParsePort(const char* from, const char* to, uint16_t* port) {
  *port = 0;
  uint32_t v = 0;
  if (to - from > 5) return false;
  for (const char* p = from; p < to; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  if (v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

HttpDpi::HttpDpi(KeyValueRuleStore* rules, const WebMethodList* methods, const WebAttributes* attributes)
    : WebDpi(rules, methods, attributes) {}

HttpDpi::~HttpDpi() {
  if (tunnel_) tunnel_->Close();
  tunnel_.reset();
}

int32_t HttpDpi::GetProtocolId() {
  HttpInspector* h = Instance();
  return h ? h->protocol_id() : 0;
}

bool HttpDpi::BuildRequestUrl(const WebMessage& m, lyx::string& url) {
  url = lyx::string();
  const FlowString& uri = m.line.fields[1];
  if (uri.length == 0) return false;
  lyx::string uri_text = uri.ToString();
  if (uri_text.empty()) return false;
  if (uri.length >= 7 && uri.Compare(0, "http://", 7) == 0) {
    url = uri_text;
    return !url.empty();
  }
  url.assign("http://");
  if (uri_text[0] == '/') {
    FlowString host;
    if (!m.header.Find("Host", host)) {
      url = lyx::string();
      return false;
    }
    url.append(host.ToString());
  }
  url.append(uri_text);
  return !url.empty();
}

void HttpDpi::NormaliseHost(WebMessage& m) {
  KeyValueHeader& header = m.header;
  const KeyValueEntry* found = header.FindEntry("Host");
  if (!found) return;
  const uint64_t length = found->value_end - found->value_start;
  if (length == 0 || length > 1024) return;
  char text[1025];
  FlowString value = header.Value(*found);
  if (!value.Copy(text, 0, length)) return;
  text[length] = 0;
  const char* end = text + length;

  uint64_t strip = 0;
  const char* host_end = end;  // one past the host without its port
  if (text[0] == '[') {
    const char* close = text;
    while (close < end && *close != ']') ++close;
    if (close == end) return;
    host_end = close + 1;
    if (host_end < end) {
      uint16_t port;
      if (*host_end != ':' || !ParsePort(host_end + 1, end, &port)) return;
      strip = static_cast<uint64_t>(end - host_end);
    }
  } else {
    const char* colon = nullptr;
    for (const char* p = text; p < end; ++p) {
      if (*p != ':') continue;
      if (colon) return;  // a bare IPv6 literal: nothing to strip
      colon = p;
    }
    if (colon) {
      uint16_t port;
      if (!ParsePort(colon + 1, end, &port)) return;  // malformed port: left alone
      strip = static_cast<uint64_t>(end - colon);
      host_end = colon;
    }
    if (host_end - text > 1 && host_end[-1] == '.') ++strip;
  }
  if (strip == 0 || strip >= length) return;
  KeyValueEntry copy = *found;
  if (!header.AddEntry(copy)) return;
  const_cast<KeyValueEntry*>(found)->value_end -= strip;
}

uint32_t HttpDpi::OnHeaders(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn, WebMessage& m) {
  MemTagGuard tag(MemTagGuard::kSubTag, 7);
  if (m.IsRequest()) {
    if (HttpInspector* h = Instance()) h->DispatchRequestUrl(*conn, m);
    const FlowString& method = m.line.fields[0];
    if (method.length >= 7 && method.buffer && method.buffer->CaseCompare(method.start, "CONNECT", 7) == 0) {
      connect_target_ = m.line.fields[1].ToString();
      return kNoHeaderRules;
    }
    connect_target_ = lyx::string();
  } else if (!connect_target_.empty()) {
    uint16_t code = 0;
    if (Status16(m.line.fields[1], &code) && code < 300) return kNoHeaderRules;
    connect_target_ = lyx::string();
  }
  NormaliseHost(m);
  return kContinue;
}

bool HttpDpi::HasBody(lyx::intrusive_ptr<Conn>& conn, WebMessage& m) {
  FlowString te;
  if (m.IsRequest()) {
    if (HasNonZeroLength(m)) return true;
    if (!m.header.Find("Transfer-Encoding", te)) return false;
    return BeginsWithChunked(te);
  }
  uint16_t code = 0;
  Status16(m.line.fields[1], &code);
  // The method of the request this response answers.
  WebTransaction* t = CurrentTransaction(*conn);
  if (t && murb_strcmp(t->method, "HEAD") == 0) return false;
  if (HasNonZeroLength(m)) return true;
  if (m.header.Find("Transfer-Encoding", te) && BeginsWithChunked(te)) return true;
  if ((code >= 100 && code <= 199) || code == 204 || code == 304) return false;
  if (!connect_target_.empty()) return false;
  const FlowString& version = m.line.fields[0];
  if (version.length <= 5) return false;
  return version.length - 5 >= 3 && version.Compare(5, "1.0", 3) == 0;
}

uint32_t HttpDpi::CheckEnd(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, 7);
  HttpInspector* h = Instance();
  const uint8_t d = conn->GetDirection() & 1;
  const uint32_t n = GetTransactionNumber(d);
  const uint32_t max = h ? h->max_transactions() : 0;
  if (max != 0 && conn->app_stack.Top() == GetProtocolId() && message_kind(d) == 1 && !HasChildren(*conn) &&
      connect_target_.empty() && n == max)
    set_state_word(kDone);
  if (h && h->MetadataWanted(*conn)) set_state_word(state_word() | kKeepAttributes);
  return state_word() == kDone ? kAbandon : kContinue;
}

uint32_t HttpDpi::OnTransactionComplete(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, 7);
  HttpInspector* h = Instance();
  const uint8_t d = conn->GetDirection() & 1;
  if (connect_target_.empty()) {
    if (!pending_callback().empty()) return kContinue;
    if (h && h->MetadataWanted(*conn)) return kContinue;
    const uint32_t max = h ? h->max_transactions() : 0;
    if (max == 0) return kContinue;
    return GetTransactionNumber(d) >= max ? kAbandon : kContinue;
  }
  conn->app_stack.Push(h ? h->tunnel_id() : 0, true);
  ClassifyConn* inner = new (kLocalPool) ClassifyConn(conn->GetKey());
  if (!inner) ThrowError(kErrorNoMemory);
  if (tunnel_) tunnel_->Close();
  tunnel_ = inner;
  if (!tunnel_) return kAbandon;
  Tuple& t = tunnel_->GetTuple();
  t.proto = 6;
  IpAddr address;
  uint16_t port = 0;
  ParseHostPort(address, connect_target_.c_str(), port);  // a host name leaves the address 0
  if (d == 0) {
    t.dst = address;
    t.dport = port;
  } else {
    t.src = address;
    t.sport = port;
  }
  if (parent) {
    for (uint32_t dir = 0; dir < 2; ++dir)
      parent->AddCallback(conn, dir, InspectorCallback::Bind<&HttpDpi::OnTunnelData>(this), Inspector::Data);
  }
  return kStopHere;
}

uint32_t HttpDpi::OnTunnelData(ParentDpi* parent, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, 7);
  if (!tunnel_ || !conn) return kDone;
  const uint8_t d = conn->GetDirection() & 1;
  tunnel_->SetDirection(d);
  AppStack& outer = conn->app_stack;
  AppStack& inner = tunnel_->app_stack;
  while (!outer.empty()) inner.splice(inner.end(), outer.begin());
  inner.SetCurrent(outer.Current());
  PktInfo payload(packet.data, packet.end, packet.offset, nullptr);
  lyx::intrusive_ptr<Conn> inner_conn;
  tunnel_->Classify(payload, inner_conn);
  while (!inner.empty()) outer.splice(outer.end(), inner.begin());
  outer.SetCurrent(inner.Current());
  const uint16_t s = tunnel_->GetState();
  if (s == kNoMatch || s == kDone) return kDone;
  if (parent) parent->AddCallback(conn, d, InspectorCallback::Bind<&HttpDpi::OnTunnelData>(this), Inspector::Data);
  return s;
}

}  // namespace http
}  // namespace zorv
