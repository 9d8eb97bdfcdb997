#include "google_talk_relay.h"

#include "framework/learnt_address.h"
#include "framework/learnt_host.h"
#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"
#include "google_inspector.h"
#include "google_text.h"
#include "zorv/conn.h"
#include "zorv/murb_c.h"
#include "zorv/parent_dpi.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv::google {

namespace {

using G = GoogleInspector;

// The session types of the chat client's file sharing and voice calls.
constexpr const char* kShareSession = "http://www.google.com/session/share";
constexpr const char* kPhoneSession = "http://www.google.com/session/phone";
// The longest address literal (an IPv6 address with an IPv4 tail).
constexpr uint64_t kMaxAddressText = 45;
// An address line's value is longer than this.
constexpr uint64_t kMinAddressValue = 6;

IWebParent* WebOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

void PutU32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}
uint32_t GetU32(const uint8_t* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}
void PutU16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}
uint16_t GetU16(const uint8_t* in) { return static_cast<uint16_t>((in[0] << 8) | in[1]); }

// The user name of a serialised or in-memory event: `n` bytes at `name`,
// the last the NUL.
bool IsEventName(const uint8_t* name, uint64_t n) {
  return n >= 2 && name[n - 1] == 0 && IsLiteralUsername(reinterpret_cast<const char*>(name), n - 1);
}

// A window's bytes as one address literal.
bool ParseAddressWindow(const FlowString& value, IpAddr& out) {
  char text[kMaxAddressText + 1];
  if (value.length == 0 || value.length > kMaxAddressText || !value.Copy(text, 0, value.length)) return false;
  text[value.length] = 0;
  return ParseAddressLiteral(text, value.length, out);
}

// An address the learnt rules may take, else zero.
IpAddr Learnable(const IpAddr& a) { return IsLearnableAddress(a) ? a : IpAddr(); }

// Each "key=value" line of the window (CR LF or LF ends a line; the last
// may end with the window); false from `visit` stops the walk.
template <typename Visit>
void ForEachLine(const FlowString& body, Visit visit) {
  uint64_t at = 0;
  while (at < body.length) {
    uint64_t end = body.Find(at, static_cast<uint8_t>('\n'));
    uint64_t next = end < body.length ? end + 1 : body.length;
    if (end > at && body.At(end - 1) == '\r') --end;
    const FlowString line = body.Sub(at, end - at);
    const uint64_t eq = line.Find(0, static_cast<uint8_t>('='));
    if (eq < line.length && !visit(line.Sub(0, eq), line.Sub(eq + 1, line.length - eq - 1))) return;
    at = next;
  }
}

bool SameNoCase(const FlowString& value, const char* text) {
  return value.length == murb_strlen(text) && BeginsWithNoCase(value, text);
}

}  // namespace

// ---- The event ----

uint32_t TalkRelayWireSize(uint32_t payload_size) {
  return payload_size >= sizeof(TalkRelayEventHead) ? payload_size - 8 : 0;
}
uint32_t TalkRelayPayloadSize(uint32_t wire_size) {
  return wire_size >= kTalkRelayWireHead && wire_size <= 0xFFFFFFFFu - 8 ? wire_size + 8 : 0;
}

bool SerializeTalkRelayEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  constexpr uint32_t kHead = sizeof(TalkRelayEventHead);
  if (!input || !output || input_size < kHead + 2 || output_size != input_size - 8) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  if (!IsEventName(in + kHead, input_size - kHead)) return false;
  TalkRelayEventHead head;
  murb_memcpy(&head, in, kHead);
  auto* out = static_cast<uint8_t*>(output);
  PutU32(out, head.transport_protocol);
  PutU32(out + 4, head.application_protocol);
  PutU32(out + 8, head.media_protocol);
  if (!SerializeAddresses(head.relays, 5 * sizeof(IpAddr), out + 12, 5 * sizeof(IpAddr))) return false;
  PutU16(out + 92, head.relay_port);
  PutU16(out + 94, head.stun_port);
  murb_memcpy(out + kTalkRelayWireHead, in + kHead, input_size - kHead);
  return true;
}

