// The key of a DCE/RPC interface as a bind PDU with little-endian data
// representation carries it: the interface UUID (its 32-, 16- and 16-bit
// leading fields little-endian, then its last eight bytes in order) and the
// low byte of the major version.  17 bytes, compared byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv {

struct EpmapKey {
  static constexpr size_t kSize = 17;
  uint8_t bytes[kSize] = {};

  bool operator==(const EpmapKey& o) const {
    for (size_t i = 0; i < kSize; ++i)
      if (bytes[i] != o.bytes[i]) return false;
    return true;
  }
};

// The sum of the 17 bytes (the map takes it modulo its bucket count).
struct EpmapKeyHash {
  uint32_t operator()(const EpmapKey& k) const {
    uint32_t sum = 0;
    for (uint8_t b : k.bytes) sum += b;
    return sum;
  }
};

namespace epmap_detail {

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case included
}

// Where the hex pair of key byte i starts in "uuid-text,vv".
inline constexpr uint8_t kPairAt[EpmapKey::kSize] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34, 37};

}  // namespace epmap_detail

// "e1af8308-5d1f-11c9-91a4-08002b14a0fa,03": the lower-case UUID text, a
// comma and two hex digits of the major version, exactly 39 characters.
// False, `out` untouched, for anything else.
inline bool ParseEpmapKeyText(const char* text, size_t length, EpmapKey& out) {
  if (!text || length != 39) return false;
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-' || text[36] != ',') return false;
  EpmapKey key;
  for (size_t i = 0; i < EpmapKey::kSize; ++i) {
    const int high = epmap_detail::HexDigit(text[epmap_detail::kPairAt[i]]);
    const int low = epmap_detail::HexDigit(text[epmap_detail::kPairAt[i] + 1]);
    if (high < 0 || low < 0) return false;
    key.bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  out = key;
  return true;
}

// The same from a UUID text of 36 characters and the major version.
inline bool MakeEpmapKey(const char* uuid, uint8_t major_version, EpmapKey& out) {
  char text[40];
  size_t n = 0;
  for (; uuid && uuid[n] && n < 36; ++n) text[n] = uuid[n];
  if (n != 36 || uuid[36] != '\0') return false;
  static const char kHex[] = "0123456789abcdef";
  text[36] = ',';
  text[37] = kHex[major_version >> 4];
  text[38] = kHex[major_version & 0xF];
  text[39] = '\0';
  return ParseEpmapKeyText(text, 39, out);
}

}  // namespace zorv
