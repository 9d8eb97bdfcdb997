// TDS messages as an SQL Server client and server send them, for the
// tests and the golden captures.
#pragma once

#include <cstdint>
#include <string>

namespace zorv::tds::test {

inline std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
inline std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
inline std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
// UCS-2 little-endian, as TDS sends text.
inline std::string Ucs2(const std::string& ascii) {
  std::string s;
  for (char ch : ascii) s += std::string{ch, '\0'};
  return s;
}

// A packet: type, status, length, process id 0, packet id, window 0.
inline std::string Packet(uint8_t type, const std::string& body, uint8_t status = 0x01, uint8_t packet_id = 1) {
  return std::string{static_cast<char>(type), static_cast<char>(status)} + Be16(body.size() + 8) + Be16(0) +
         static_cast<char>(packet_id) + '\0' + body;
}

// A pre-login of five options: VERSION, ENCRYPTION, INSTOPT, THREADID, MARS.
inline std::string Prelogin(uint8_t type, const std::string& version, const std::string& instance) {
  const std::string data[] = {version, std::string(1, '\x02'), instance + std::string(1, '\0'), Le32(4242),
                              std::string(1, '\0')};
  std::string list, tail;
  uint16_t offset = 5 * 5 + 1;
  for (uint8_t token = 0; token < 5; ++token) {
    list += static_cast<char>(token) + Be16(offset) + Be16(data[token].size());
    offset += data[token].size();
    tail += data[token];
  }
  return Packet(type, list + "\xff" + tail);
}

// A LOGIN7 record: the fixed part with its offsets, then the strings.  The
// password is scrambled the way clients do (nibbles swapped, XOR 0xA5).
inline std::string Login7(const std::string& host, const std::string& user, const std::string& password,
                          const std::string& app, const std::string& server, const std::string& database) {
  std::string scrambled;
  for (unsigned char ch : Ucs2(password)) scrambled += static_cast<char>((((ch << 4) | (ch >> 4)) & 0xFF) ^ 0xA5);
  const std::string fields[] = {Ucs2(host), Ucs2(user), scrambled, Ucs2(app), Ucs2(server), "", Ucs2("ODBC"),
                                Ucs2("us_english"), Ucs2(database)};
  const uint16_t counts[] = {static_cast<uint16_t>(host.size()), static_cast<uint16_t>(user.size()),
                             static_cast<uint16_t>(password.size()), static_cast<uint16_t>(app.size()),
                             static_cast<uint16_t>(server.size()), 0, 4, 10, static_cast<uint16_t>(database.size())};
  constexpr uint16_t kFixed = 94;
  std::string offsets, strings;
  uint16_t at = kFixed;
  for (int i = 0; i < 9; ++i) {
    offsets += Le16(at) + Le16(counts[i]);
    at += fields[i].size();
    strings += fields[i];
  }
  // Client id (6), SSPI (4), attach file (4), change password (4), SSPI long (4).
  offsets += std::string(6, '\x01') + Le16(at) + Le16(0) + Le16(at) + Le16(0) + Le16(at) + Le16(0) + Le32(0);
  std::string fixed = Le32(0x74000004) + Le32(4096) + Le32(0x07000000) + Le32(1234) + Le32(0) +
                      std::string{'\xE0', '\x03', '\x00', '\x00'} + Le32(0) + Le32(0x0409);
  std::string body = fixed + offsets;
  body = Le32(kFixed + strings.size()) + body + strings;
  return Packet(0x10, body);
}

// The server's answer to a login: database and language changes, an
// information message, the acknowledgement and DONE.
inline std::string LoginResponse(const std::string& database, uint32_t version = 0x74000004) {
  auto token = [](uint8_t type, const std::string& body) { return static_cast<char>(type) + Le16(body.size()) + body; };
  auto b_varchar = [](const std::string& s) { return static_cast<char>(s.size()) + Ucs2(s); };
  const std::string message = "Changed database context to '" + database + "'.";
  std::string tokens = token(0xE3, "\x01" + b_varchar(database) + b_varchar("master"));
  tokens += token(0xAB, Le32(5701) + std::string("\x02\x00", 2) + Le16(message.size()) + Ucs2(message) + b_varchar("SQLPROD01") +
                            b_varchar("") + Le32(1));
  tokens += token(0xE3, "\x02" + b_varchar("us_english") + b_varchar(""));
  tokens += token(0xAD, "\x01" + Be32(version) + b_varchar("Microsoft SQL Server") + Be32(0x0F0007D0));
  tokens += "\xFD" + std::string(12, '\0');
  return Packet(0x04, tokens);
}

// ALL_HEADERS with one transaction descriptor header.
inline std::string AllHeaders() { return Le32(22) + Le32(18) + Le16(2) + std::string(8, '\0') + Le32(1); }

inline std::string SqlBatch(const std::string& text, bool headers = true) {
  return Packet(0x01, (headers ? AllHeaders() : "") + Ucs2(text));
}

// A result: column metadata and the rest of the packet, not read.
inline std::string ResultRows() { return Packet(0x04, std::string("\x81\x01\x00", 3) + std::string(10, '\x11')); }

inline std::string RpcByName(const std::string& name) {
  return Packet(0x03, AllHeaders() + Le16(name.size()) + Ucs2(name) + Le16(0) + std::string(3, '\0'));
}
inline std::string RpcById(uint16_t id) { return Packet(0x03, AllHeaders() + Le16(0xFFFF) + Le16(id) + Le16(0)); }

}  // namespace zorv::tds::test
