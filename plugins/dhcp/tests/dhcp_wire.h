// DHCP messages for the dhcp plug-in's tests and captures.
#pragma once

#include <cstdint>
#include <string>

namespace dhcp_wire {

struct Fields {
  uint8_t op = 1;  // 1 request, 2 reply
  uint8_t hlen = 6;
  uint32_t xid = 0x3903F326;
  uint32_t yiaddr = 0;
  uint32_t siaddr = 0;
  std::string chaddr = std::string("\x02\x00\x0a\x00\x00\x09", 6);
};

inline void PutU32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// The fixed header, the magic cookie, then `options` as given.
inline std::string Message(const Fields& f, const std::string& options, bool cookie = true) {
  std::string m(240, '\0');
  m[0] = static_cast<char>(f.op);
  m[1] = 1;  // Ethernet
  m[2] = static_cast<char>(f.hlen);
  PutU32(m, 4, f.xid);
  PutU32(m, 16, f.yiaddr);
  PutU32(m, 20, f.siaddr);
  m.replace(28, f.chaddr.size() < 16 ? f.chaddr.size() : 16, f.chaddr.substr(0, 16));
  if (cookie) m.replace(236, 4, "\x63\x82\x53\x63");
  return m + options;
}

// Option 53 with the message type, then `more` and the end option.
inline std::string TypeOptions(uint8_t type, const std::string& more = "") {
  return std::string{53, 1, static_cast<char>(type)} + more + "\xff";
}

}  // namespace dhcp_wire
