#include "sip_dpi.h"

#include "sdp_walk.h"
#include "sip_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_helpers.h"
#include "zorv/memtag_guard.h"
#include "zorv/runtime.h"

namespace zorv {
namespace sip {

namespace {

SipInspector* Instance() { return ThreadInstance<SipInspector>(); }

// Services named by the domain of the From address (after the '@').
struct FromDomainRow {
  const char* pattern;
  int32_t SipProtocolIds::*id;
};
constexpr FromDomainRow kFromDomainTable[] = {
    {"magicjack.com", &SipProtocolIds::magicjak},  // magicJack's service domain
    {"voncp.com", &SipProtocolIds::vonage},        // Vonage's registrar domain
    {"vonage", &SipProtocolIds::vonage},
    {"t-mobileusa", &SipProtocolIds::tmobile},
    {nullptr, nullptr},
};

// The first header of the full name, else the first of the compact form;
// names are compared whole, without regard to case.
const KeyValueEntry* FindHeader(const KeyValueHeader& h, const char* name, const char* compact) {
  const KeyValueEntry* e = h.FindEntry(name);
  return e ? e : h.FindEntry(compact);
}

bool BeginsWith(const FlowString& v, const char* text) {
  const uint64_t n = murb_strlen(text);
  return v.length >= n && v.Compare(0, text, n) == 0;
}

bool IsSdpType(const KeyValueHeader& h, const KeyValueEntry* e) { return e && BeginsWith(h.Value(*e), "application/sdp"); }

}  // namespace

SipDpi::SipDpi(KeyValueRuleStore* rules, const WebMethodList* methods, const WebAttributes* attributes)
    : WebDpi(rules, methods, attributes) {}

SipDpi::~SipDpi() = default;

int32_t SipDpi::GetProtocolId() {
  SipInspector* s = Instance();
  return s ? s->protocol_id() : 0;
}

void SipDpi::ReadBoundary(const FlowString& v) {
  if (v.length < 10 || !v.buffer || v.buffer->CaseCompare(v.start, "multipart/", 10) != 0) return;
  const uint64_t key = v.Find(0, "boundary=", 9);
  if (key >= v.length) return;
  uint64_t from = key + 9;
  uint64_t to;
  if (from < v.length && v.At(from) == '"') {
    ++from;
    to = v.Find(from, static_cast<uint8_t>('"'));
    if (to >= v.length) return;  // no closing quote: no boundary
  } else {
    to = v.Find(from, static_cast<uint8_t>(';'));
    if (to > v.length) to = v.length;
    while (to > from && (v.At(to - 1) == ' ' || v.At(to - 1) == '\t')) --to;
  }
  if (to <= from || to - from > 256) return;
  lyx::string text = v.Sub(from, to - from).ToString();
  if (text.size() != to - from) return;
  boundary_.assign("\r\n--");
  if (!boundary_.append(text)) boundary_ = lyx::string();
}

uint32_t SipDpi::OnHeaders(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn, WebMessage& m) {
  MemTagGuard tag(MemTagGuard::kSubTag, 13);
  SipInspector* s = Instance();
  const uint32_t d = conn->GetDirection() & 1;
  const KeyValueHeader& h = m.header;
  sdp_pending_ = 0;
  body_length_ = 0;
  boundary_ = lyx::string();

  bool length_read = false;
  if (const KeyValueEntry* e = FindHeader(h, "Content-Length", "l")) {
    const FlowString v = h.Value(*e);
    uint64_t n = 0;
    if (v.buffer && ParseFlowUInt64(*v.buffer, 10, v.start, v.start + v.length, &n, ~uint64_t{0})) {
      body_length_ = n;
      length_read = true;
    }
  } else {
    // Without a length, a datagram's body is the rest of it; a stream
    // cannot be cut into messages.
    if (!s || !conn->app_stack.Contains(s->ids().udp)) return kAbandon;
    const FlowBuffer& b = conn->buffers[d];
    body_length_ = b.End() > b.read_position ? b.End() - b.read_position : 0;
    length_read = true;
  }
  if (length_read && body_length_ != 0) {
    if (const KeyValueEntry* e = FindHeader(h, "Content-Type", "c")) ReadBoundary(h.Value(*e));
  }

  const bool request = m.IsRequest();
  if (app_id_ == 0 && request && from_seen_[d] == 0) CheckFromDomain(m, *conn);

  bool qualifies = false;
  if (request) {
    const FlowString& method = m.line.fields[0];
    qualifies = method.length >= 6 && method.Compare(0, "INVITE", 6) == 0;
  } else {
    const FlowString& code = m.line.fields[1];
    uint16_t status = 0;
    qualifies = code.buffer && ParseFlowUInt16(*code.buffer, 10, code.start, code.start + code.length, &status, 0xFFFF) &&
                status < 300;
  }
  if (!qualifies || d == 0) return kContinue;
  if (IsSdpType(h, h.FindEntry("Content-Type")) || IsSdpType(h, h.FindEntry("c"))) sdp_pending_ = 1;
  return kContinue;
}

void SipDpi::CheckFromDomain(const WebMessage& m, Conn& conn) {
  const KeyValueHeader& h = m.header;
  const KeyValueEntry* e = FindHeader(h, "From", "f");
  if (!e) return;
  const uint32_t d = conn.GetDirection() & 1;
  const FlowString v = h.Value(*e);
  const uint64_t at = v.Find(0, static_cast<uint8_t>('@'));
  SipInspector* s = Instance();
  if (at < v.length && s) {
    for (const FromDomainRow* row = kFromDomainTable; row->pattern; ++row) {
      if (v.Find(at, row->pattern, murb_strlen(row->pattern)) >= v.length) continue;
      app_id_ = s->ids().*(row->id);
      if (app_id_ != 0) conn.app_stack.PushUnlessTop(app_id_);
      set_state_word(state_word() & ~uint32_t{kKeep});
      break;
    }
  }
  from_seen_[d] = 1;
}

void SipDpi::NoteApplication(Conn& conn) {
  const int32_t top = conn.app_stack.Top();
  if (top != GetProtocolId()) app_id_ = top;
}

uint32_t SipDpi::CheckEnd(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, 13);
  const WebMessage* m = CurrentHeader(*conn);
  const bool request = m && m->IsRequest();
  if (app_id_ == 0 && request) NoteApplication(*conn);
  if (body_length_ >= 1 && body_length_ <= kMaxSdpBody) {
    if (sdp_pending_) {
      ParseSdpBody(*conn, request);
    } else if (!boundary_.empty()) {
      ParseMultipartSdp(*conn, request);
    }
  }
  if (conn->flags & ConnFlags::Follow) set_state_word(state_word() | kKeepFollow);
  SipInspector* s = Instance();
  if ((conn->flags & ConnFlags::Metadata) && s && s->SdpWanted()) set_state_word(state_word() | kKeepAttributes);
  return state_word() == kDone ? kAbandon : kContinue;
}

bool SipDpi::IsFinalStatus(uint32_t status) const {
  if (status < 200) return false;
  SipDpi* self = const_cast<SipDpi*>(this);
  uint32_t n = 0;
  for (uint32_t d = 0; d < 2; ++d) {
    if (message_kind(d) != 1) continue;
    TransactionList& opposite = self->transactions(d ^ 1);
    if (opposite.empty()) continue;
    const uint32_t number = opposite.begin()->number;
    if (number > n) n = number;
  }
  SipInspector* s = Instance();
  const uint32_t max = s ? s->maxpersist() : 1;
  if (max != 0 && n >= max) self->set_state_word(state_word() & ~uint32_t{kKeep});
  return false;
}

// ---- SDP bodies ----

void SipDpi::ParseSdpBody(Conn& conn, bool request) {
  FlowBuffer& b = conn.buffers[conn.GetDirection() & 1];
  const uint64_t p = b.read_position;
  const uint64_t e = p + body_length_;
  if (b.End() < e) {
    b.Sync();  // the rest of the body comes later
    return;
  }
  sdp_pending_ = 0;
  KeyValueHeader lines('=');
  uint64_t pos = p;
  if (!lines.Parse(b, pos, e) || pos != e) return;
  if (SipInspector* s = Instance()) s->DispatchSdp(request, lines, FlowString(&b, p, e - p));
  if (lines.Count() > 0) ParseSdpMedia(lines);
}

void SipDpi::ParseMultipartSdp(Conn& conn, bool request) {
  FlowBuffer& b = conn.buffers[conn.GetDirection() & 1];
  const uint64_t p = b.read_position;
  const uint64_t end = p + body_length_;
  if (b.End() < end) {
    b.Sync();
    return;
  }
  const lyx::string delimiter = boundary_;
  boundary_ = lyx::string();  // walked once
  const uint64_t n_delim = delimiter.size();
  if (n_delim == 0) return;
  // A delimiter at the very start follows the CR LF that ends the head.
  uint64_t search = p >= 2 && p - 2 >= b.Begin() ? p - 2 : p;
  SipInspector* s = Instance();
  while (search < end) {
    const uint64_t at = b.Find(search, delimiter.c_str(), n_delim, end);
    if (at >= end || at + 2 >= end) break;
    const uint64_t part = at + n_delim + 2;
    if (part > end) break;
    uint64_t next = b.Find(part, delimiter.c_str(), n_delim, end);
    if (next > end) next = end;
    KeyValueHeader part_headers(':');
    uint64_t body = part;
    if (part_headers.Parse(b, body, next) && part_headers.Count() > 0 &&
        IsSdpType(part_headers, part_headers.FindEntry("Content-Type"))) {
      KeyValueHeader lines('=');
      uint64_t pos = body;
      if (lines.Parse(b, pos, next) && pos == next) {
        if (s) s->DispatchSdp(request, lines, FlowString(&b, body, next - body));
        if (lines.Count() > 0) ParseSdpMedia(lines);
      }
    }
    if (next >= end) break;
    if (next + n_delim + 2 <= end && b.Compare(next + n_delim, "--", 2) == 0) break;  // closing delimiter
    search = body > search ? body : search + 1;
  }
}

void SipDpi::ParseSdpMedia(const KeyValueHeader& lines) {
  SipInspector* s = Instance();
  if (!s) return;
  const SipProtocolIds& ids = s->ids();
  SdpWalk walk(lines);
  IpAddr session_first, session_last;
  const bool session = walk.NextConnection(session_first, session_last);
  SdpMedia media;
  while (walk.NextMedia(media)) {
    IpAddr first, last;
    if (!walk.NextConnection(first, last)) {
      if (!session) return;
      first = session_first;
      last = session_last;
    }
    const SdpTransport kind = media.transport;
    int32_t t = ids.udp;
    switch (kind) {
      case SdpTransport::kRtp: t = ids.rtp; break;
      case SdpTransport::kSrtp: t = ids.srtp; break;
      case SdpTransport::kSsl: t = ids.ssl; break;
      case SdpTransport::kTcp: t = ids.tcp; break;
      case SdpTransport::kUdp: t = ids.udp; break;
    }
    const bool rtp = kind == SdpTransport::kRtp;
    const bool secure = kind == SdpTransport::kSrtp;
    int32_t label = 0;
    if (app_id_ != 0) {
      s->FindMediaApp(app_id_, media.name.data(), media.name.size(), &label);
    } else if (rtp || secure) {
      const std::string_view kind5 = media.name.substr(0, 5);
      if (kind5 == "audio") label = rtp ? ids.rtp_audio : ids.srtp_audio;
      if (kind5 == "video") label = rtp ? ids.rtp_video : ids.srtp_video;
    }
    const int32_t control = rtp ? ids.rtcp : ids.srtcp;
    MediaEndpointEvent m;
    m.app_id = app_id_;
    m.media_app_id = label;
    m.first = first;
    m.last = last;
    if (rtp || secure) {
      m.media_id = t;
      m.port = media.port;
      m.transport = 17;
      s->LearnMedia(m);
      // Port 65535 has no odd neighbour: no control-channel rule (port 0
      // would be any port).
      if (media.port < 0xFFFF) {
        m.media_id = control;
        m.port = static_cast<uint16_t>(media.port + 1);
        s->LearnMedia(m);
      }
    } else if (app_id_ != 0 || label != 0) {
      m.media_id = t;
      m.port = media.port;
      m.transport = t == ids.udp ? 17 : 6;
      s->LearnMedia(m);
    }
    SdpCandidate c;
    while (walk.NextCandidate(c)) {
      MediaEndpointEvent mc = m;
      if (rtp || secure) {
        if (c.component == 1) {
          mc.media_id = t;
        } else if (c.component == 2) {
          mc.media_id = control;
        } else {
          continue;
        }
      } else {
        if (app_id_ == 0 && label == 0) continue;
        mc.media_id = t;
      }
      mc.first = mc.last = c.address;
      mc.port = c.port;
      mc.transport = c.transport;
      s->LearnMedia(mc);
    }
  }
}

}  // namespace sip
}  // namespace zorv
