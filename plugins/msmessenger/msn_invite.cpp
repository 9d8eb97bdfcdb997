// The SIP invitations of UUN and UBN payloads: "<sip ...><msg ...>" Base64
// "</msg>", decoding to an INVITE whose "c: application/sdp" body lists
// ICE candidates ("a=candidate:" lines).  Each candidate's address, port
// and transport becomes a learnt rule on every worker thread.
#include <cstring>

#include "msn_inspector.h"

#include "framework/address_text.h"
#include "zorv/base64.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/lyx/buffer.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

struct TransportRow {
  const char* prefix;
  uint8_t transport;
};
const TransportRow kTransports[] = {{"UDP ", 17}, {"TCP-PASS ", 6}, {"TCP-ACT ", 6}, {nullptr, 0}};

constexpr char kCandidate[] = "a=candidate:";
constexpr char kSdpType[] = "application/sdp";
constexpr char kInvite[] = "INVITE ";
constexpr char kHeadersEnd[] = "\r\n\r\n";
// "255.255.255.255"; a longer address text is passed over.
constexpr uint64_t kMaxAddressText = 15;

// A range of the decoded text.
struct Span {
  const char* p;
  uint64_t n;
  bool StartsWith(const char* s, uint64_t len) const { return n >= len && std::memcmp(p, s, len) == 0; }
  bool Equals(const char* s, uint64_t len) const { return n == len && std::memcmp(p, s, len) == 0; }
};

// The offset of `needle` in [from, to), or `to`.
uint64_t Search(const char* text, uint64_t from, uint64_t to, const char* needle, uint64_t len) {
  for (uint64_t i = from; i + len <= to; ++i)
    if (std::memcmp(text + i, needle, len) == 0) return i;
  return to;
}

// The blank-separated token `index` of the span (counting from 0); an
// empty span at the end when there are fewer tokens.
Span Token(const Span& line, uint32_t index) {
  uint64_t start = 0;
  for (uint32_t i = 0; i < index; ++i) {
    const uint64_t blank = Search(line.p, start, line.n, " ", 1);
    if (blank >= line.n) return Span{line.p + line.n, 0};
    start = blank + 1;
  }
  const uint64_t end = Search(line.p, start, line.n, " ", 1);
  return Span{line.p + start, end - start};
}

// One "a=candidate:" line after its prefix: foundation, component,
// transport, priority, address, port.
bool ReadCandidate(const Span& line, Endpoint* out) {
  const Span transport = Token(line, 2);
  const Span transport_at{transport.p, static_cast<uint64_t>(line.p + line.n - transport.p)};
  const TransportRow* row = kTransports;
  for (; row->prefix; ++row)
    if (transport_at.StartsWith(row->prefix, std::strlen(row->prefix))) break;
  if (!row->prefix) return false;

  const Span address = Token(line, 4);
  if (address.n == 0 || address.n > kMaxAddressText) return false;
  char text[kMaxAddressText + 1] = {};
  std::memcpy(text, address.p, address.n);
  IpAddr ip;
  if (std::memchr(text, ':', address.n) ? !ParseIpv6Address(ip, text, address.n) : !ParseIpv4Address(ip, text))
    return false;

  const Span port = Token(line, 5);
  uint16_t value = 0;
  if (!ParseUInt16(port.p, port.n, 10, &value, 0xFFFF) || value == 0) return false;
  out->address = ip;
  out->port = value;
  out->transport = row->transport;
  return true;
}

void PostCandidate(const Endpoint& candidate) {
  if (IsLearnableEndpoint(candidate.address, candidate.port))
    PostSyncEvent(MSMessengerInspector::kCandidateEvent, &candidate, sizeof candidate);
}

}  // namespace

void MSMessengerInspector::HandleCommand(const FlowBuffer& b, uint64_t from, uint64_t to) {
  if (to - from < 4 || b.Compare(from, "<sip", 4) != 0) return;
  const uint64_t msg = b.Find(from, "<msg", 4, to);
  if (msg >= to) return;
  const uint64_t open_end = b.Find(msg + 4, static_cast<uint8_t>('>'), to);
  if (open_end >= to) return;
  const uint64_t close = b.Find(open_end + 1, "</msg>", 6, to);
  if (close >= to) return;

  const uint64_t length = close - (open_end + 1);
  lyx::buffer<char> encoded;
  if (!encoded.resize(length) || (length && !b.Copy(encoded.data(), open_end + 1, length))) {
    ZORV_LOG_INFO(ZORV_PLACE("MSMessengerInspector::HandleCommand"), "Base64 decode alloc failure");
    return;
  }
  const Base64Decoder decoder(encoded.data(), length);
  if (decoder.GetDecodedLen() == 0) {
    ZORV_LOG_INFO(ZORV_PLACE("MSMessengerInspector::HandleCommand"), "Decode failure while determining buffer size");
    return;
  }
  lyx::buffer<char> decoded;
  if (!decoded.resize(decoder.GetDecodedLen())) {
    ZORV_LOG_INFO(ZORV_PLACE("MSMessengerInspector::HandleCommand"), "Base64 decode alloc failure");
    return;
  }
  uint64_t written = 0;
  if (!decoder.Decode(reinterpret_cast<uint8_t*>(decoded.data()), decoded.size(), &written)) {
    ZORV_LOG_INFO(ZORV_PLACE("MSMessengerInspector::HandleCommand"), "Base64 decode failure");
    return;
  }
  HandleInvite(decoded.data(), written);
}

void MSMessengerInspector::HandleInvite(const char* text, uint64_t length) {
  const uint64_t invite_length = sizeof kInvite - 1;
  if (length <= invite_length || std::memcmp(text, kInvite, invite_length) != 0) return;
  const uint64_t headers_end = Search(text, 0, length, kHeadersEnd, 4);
  if (headers_end >= length) return;

  // The request line, then each header line: only a "c" header whose value
  // is exactly the SDP type lets the body be read.
  bool sdp = false;
  for (uint64_t line = invite_length; line < headers_end;) {
    const uint64_t eol = Search(text, line, headers_end, "\r\n", 2);
    const uint64_t colon = Search(text, line, eol, ": ", 2);
    if (colon < eol && colon - line == 1 && text[line] == 'c') {
      const Span value{text + colon + 2, eol - (colon + 2)};
      if (!value.Equals(kSdpType, sizeof kSdpType - 1)) return;
      sdp = true;
    }
    line = eol + 2;
  }
  if (!sdp) return;

  const uint64_t prefix = sizeof kCandidate - 1;
  for (uint64_t line = headers_end + 4; line < length;) {
    const uint64_t eol = Search(text, line, length, "\r\n", 2);
    if (eol >= length) break;  // a last line without its end is not read
    const Span whole{text + line, eol - line};
    Endpoint candidate;
    if (whole.StartsWith(kCandidate, prefix) && ReadCandidate(Span{whole.p + prefix, whole.n - prefix}, &candidate))
      PostCandidate(candidate);
    line = eol + 2;
  }
}

}  // namespace zorv