bool DeserializeTalkRelayEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  constexpr uint32_t kHead = sizeof(TalkRelayEventHead);
  if (!input || !output || input_size < kTalkRelayWireHead + 2 || input_size > 0xFFFFFFFFu - 8 ||
      output_size != input_size + 8)
    return false;
  const auto* in = static_cast<const uint8_t*>(input);
  if (!IsEventName(in + kTalkRelayWireHead, input_size - kTalkRelayWireHead)) return false;
  TalkRelayEventHead head;
  head.transport_protocol = GetU32(in);
  head.application_protocol = GetU32(in + 4);
  head.media_protocol = GetU32(in + 8);
  if (!DeserializeAddresses(in + 12, 5 * sizeof(IpAddr), head.relays, 5 * sizeof(IpAddr))) return false;
  head.relay_port = GetU16(in + 92);
  head.stun_port = GetU16(in + 94);
  auto* out = static_cast<uint8_t*>(output);
  murb_memcpy(out, &head, kHead);
  murb_memcpy(out + kHead, in + kTalkRelayWireHead, input_size - kTalkRelayWireHead);
  return true;
}

bool IsLiteralUsername(const char* text, uint64_t n) {
  return n <= kMaxTalkUsername && IsLearnableHostName(text, n);
}

bool ReadTalkRelayEvent(const void* payload, uint32_t size, TalkRelayEventHead* head, const char** username) {
  constexpr uint32_t kHead = sizeof(TalkRelayEventHead);
  if (!payload || !head || !username || size < kHead + 2) return false;
  const auto* in = static_cast<const uint8_t*>(payload);
  if (!IsEventName(in + kHead, size - kHead)) return false;
  murb_memcpy(head, in, kHead);
  *username = reinterpret_cast<const char*>(in + kHead);
  return true;
}

bool PostTalkRelayEvent(const TalkRelayEventHead& head, const FlowString& username) {
  constexpr uint32_t kHead = sizeof(TalkRelayEventHead);
  uint8_t payload[kHead + kMaxTalkUsername + 1];
  if (username.length == 0 || username.length > kMaxTalkUsername) return false;
  if (!username.Copy(payload + kHead, 0, username.length)) return false;
  if (!IsLiteralUsername(reinterpret_cast<const char*>(payload + kHead), username.length)) return false;
  payload[kHead + username.length] = 0;
  murb_memcpy(payload, &head, kHead);
  return PostSyncEvent(kGoogleTalkRelayEvent, payload, static_cast<uint32_t>(kHead + username.length + 1));
}

// ---- Body lines ----

bool FindLineValue(const FlowString& body, const char* name, FlowString& out) {
  const uint64_t n = murb_strlen(name);
  const uint64_t at = body.Find(0, name, n);
  if (at >= body.length || n > body.length - at) return false;
  const uint64_t start = at + n;
  if (start >= body.length) return false;
  const uint64_t cr = body.Find(start, static_cast<uint8_t>('\r'));
  if (cr + 1 >= body.length || body.At(cr + 1) != '\n') return false;
  out = body.Sub(start, cr - start);
  return true;
}

bool ParseLineAddress(const FlowString& body, const char* name, IpAddr& out) {
  FlowString value;
  out = IpAddr();
  return FindLineValue(body, name, value) && value.length > kMinAddressValue && ParseAddressWindow(value, out);
}

bool ParseLineAddressList(const FlowString& body, const char* name, IpAddr* out, uint32_t count) {
  FlowString value;
  for (uint32_t i = 0; i < count; ++i) out[i] = IpAddr();
  if (!FindLineValue(body, name, value) || value.length <= kMinAddressValue) return false;
  uint64_t at = 0;
  for (uint32_t i = 0; i < count && at < value.length; ++i) {
    const uint64_t semi = value.Find(at, static_cast<uint8_t>(';'));
    if (!ParseAddressWindow(value.Sub(at, semi - at), out[i])) return false;
    at = semi + 1;
  }
  return true;
}

// ---- The answer ----

uint32_t GoogleTalkRelayDpi::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

TalkRelayEventHead GoogleTalkRelayDpi::Head() const {
  TalkRelayEventHead head;
  head.transport_protocol = static_cast<uint32_t>(transport_);
  head.application_protocol = static_cast<uint32_t>(application_);
  head.media_protocol = static_cast<uint32_t>(media_);
  return head;
}

