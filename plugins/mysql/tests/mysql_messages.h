// MySQL messages as a client and a server send them, for the tests and the
// golden captures.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zorv::mysql::test {

using Attrs = std::vector<std::pair<std::string, std::string>>;

inline std::string Le(uint64_t v, unsigned width) {
  std::string s;
  for (unsigned i = 0; i < width; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

inline std::string LenEnc(uint64_t n) {
  if (n < 0xFB) return Le(n, 1);
  if (n < 0x10000) return "\xFC" + Le(n, 2);
  if (n < 0x1000000) return "\xFD" + Le(n, 3);
  return "\xFE" + Le(n, 8);
}
inline std::string LenEncString(const std::string& s) { return LenEnc(s.size()) + s; }
inline std::string Nul(const std::string& s) { return s + std::string(1, '\0'); }

// A packet: 3-byte length, sequence id, body.
inline std::string Packet(uint8_t sequence, const std::string& body) {
  return Le(body.size(), 3) + static_cast<char>(sequence) + body;
}

constexpr uint32_t kServerCaps = 0x000FF7FF & ~0x20u;  // 4.1, secure, plug-in auth, no compression
constexpr uint32_t kClientCaps = 0x001AA20D;           // 4.1, secure, db, plug-in auth, attrs, lenenc

// A protocol-10 greeting with a 20-byte challenge.
inline std::string Greeting(const std::string& version, uint32_t caps, const std::string& plugin = "mysql_native_password",
                            const std::string& salt = "abcdefgh0123456789AB") {
  std::string body = "\x0a" + Nul(version) + Le(42, 4) + salt.substr(0, 8) + std::string(1, '\0');
  body += Le(caps & 0xFFFF, 2) + "\x21" + Le(2, 2) + Le(caps >> 16, 2);
  body += static_cast<char>(salt.size() + 1);
  body += std::string(10, '\0');
  body += Nul(salt.substr(8));
  body += Nul(plugin);
  return Packet(0, body);
}

inline std::string ConnectAttrs(const Attrs& attrs) {
  std::string pairs;
  for (const auto& [k, v] : attrs) pairs += LenEncString(k) + LenEncString(v);
  return LenEncString(pairs);
}

// A 4.1 handshake response.
inline std::string Response41(uint32_t caps, const std::string& user, const std::string& auth, const std::string& db,
                              const std::string& plugin = "mysql_native_password", const Attrs& attrs = {},
                              uint8_t sequence = 1) {
  std::string body = Le(caps, 4) + Le(16777216, 4) + "\x21" + std::string(23, '\0');
  body += Nul(user);
  if (caps & 0x200000)
    body += LenEncString(auth);
  else
    body += static_cast<char>(auth.size()) + auth;
  if (caps & 0x8) body += Nul(db);
  if (caps & 0x80000) body += Nul(plugin);
  if (caps & 0x100000) body += ConnectAttrs(attrs);
  return Packet(sequence, body);
}

inline std::string TlsRequest(uint32_t caps) {
  return Packet(1, Le(caps, 4) + Le(16777216, 4) + "\x21" + std::string(23, '\0'));
}

inline std::string Ok(uint8_t sequence, const std::string& message = "") {
  return Packet(sequence, std::string("\x00\x00\x00\x02\x00\x00\x00", 7) + message);
}
inline std::string Err(uint8_t sequence, uint16_t code, const std::string& message) {
  return Packet(sequence, "\xFF" + Le(code, 2) + "#28000" + message);
}
inline std::string Command(uint8_t command, const std::string& argument) {
  return Packet(0, static_cast<char>(command) + argument);
}
inline std::string Query(const std::string& text) { return Command(3, text); }

// The result of a one-column query with one row: column count, definition,
// EOF, the row, EOF.
inline std::string ResultSet(const std::string& column, const std::string& value) {
  std::string def = LenEncString("def") + LenEncString("") + LenEncString("") + LenEncString("") +
                    LenEncString(column) + LenEncString("") + "\x0c" + Le(33, 2) + Le(64, 4) + "\xfd" + Le(0, 2) +
                    std::string(1, '\x1f') + std::string(2, '\0');
  std::string eof = std::string("\xfe\x00\x00\x02\x00", 5);
  return Packet(1, "\x01") + Packet(2, def) + Packet(3, eof) + Packet(4, LenEncString(value)) + Packet(5, eof);
}

// A compressed-protocol frame around `payload` (packets); deflated unless
// `stored`.
inline std::string Frame(uint8_t sequence, const std::string& payload, bool stored = false) {
  if (stored) return Le(payload.size(), 3) + static_cast<char>(sequence) + Le(0, 3) + payload;
  uLongf size = compressBound(payload.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(payload.data()), payload.size());
  out.resize(size);
  return Le(out.size(), 3) + static_cast<char>(sequence) + Le(payload.size(), 3) + out;
}

}  // namespace zorv::mysql::test
