// The chat packet header and the CHECKIN reply's server endpoint.
#include "kakao_inspector.h"

#include "framework/address_text.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"

namespace zorv {

namespace {

constexpr uint8_t kZeros[4] = {0, 0, 0, 0};
// The longest dotted quad, "255.255.255.255".
constexpr uint64_t kMaxQuad = 15;

// Only digits and dots: a host name that starts like an address is not one.
bool IsDottedQuadText(const uint8_t* text, uint64_t n) {
  if (n == 0 || n > kMaxQuad) return false;
  for (uint64_t i = 0; i < n; ++i)
    if (!((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) return false;
  return true;
}

}  // namespace

KakaoMethod ReadKakaoMethod(const FlowBuffer& b, uint64_t at) {
  const uint64_t end = b.End();
  const uint64_t size = at < end ? end - at : 0;
  if (size < 7 || b.Compare(at + 2, kZeros, sizeof kZeros) != 0) return KakaoMethod::None;
  if (size >= 10 && b.Compare(at + 6, "BUY", 3) == 0) return KakaoMethod::Buy;
  if (size < 14) return KakaoMethod::None;
  if (b.Compare(at + 6, "CHECKIN", 7) == 0) return KakaoMethod::Checkin;
  if (b.Compare(at + 6, "NETTEST", 7) == 0) return KakaoMethod::Nettest;
  return KakaoMethod::None;
}

bool ReadCheckinServer(const FlowBuffer& b, uint64_t from, Endpoint* server) {
  const uint64_t end = b.End();
  // "host", NUL, the 32-bit length, then the text and its NUL.
  const uint64_t key = b.Find(from, "host", 4);
  if (key >= end || end - key <= 9) return false;
  const uint64_t value = key + 9;
  const uint64_t nul = b.Find(value, static_cast<uint8_t>(0));
  if (nul >= end) return false;
  const uint8_t* text = nullptr;
  uint64_t in_segment = 0;
  if (!b.GetSpan(value, &text, &in_segment) || in_segment <= nul - value) return false;
  const uint64_t length = nul - value;
  if (!IsDottedQuadText(text, length)) return false;
  char quad[kMaxQuad + 1];
  for (uint64_t i = 0; i < length; ++i) quad[i] = static_cast<char>(text[i]);
  quad[length] = '\0';
  Endpoint found;
  if (!ParseIpv4Address(found.address, quad)) return false;
  // The 32-bit "port" value; its low half is the port.
  const uint64_t port_key = b.Find(value, "port", 4);
  if (port_key >= end || port_key + 7 >= end) return false;
  found.port = b.GetUInt16LE(port_key + 5);
  found.transport = kTransportTcp;
  if (!IsLearnableEndpoint(found.address, found.port)) return false;
  if (server) *server = found;
  return true;
}

}  // namespace zorv
