// Builders of NetBIOS and SMB messages for the cifs tests and captures.
#pragma once

#include <cstdint>
#include <string>

namespace smbwire {

inline std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }
inline std::string U64(uint64_t v) { return U32(uint32_t(v)) + U32(uint32_t(v >> 32)); }
inline std::string Be16(uint16_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; }
inline std::string Be32(uint32_t v) { return Be16(uint16_t(v >> 16)) + Be16(uint16_t(v)); }
inline std::string Zeros(size_t n) { return std::string(n, '\0'); }
inline std::string Utf16(const std::string& s) {
  std::string out;
  for (char c : s) out += std::string{c, '\0'};
  return out;
}

// A first-level encoded NetBIOS name (RFC 1001 14.1): length 32, the 16
// padded bytes as letters, the root label.
inline std::string NbName(std::string name, char suffix = 0x20) {
  name.resize(15, ' ');
  name += suffix;
  std::string out(1, char(32));
  for (unsigned char c : name) {
    out += char('A' + (c >> 4));
    out += char('A' + (c & 15));
  }
  return out + '\0';
}

// Name service: a query (opcode 0, RD, broadcast) for one name.
inline std::string NbnsQuery(uint16_t id, const std::string& name) {
  return Be16(id) + Be16(0x0110) + Be16(1) + Be16(0) + Be16(0) + Be16(0) + NbName(name, 0) + Be16(0x20) + Be16(1);
}
inline std::string NbnsPacket(uint16_t flags, uint16_t qd, uint16_t an, const std::string& name) {
  return Be16(7) + Be16(flags) + Be16(qd) + Be16(an) + Be16(0) + Be16(0) + NbName(name, 0) + Be16(0x20) + Be16(1);
}

// A datagram (RFC 1002 4.4.1): type, flags (first fragment), id, source
// address and port, length, offset, the two names and the user data.
inline std::string Datagram(uint8_t type, uint32_t source, uint16_t port, const std::string& user_data) {
  const std::string names = NbName("HOST", 0) + NbName("WORKGROUP", 0x1E);
  return std::string{char(type), char(0x02)} + Be16(0x4242) + Be32(source) + Be16(port) +
         Be16(uint16_t(names.size() + user_data.size())) + Be16(0) + names + user_data;
}

// Session service framing (RFC 1002 4.3): type, E bit, 16-bit length.
inline std::string Session(uint8_t type, const std::string& payload) {
  const size_t n = payload.size();
  return std::string{char(type), char((n >> 16) & 1)} + Be16(uint16_t(n)) + payload;
}
inline std::string SessionRequest(const std::string& called, const std::string& calling) {
  return Session(0x81, NbName(called) + NbName(calling, 0));
}
// Direct SMB on 445: a zero byte and a 24-bit length.
inline std::string Direct(const std::string& payload) {
  const size_t n = payload.size();
  return std::string{'\0', char(n >> 16), char(n >> 8), char(n)} + payload;
}

constexpr uint8_t kReply = 0x80;
constexpr uint16_t kUnicode = 0x8000;

// An SMB1 message: header (TID in its place), parameter words, data bytes.
inline std::string Smb1(uint8_t command, uint8_t flags, uint16_t flags2, const std::string& words,
                        const std::string& bytes, uint16_t tid = 0) {
  return std::string("\xFFSMB", 4) + char(command) + Zeros(4) + char(flags) + U16(flags2) + Zeros(12) + U16(tid) +
         U16(0xFEFF) + U16(0x0800) + U16(1) + char(words.size() / 2) + words + U16(uint16_t(bytes.size())) + bytes;
}
inline std::string AndX() { return std::string{'\xFF', '\0'} + U16(0); }

inline std::string Smb1TreeConnect(const std::string& password, const std::string& path) {
  return Smb1(0x75, 0x18, kUnicode, AndX() + U16(0) + U16(uint16_t(password.size())),
              password + Utf16(path) + Zeros(2) + "?????" + '\0');
}
inline std::string Smb1NtCreate(const std::string& name) {
  const std::string words = AndX() + '\0' + U16(uint16_t(2 * name.size())) + Zeros(41);
  return Smb1(0xA2, 0x18, kUnicode, words, '\0' + Utf16(name) + Zeros(2));
}
inline std::string Smb1NtCreateResponse(uint16_t fid) {
  return Smb1(0xA2, kReply | 0x18, kUnicode, AndX() + '\0' + U16(fid) + Zeros(61), "");
}
inline std::string Smb1ReadRequest(uint16_t fid, uint32_t offset) {
  return Smb1(0x2E, 0x18, kUnicode, AndX() + U16(fid) + U32(offset) + U16(4096) + U16(0) + Zeros(6) + U32(0), "");
}
inline std::string Smb1ReadResponse(const std::string& data) {
  return Smb1(0x2E, kReply | 0x18, kUnicode,
              AndX() + U16(0) + U16(0) + U16(0) + U16(uint16_t(data.size())) + U16(60) + U16(0) + Zeros(8),
              '\0' + data);
}
inline std::string Smb1WriteRequest(uint16_t fid, uint32_t offset, const std::string& data) {
  return Smb1(0x2F, 0x18, kUnicode,
              AndX() + U16(fid) + U32(offset) + U32(0) + U16(0) + U16(0) + U16(0) + U16(uint16_t(data.size())) +
                  U16(64) + U32(0),
              '\0' + data);
}

// An SMB2 message: the 64-byte header and the body.
inline std::string Smb2(uint16_t command, bool response, const std::string& body, uint32_t tree_id = 0,
                        uint64_t message_id = 0) {
  return std::string("\xFESMB", 4) + U16(64) + U16(1) + Zeros(4) + U16(command) + U16(1) + U32(response ? 1 : 0) +
         U32(0) + U64(message_id) + U32(0) + U32(tree_id) + U64(0x1122334455667788ull) + Zeros(16) + body;
}
inline std::string FileId(uint8_t n) { return std::string(16, char(n)); }

inline std::string Smb2TreeConnect(const std::string& path) {
  const std::string name = Utf16(path);
  return Smb2(3, false, U16(9) + U16(0) + U16(72) + U16(uint16_t(name.size())) + name);
}
inline std::string Smb2Create(const std::string& file) {
  const std::string name = Utf16(file);
  return Smb2(5, false, U16(57) + Zeros(42) + U16(120) + U16(uint16_t(name.size())) + Zeros(8) + name, 7);
}
inline std::string Smb2CreateResponse(uint8_t id, uint64_t allocation) {
  return Smb2(5, true, U16(89) + Zeros(38) + U64(allocation) + Zeros(16) + FileId(id) + Zeros(8), 7);
}
inline std::string Smb2Read(uint8_t id, uint32_t length, uint64_t offset) {
  return Smb2(8, false, U16(49) + '\x50' + '\0' + U32(length) + U64(offset) + FileId(id) + Zeros(17), 7);
}
inline std::string Smb2ReadResponse(const std::string& data) {
  return Smb2(8, true, U16(17) + '\x50' + '\0' + U32(uint32_t(data.size())) + Zeros(8) + data, 7);
}
inline std::string Smb2Write(uint8_t id, uint64_t offset, const std::string& data) {
  return Smb2(9, false,
              U16(49) + U16(112) + U32(uint32_t(data.size())) + U64(offset) + FileId(id) + Zeros(16) + data, 7);
}
inline std::string Smb2Close(uint8_t id) { return Smb2(6, false, U16(24) + U16(0) + U32(0) + FileId(id), 7); }

}  // namespace smbwire
