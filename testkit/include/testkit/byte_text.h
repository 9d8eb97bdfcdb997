// Building binary payloads as strings for the kit's rigs (Wire::Send):
// numbers in little-endian order and runs of given bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace zorv::testing {

// `width` bytes of v, least significant first.
inline std::string LittleEndian(uint64_t v, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The bytes given, in order.
inline std::string ByteText(std::initializer_list<uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes) s += static_cast<char>(b);
  return s;
}

// `prefix`, filled up to `size` bytes with `fill`.
inline std::string PaddedTo(const std::string& prefix, size_t size, char fill = '\x11') {
  std::string s = prefix.substr(0, size);
  s.resize(size, fill);
  return s;
}

}  // namespace zorv::testing
