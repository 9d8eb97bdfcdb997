// Skinny messages for the tests and the golden captures: little-endian
// words, the header {length, version, identifier} in front.
#pragma once

#include <cstdint>
#include <string>

namespace sccpwire {

inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Four address bytes as they stand in a packet.
inline std::string V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return {char(a), char(b), char(c), char(d)}; }

// One message: the length word counts the version, the identifier and the body.
inline std::string Message(uint32_t version, uint32_t id, const std::string& body = {}) {
  return Le32(static_cast<uint32_t>(body.size() + 8 - 4)) + Le32(version) + Le32(id) + body;
}

inline std::string KeepAlive(uint32_t version = 0) { return Message(version, 0x0000); }

// OpenReceiveChannelAck (34), basic header: status, address, port, pass-through id.
inline std::string OpenReceiveChannelAck(const std::string& v4, uint32_t port) {
  return Message(0, 34, Le32(0) + v4 + Le32(port) + Le32(0x1001));
}
// The same in the newer header versions: status, address type 0 (IPv4) or
// 1 (IPv6), 16 address bytes, port, pass-through id.
inline std::string OpenReceiveChannelAckV(uint32_t version, const std::string& address, uint32_t port) {
  const bool v6 = address.size() == 16;
  return Message(version, 34,
                 Le32(0) + Le32(v6 ? 1 : 0) + address + std::string(16 - address.size(), '\0') + Le32(port) +
                     Le32(0x1001) + Le32(0));
}

// StartMediaTransmission (138), basic header: conference id, pass-through
// id, remote address, remote port, packet size, payload type, precedence,
// silence suppression, frames per packet, G.723 bit rate.
inline std::string StartMediaTransmission(const std::string& v4, uint32_t port) {
  return Message(0, 138, Le32(0x2001) + Le32(0x1001) + v4 + Le32(port) + Le32(20) + Le32(4) + Le32(0) + Le32(0) +
                             Le32(1) + Le32(0));
}
inline std::string StartMediaTransmissionV(uint32_t version, const std::string& address, uint32_t port) {
  const bool v6 = address.size() == 16;
  return Message(version, 138,
                 Le32(0x2001) + Le32(0x1001) + Le32(v6 ? 1 : 0) + address + std::string(16 - address.size(), '\0') +
                     Le32(port) + Le32(20) + Le32(4) + Le32(0) + Le32(0) + Le32(1) + Le32(0));
}

}  // namespace sccpwire
