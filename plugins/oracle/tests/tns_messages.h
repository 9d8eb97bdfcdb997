// Oracle TNS packets as a client and a server send them, for the tests and
// the golden captures.
#pragma once

#include <cstdint>
#include <string>

namespace zorv::oracle::test {

inline std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// Length, packet checksum, type, reserved, header checksum, payload.
inline std::string Packet(uint8_t type, const std::string& payload) {
  return Be16(payload.size() + 8) + Be16(0) + static_cast<char>(type) + '\0' + Be16(0) + payload;
}

// A CONNECT of version 314 whose connect data starts at offset 58.
inline std::string Connect(const std::string& descriptor, uint16_t version = 314, uint16_t lowest = 300) {
  std::string p = Be16(version) + Be16(lowest) + Be16(0x0C41) + Be16(8192) + Be16(32767) + Be16(0x7F08) + Be16(0) +
                  Be16(0x0100) + Be16(descriptor.size()) + Be16(58);
  p += std::string(58 - 8 - p.size(), '\0');
  p[28 - 8 + 2] = 0x08;  // maximum receivable connect data 2048
  p[32 - 8] = 0x41;
  p[33 - 8] = 0x41;
  return Packet(1, p + descriptor);
}

inline std::string Data(uint8_t id, const std::string& message, uint16_t flags = 0) {
  return Packet(6, Be16(flags) + static_cast<char>(id) + message);
}

// A TTI call (data id 3) of a query function with the text after the
// 01 00 00 00 00 00 marker.
inline std::string Query(const std::string& text, uint8_t function = 94) {
  std::string m{static_cast<char>(function), '\x07', '\x02', '\x12', '\x00', '\x00', '\x01', '\x01',
                static_cast<char>(text.size())};
  m += std::string("\x01\x00\x00\x00\x00\x00", 6) + text + std::string(4, '\0');
  return Data(3, m);
}

// A TTI logon call (function 115) with its key and value pairs.
inline std::string Logon(const std::string& user, const std::string& password, const std::string& sid) {
  auto pair = [](const std::string& key, const std::string& value) {
    return static_cast<char>(key.size()) + key + '\x01' + static_cast<char>(value.size()) +
           static_cast<char>(value.size()) + value + std::string(1, '\0');
  };
  std::string m{'\x73', '\x03', '\x01', static_cast<char>(user.size()), '\x01', '\x01'};
  m += user + std::string(1, '\x13');
  // The pair's key is counted by the byte before it; the checks read from
  // the key's first byte.
  std::string body = pair("AUTH_PASSWORD", password) + pair("AUTH_SID", sid) + pair("AUTH_PROGRAM_NM", "sqlplus");
  return Data(3, m + body);
}

}  // namespace zorv::oracle::test
