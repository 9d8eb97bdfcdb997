// Test support: bytes as lower-case hex text and back, for comparing
// digests, keystreams and wire images with published vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorv::testing {

inline std::string HexText(const void* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  const auto* p = static_cast<const uint8_t*>(bytes);
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

// Pairs of hex digits into bytes; a trailing odd digit is ignored.
inline std::string BytesOfHex(const std::string& hex) {
  std::string s;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    s.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return s;
}

}  // namespace zorv::testing
