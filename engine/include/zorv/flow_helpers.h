// Byte and number helpers that plug-ins compile in: digit tests, byte-order
// swaps, a backward character search and numbers in a radix read from
// memory or from stream offsets of a flow buffer.
#pragma once

#include <cstdint>

#include "zorv/flow_buffer.h"

namespace zorv {

inline bool IsDecimalDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Network to host order (and back).
inline uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The nearest c at or before pos, not before start; null when none.
inline const char* FindBackward(const char* pos, const char* start, char c) {
  if (!pos || !start) return nullptr;
  for (const char* p = pos; p >= start; --p) {
    if (*p == c) return p;
    if (p == start) break;
  }
  return nullptr;
}

namespace detail {

// Value of a digit in the radix, or -1.
inline int DigitValue(uint8_t c, uint32_t radix) {
  if (c >= '0' && c <= '9') return c - '0';
  if (radix > 10 && c >= 'A' && c < 'A' + (radix - 10)) return c - 'A' + 10;
  if (radix > 10 && c >= 'a' && c < 'a' + (radix - 10)) return c - 'a' + 10;
  return -1;
}

// Reads digits while next(&byte) yields bytes.  False when no digit was
// read, the radix is outside 2..36, or the value would exceed max.
template <typename T, typename Next>
bool ParseDigits(Next next, uint32_t radix, T* out, T max) {
  *out = 0;
  if (radix < 2 || radix > 36) return false;
  T value = 0;
  bool any = false;
  uint8_t c;
  while (next(&c)) {
    int d = DigitValue(c, radix);
    if (d < 0) break;
    if (value > max / radix) return false;
    value = static_cast<T>(value * radix);
    if (value > max - static_cast<T>(d)) return false;
    value = static_cast<T>(value + static_cast<T>(d));
    any = true;
    *out = value;
  }
  return any;
}

}  // namespace detail

// Digits of the radix (up to 36) from length bytes of memory.
inline bool ParseUInt16(const void* bytes, uint64_t length, uint32_t radix, uint16_t* out, uint16_t max) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint64_t i = 0;
  auto next = [&](uint8_t* c) {
    if (!p || i >= length) return false;
    *c = p[i++];
    return true;
  };
  return detail::ParseDigits<uint16_t>(next, radix, out, max);
}

// The same over the stream offsets [from, to) of a flow buffer; stops,
// without error, at a byte that is not buffered.
template <typename T>
inline bool ParseFlowUnsigned(const FlowBuffer& b, uint32_t radix, uint64_t from, uint64_t to, T* out, T max) {
  auto next = [&](uint8_t* c) {
    if (from >= to) return false;
    const FlowSegment* s = b.FindSegment(from);
    if (!s) return false;
    *c = s->data[from - s->offset];
    ++from;
    return true;
  };
  return detail::ParseDigits<T>(next, radix, out, max);
}

inline bool ParseFlowUInt16(const FlowBuffer& b, uint32_t radix, uint64_t from, uint64_t to, uint16_t* out,
                            uint16_t max) {
  return ParseFlowUnsigned<uint16_t>(b, radix, from, to, out, max);
}

}  // namespace zorv
