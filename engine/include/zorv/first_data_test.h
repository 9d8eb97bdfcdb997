// What a recogniser asks of a connection's first data before it looks at
// it: a size range and the bytes the data may begin with.  A rule that
// carries a test is not called for a connection whose first data fails
// it; the chain drops the rule's entry as if the recogniser had answered
// no match (docs/first-data-tests.md).
//
// A recogniser declares a test only where its code, called for the first
// time on such data, answers kNoMatch and changes nothing else.
#pragma once

#include <cstdint>

namespace zorv {

struct FirstDataTest {
  uint32_t min_bytes = 0;           // fewer bytes: refused
  uint32_t max_bytes = UINT32_MAX;  // more bytes: refused
  // Bit b % 64 of word b / 64: data may begin with byte b.
  uint64_t first_byte[4] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};

  constexpr bool Accepts(const uint8_t* data, uint64_t size) const {
    if (size < min_bytes || size > max_bytes) return false;
    if (size == 0) return true;
    const uint8_t b = data[0];
    return (first_byte[b >> 6] >> (b & 63)) & 1;
  }
  constexpr bool AcceptsAnyFirstByte() const {
    return (first_byte[0] & first_byte[1] & first_byte[2] & first_byte[3]) == ~uint64_t{0};
  }

  // Builders, for constant tables:
  //   static constexpr FirstDataTest kFirstDataTest =
  //       FirstDataTest::Sizes(20, 4096).FirstBytes({1, 2, 3, 4, 5, 11});
  static constexpr FirstDataTest Sizes(uint32_t min, uint32_t max = UINT32_MAX) {
    FirstDataTest t;
    t.min_bytes = min;
    t.max_bytes = max;
    return t;
  }
  // Only these first bytes (replacing "any").
  template <typename... B>
  constexpr FirstDataTest FirstBytes(B... bytes) const {
    FirstDataTest t = *this;
    t.first_byte[0] = t.first_byte[1] = t.first_byte[2] = t.first_byte[3] = 0;
    ((t.first_byte[static_cast<uint8_t>(bytes) >> 6] |= uint64_t{1} << (static_cast<uint8_t>(bytes) & 63)), ...);
    return t;
  }
  // Only first bytes from `low` to `high`, and those already allowed by an
  // earlier FirstBytes or FirstByteRange when `add` is true.
  constexpr FirstDataTest FirstByteRange(uint8_t low, uint8_t high, bool add = false) const {
    FirstDataTest t = *this;
    if (!add) t.first_byte[0] = t.first_byte[1] = t.first_byte[2] = t.first_byte[3] = 0;
    for (unsigned b = low; b <= high; ++b) t.first_byte[b >> 6] |= uint64_t{1} << (b & 63);
    return t;
  }
  constexpr FirstDataTest AlsoFirstBytes(uint8_t low, uint8_t high) const { return FirstByteRange(low, high, true); }
};

}  // namespace zorv