uint32_t GoogleTalkRelayDpi::InspectResponse(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebOf(parent);
  if (!web || !conn || !(conn->flags & ConnFlags::Follow)) return kDone;
  FlowString type;
  if (!web->GetHeader("Content-Type", type) || !BeginsWith(type, "text/")) return kDone;
  InspectorCallback body;
  FlowString coding;
  if (BeginsWith(type, "text/plain") && web->GetHeader("Transfer-Encoding", coding) && BeginsWith(coding, "chunked"))
    body = InspectorCallback::Bind<&GoogleTalkRelayDpi::ParseChunkedBody>(this);
  else if (BeginsWith(type, "text/html"))
    body = InspectorCallback::Bind<&GoogleTalkRelayDpi::ParseFormBody>(this);
  else
    return kKeepFollow;
  parent->AddCallback(conn, conn->GetDirection() & 1, body, Inspector::DataAfterSync);
  return kKeepFollow;
}

uint32_t GoogleTalkRelayDpi::ParseChunkedBody(ParentDpi* parent, PktInfo&, Tuple& tuple,
                                              lyx::intrusive_ptr<Conn>& conn) {
  return ReadBody(parent, tuple, conn, false);
}

uint32_t GoogleTalkRelayDpi::ParseFormBody(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return ReadBody(parent, tuple, conn, true);
}

uint32_t GoogleTalkRelayDpi::ReadBody(ParentDpi* parent, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, bool form) {
  IWebParent* web = WebOf(parent);
  if (!web || !conn) return kDone;
  FlowString piece;
  bool more = false;
  const bool have = web->GetBody(conn, piece, more);
  if (have && piece.length > 0 && (form ? ReadFormPiece(piece, tuple) : ReadChunkedPiece(piece))) return kDone;
  if (!have || !more || ++pieces_ >= kMaxBodyPieces) return kDone;
  const InspectorCallback next = form ? InspectorCallback::Bind<&GoogleTalkRelayDpi::ParseFormBody>(this)
                                      : InspectorCallback::Bind<&GoogleTalkRelayDpi::ParseChunkedBody>(this);
  parent->AddCallback(conn, conn->GetDirection() & 1, next, Inspector::DataAfterSync);
  return kKeepFollow;
}

bool GoogleTalkRelayDpi::ReadChunkedPiece(const FlowString& piece) {
  FlowString username, relay, stun;
  bool has_username = false, has_relay = false, has_stun = false;
  ForEachLine(piece, [&](const FlowString& key, const FlowString& value) {
    if (!has_username && BeginsWithNoCase(key, "username")) {
      username = value;
      has_username = true;
    } else if (!has_relay && SameNoCase(key, "relay.ip")) {
      relay = value;
      has_relay = true;
    } else if (!has_stun && SameNoCase(key, "stun.ip")) {
      stun = value;
      has_stun = true;
    }
    return true;
  });
  if (!has_username || username.length == 0 || username.length > kMaxTalkUsername) return false;
  TalkRelayEventHead head = Head();
  IpAddr address;
  // The relay's address; the STUN server's only when there is none.
  if (has_relay && ParseAddressWindow(relay, address) && IsLearnableAddress(address))
    head.relays[0] = address;
  else if (has_stun && ParseAddressWindow(stun, address) && IsLearnableAddress(address))
    head.stun_address = address;
  else
    return false;
  return PostTalkRelayEvent(head, username);
}

bool GoogleTalkRelayDpi::ReadFormPiece(const FlowString& piece, const Tuple& tuple) {
  TalkRelayEventHead head = Head();
  FlowString username, relay_port, stun_port;
  if (!FindLineValue(piece, "username=", username) || username.length == 0 || username.length > kMaxTalkUsername)
    return false;
  if (!ParseLineAddressList(piece, "relay.ip=", head.relays, 3)) return false;
  if (!FindLineValue(piece, "relay.udp_port=", relay_port) || !relay_port.ToUInt16(0, &head.relay_port))
    return false;
  if (!ParseLineAddress(piece, "stun.ip=", head.stun_address)) return false;
  if (!FindLineValue(piece, "stun.port=", stun_port) || !stun_port.ToUInt16(0, &head.stun_port)) return false;
  for (IpAddr& relay : head.relays) relay = Learnable(relay);
  head.stun_address = Learnable(head.stun_address);
  if (head.relays[0].IsUnspecified() && head.stun_address.IsUnspecified()) return false;
  head.peer = Learnable(tuple.dst);
  return PostTalkRelayEvent(head, username);
}

