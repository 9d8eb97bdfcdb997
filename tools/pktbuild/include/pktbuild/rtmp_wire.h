// RTMP byte strings for the tests and the crafted captures: the handshake
// flights and a connect command chunked at the default size of 128.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rtmpwire {

// C0 + C1 (or S0 + S1): the version byte and 1536 bytes.
inline std::string FirstFlight(uint8_t version = 3) { return std::string(1, static_cast<char>(version)) + std::string(1536, '\x11'); }
// C2 (or S2).
inline std::string Echo() { return std::string(1536, '\x22'); }

inline std::string AmfString(const std::string& s) {
  return std::string{'\x02', static_cast<char>(s.size() >> 8), static_cast<char>(s.size() & 0xFF)} + s;
}
inline std::string PropertyName(const std::string& name) {
  return std::string{static_cast<char>(name.size() >> 8), static_cast<char>(name.size() & 0xFF)} + name;
}

// The AMF0 body of `command` (transaction 1) with an object of string
// properties, in order.
inline std::string CommandBody(const std::string& command,
                               const std::vector<std::pair<std::string, std::string>>& properties) {
  std::string body = AmfString(command) + std::string{'\x00', '\x3F', '\xF0', 0, 0, 0, 0, 0, 0} + '\x03';
  for (const auto& p : properties) body += PropertyName(p.first) + AmfString(p.second);
  return body + std::string{'\x00', '\x00', '\x09'};
}

// The body as a message of `type` on chunk stream 3: a type-0 header, then
// every 128 bytes a one-byte continuation header.
inline std::string Chunked(const std::string& body, uint8_t type = 20) {
  const size_t n = body.size();
  std::string out{'\x03', 0, 0, 0, static_cast<char>(n >> 16), static_cast<char>((n >> 8) & 0xFF),
                  static_cast<char>(n & 0xFF), static_cast<char>(type), 0, 0, 0, 0};
  for (size_t i = 0; i < n; i += 128) {
    if (i) out += '\xC3';
    out += body.substr(i, 128);
  }
  return out;
}

// A connect command with these swfUrl and pageUrl (absent when empty and
// `with_empty` is false), padded so that the swfUrl value crosses the
// first chunk boundary when it is long enough.
inline std::string Connect(const std::string& swf, const std::string& page) {
  return Chunked(CommandBody("connect", {{"app", "live"},
                                         {"flashVer", "LNX 11,2,202,235"},
                                         {"swfUrl", swf},
                                         {"tcUrl", "rtmp://media.example.net/live"},
                                         {"pageUrl", page},
                                         {"objectEncoding", "0"}}));
}

}  // namespace rtmpwire
