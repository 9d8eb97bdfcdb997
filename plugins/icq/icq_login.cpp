// What the sign-on check and the two learnt servers read from traffic.
#include "icq_inspector.h"

#include "framework/address_text.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/murb_c.h"

namespace zorv {
namespace {

// Longest "<host>" text copied: an IPv6 text with an IPv4 tail is 45.
constexpr uint64_t kMaxHostText = 63;

// [*start, *end) is the text between the tags, searched from `from`.
bool FindElement(const FlowBuffer& b, uint64_t from, const char* open, uint64_t open_length, const char* close,
                 uint64_t close_length, uint64_t* start, uint64_t* end) {
  const uint64_t at = b.Find(from, open, open_length);
  if (at >= b.End()) return false;
  *start = at + open_length;
  *end = b.Find(*start, close, close_length);
  return *end < b.End();
}

}  // namespace

bool IsSignOnFrame(const uint8_t (&head)[10]) {
  const uint16_t length = static_cast<uint16_t>((head[4] << 8) | head[5]);
  const uint32_t version =
      (uint32_t{head[6]} << 24) | (uint32_t{head[7]} << 16) | (uint32_t{head[8]} << 8) | uint32_t{head[9]};
  return head[0] == '*' && head[1] == 1 && length >= 4 && version == 1;
}

bool ReadLoginServer(const FlowBuffer& b, uint64_t from, Endpoint* server) {
  uint64_t host_start = 0, host_end = 0, port_start = 0, port_end = 0;
  if (!FindElement(b, from, "<host>", 6, "</host>", 7, &host_start, &host_end) ||
      !FindElement(b, from, "<port>", 6, "</port>", 7, &port_start, &port_end))
    return false;
  const uint64_t length = host_end - host_start;
  char host[kMaxHostText + 1];
  if (length == 0 || length > kMaxHostText || !b.Copy(host, host_start, length)) return false;
  host[length] = '\0';
  if (murb_strlen(host) != length) return false;  // a NUL inside the text
  IpAddr address;
  const bool parsed = murb_strchr(host, ':') ? ParseIpv6Address(address, host) : ParseIpv4Address(address, host);
  if (!parsed) return false;
  uint16_t port = 0;
  if (!ParseFlowUInt16(b, 10, port_start, port_end, &port, 65535) || port == 0) return false;
  *server = Endpoint{};
  server->address = address;
  server->port = port;
  server->transport = 0;
  return true;
}

void FormatServerAddress(const IpAddr& address, char (&out)[40]) {
  if (address.hi == 0 && (address.lo >> 32) == 0 && address.lo != 0) {
    murb_snprintf(out, sizeof out, "%u.%u.%u.%u", static_cast<unsigned>((address.lo >> 24) & 0xFF),
                  static_cast<unsigned>((address.lo >> 16) & 0xFF), static_cast<unsigned>((address.lo >> 8) & 0xFF),
                  static_cast<unsigned>(address.lo & 0xFF));
    return;
  }
  unsigned g[8];
  for (int i = 0; i < 4; ++i) {
    g[i] = static_cast<unsigned>((address.hi >> (48 - 16 * i)) & 0xFFFF);
    g[4 + i] = static_cast<unsigned>((address.lo >> (48 - 16 * i)) & 0xFFFF);
  }
  murb_snprintf(out, sizeof out, "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", g[0], g[1], g[2], g[3], g[4], g[5], g[6],
                g[7]);
}

}  // namespace zorv
