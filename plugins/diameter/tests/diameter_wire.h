// Diameter messages for the diameter plug-in's tests and captures.
#pragma once

#include <cstdint>
#include <string>

namespace diameter_wire {

inline std::string U32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// An AVP with its padding; a vendor identifier when `vendor` is not 0.
// `length` overrides the length field.
inline std::string Avp(uint32_t code, const std::string& value, uint32_t vendor = 0, uint8_t flags = 0x40,
                       int length = -1) {
  if (vendor) flags |= 0x80;
  const uint32_t n = length >= 0 ? static_cast<uint32_t>(length)
                                 : static_cast<uint32_t>((vendor ? 12 : 8) + value.size());
  std::string out = U32(code) + static_cast<char>(flags) + U32(n).substr(1);
  if (vendor) out += U32(vendor);
  out += value;
  while (out.size() % 4) out.push_back('\0');
  return out;
}

// A message: version 1, the length of the whole, flags, command code,
// application, hop-by-hop and end-to-end identifiers, the AVPs.
inline std::string Message(uint8_t flags, uint32_t command, const std::string& avps, uint32_t hop = 0x11223344,
                           int length = -1, uint8_t version = 1) {
  const uint32_t n = length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(20 + avps.size());
  return static_cast<char>(version) + U32(n).substr(1) + static_cast<char>(flags) + U32(command).substr(1) +
         U32(0) + U32(hop) + U32(0x55667788) + avps;
}

// Capabilities-Exchange request and answer of a client and a server.
inline std::string CapabilitiesRequest() {
  return Message(0x80, 257,
                 Avp(264, "client.example.net") + Avp(296, "example.net") + Avp(257, std::string("\0\x01\x0a\x00\x00\x05", 6)) +
                     Avp(266, U32(10415)) + Avp(269, "zorv-client") + Avp(258, U32(4)) + Avp(999, "xyz"));
}
inline std::string CapabilitiesAnswer() {
  return Message(0x00, 257,
                 Avp(268, U32(2001)) + Avp(264, "aaa.example.net", 10415) + Avp(296, "example.net") +
                     Avp(269, "zorv-server") + Avp(267, U32(1)));
}

}  // namespace diameter_wire
