// A message body in HTTP's chunked transfer coding, for captures and tests:
// chunks of `size` bytes (the last one shorter), each with its size line in
// hexadecimal, then the last chunk and an empty trailer.
#pragma once

#include <cstddef>
#include <string>

namespace pktbuild {

inline std::string ChunkedBody(const std::string& body, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t at = 0; at < body.size() && size > 0; at += size) {
    const std::string piece = body.substr(at, size);
    std::string line;
    for (size_t n = piece.size(); n; n /= 16) line.insert(line.begin(), kHex[n % 16]);
    out += line + "\r\n" + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace pktbuild