// ---- The session requests (members of GoogleInspector) ----

bool GoogleInspector::IsRelaySessionRequest(IWebParent& web) {
  FlowString target, host;
  if (!web.GetHeader("GET", target) || !BeginsWith(target, "/create_session")) return false;
  if (!web.GetHeader("Host", host) || host.length == 0) return false;
  if (BeginsWith(host, "relay.")) return true;
  // Otherwise only a host given as one address literal ("a.b.c.d:port"
  // holds a ':' and is no IPv6 address either).
  IpAddr address;
  return ParseAddressWindow(host, address);
}

uint32_t GoogleInspector::FollowRelaySession(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, int32_t transport,
                                             uint32_t application, int32_t media) {
  auto* relay = new (kLocalPool) GoogleTalkRelayDpi(transport, protocol_id(application), media);
  if (!relay) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  lyx::intrusive_ptr<Inspector> hold(relay);
  // The server's answer comes the other way.
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1,
                      InspectorCallback::Bind<&GoogleTalkRelayDpi::InspectResponse>(relay), Inspector::Data);
  return kKeepFollow;
}

uint32_t GoogleInspector::InspectTalkSession(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  Accept(*conn, kTalk);
  IWebParent* web = WebOf(parent);
  FlowString session;
  if (!web || !IsRelaySessionRequest(*web) || !web->GetHeader("X-Session-Type", session)) return kDone;
  if (!(conn->flags & ConnFlags::Follow)) return kDone;
  int32_t transport = 0, media = 0;
  if (BeginsWith(session, kShareSession)) {
    media = protocol_id(kTalkFile);
  } else if (BeginsWith(session, kPhoneSession)) {
    transport = rtp_id_;
    media = protocol_id(kTalkAudio);
  }
  return FollowRelaySession(parent, conn, transport, kTalk, media);
}

uint32_t GoogleInspector::InspectGadgetSession(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  Accept(*conn, kTalkGadget);
  IWebParent* web = WebOf(parent);
  FlowString session, stream;
  if (!web || !IsRelaySessionRequest(*web) || !web->GetHeader("X-Session-Type", session) ||
      !web->GetHeader("X-Stream-Type", stream))
    return kDone;
  if (!(conn->flags & ConnFlags::Follow)) return kDone;
  const int32_t media = BeginsWith(session, kPhoneSession) ? protocol_id(kTalkAudio) : 0;
  int32_t transport = 0;
  if (BeginsWith(stream, "rtp"))
    transport = rtp_id_;
  else if (BeginsWith(stream, "rtcp"))
    transport = rtcp_id_;
  return FollowRelaySession(parent, conn, transport, kTalkGadget, media);
}

uint32_t GoogleInspector::InspectPcpSession(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  Accept(*conn, kTalk);
  IWebParent* web = WebOf(parent);
  FlowString stream;
  if (!web || !IsRelaySessionRequest(*web) || !web->GetHeader("X-Stream-Type", stream)) return kDone;
  if (!(conn->flags & ConnFlags::Follow)) return kDone;
  int32_t transport = 0, media = 0;
  if (BeginsWith(stream, "rtp")) {
    transport = rtp_id_;
    media = protocol_id(kTalkAudio);
  } else if (BeginsWith(stream, "rtcp")) {
    transport = rtcp_id_;
    media = protocol_id(kTalkAudio);
  } else if (BeginsWith(stream, "video_rtp")) {
    transport = rtp_id_;
    media = protocol_id(kTalkVideo);
  } else if (BeginsWith(stream, "video_rtcp")) {
    transport = rtcp_id_;
    media = protocol_id(kTalkVideo);
  }
  return FollowRelaySession(parent, conn, transport, kTalk, media);
}

}  // namespace zorv::google
