// DNS messages for the tests and the crafted captures, as byte strings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>
#include <string_view>

namespace dnswire {

inline std::string U16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
inline std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)) + U16(static_cast<uint16_t>(v)); }
inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// "www.example.org" as labels and the terminating zero; "" is the root.
inline std::string Name(std::string_view dotted) {
  std::string out;
  while (!dotted.empty()) {
    const size_t dot = dotted.find('.');
    const std::string_view label = dotted.substr(0, dot);
    out += static_cast<char>(label.size());
    out += label;
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  return out + '\0';
}
// A compression pointer to a message position.
inline std::string Pointer(uint16_t pos) { return U16(static_cast<uint16_t>(0xC000 | pos)); }

enum : uint16_t { kQueryFlags = 0x0100, kResponseFlags = 0x8180 };  // RD; QR RD RA
enum : uint16_t { kA = 1, kNs = 2, kCname = 5, kMx = 15, kTxt = 16, kAaaa = 28, kPtr = 12, kSrv = 33 };

inline std::string Head(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an, uint16_t ns = 0, uint16_t ar = 0) {
  return U16(id) + U16(flags) + U16(qd) + U16(an) + U16(ns) + U16(ar);
}
inline std::string Question(const std::string& name, uint16_t type = kA, uint16_t klass = 1) {
  return name + U16(type) + U16(klass);
}
// A resource record: owner (encoded), type, class, TTL 300, RDATA.
inline std::string Record(const std::string& owner, uint16_t type, const std::string& rdata, uint16_t klass = 1) {
  return owner + U16(type) + U16(klass) + U32(300) + U16(static_cast<uint16_t>(rdata.size())) + rdata;
}
inline std::string V4(int a, int b, int c, int d) { return Bytes({a, b, c, d}); }
inline std::string V6(std::initializer_list<int> bytes16) { return Bytes(bytes16); }
// The two-byte length prefix of DNS over TCP.
inline std::string Framed(const std::string& message) { return U16(static_cast<uint16_t>(message.size())) + message; }

// The query for `name` and a response with the given answers (owner: a
// pointer to the question name).
inline std::string QueryFor(uint16_t id, const std::string& name, uint16_t type = kA) {
  return Head(id, kQueryFlags, 1, 0) + Question(Name(name), type);
}
inline std::string ResponseFor(uint16_t id, const std::string& name, const std::vector<std::string>& answers,
                               uint16_t type = kA, uint16_t flags = kResponseFlags) {
  std::string m = Head(id, flags, 1, static_cast<uint16_t>(answers.size())) + Question(Name(name), type);
  for (const std::string& a : answers) m += a;
  return m;
}
inline std::string ResponseFor(uint16_t id, const std::string& name, std::initializer_list<std::string> answers,
                               uint16_t type = kA, uint16_t flags = kResponseFlags) {
  return ResponseFor(id, name, std::vector<std::string>(answers), type, flags);
}

}  // namespace dnswire
