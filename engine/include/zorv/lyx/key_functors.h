// Hashes, comparisons and small helpers for the keys the containers hold:
// addresses, strings, pairs of words, list positions.
#pragma once

#include <cstdint>

#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/string.h"
#include "zorv/murb_c.h"
#include "zorv/types.h"

namespace zorv {
namespace lyx {

// An address hashes to the sum of its four 32-bit words.
template <>
struct hash<IpAddr> {
  uint32_t operator()(const IpAddr& a) const {
    return static_cast<uint32_t>(a.hi) + static_cast<uint32_t>(a.hi >> 32) + static_cast<uint32_t>(a.lo) +
           static_cast<uint32_t>(a.lo >> 32);
  }
};

// A text hashes to the sum of its little-endian 32-bit words (the last one
// padded with zeros).
struct string_hash {
  uint32_t operator()(const string& s) const {
    uint32_t h = 0;
    const char* c = s.c_str();
    for (uint64_t i = 0; i < s.size(); ++i) h += static_cast<uint32_t>(static_cast<uint8_t>(c[i])) << (8 * (i % 4));
    return h;
  }
};

// Texts compare as C strings: bytes after a NUL do not count.
struct string_equal {
  bool operator()(const string& a, const string& b) const {
    return murb_strcmp(a.c_str(), b.c_str()) == 0;
  }
};
inline bool strings_differ(const string& a, const string& b) { return !string_equal()(a, b); }

// Two records of two words differ unless both words are equal.
template <typename A, typename B>
bool records_differ(const A& x0, const B& x1, const A& y0, const B& y1) {
  return !(x0 == y0 && x1 == y1);
}

// Nodes from `from` up to `to`, walking forward.
template <typename It>
uint64_t distance(It from, It to) {
  uint64_t n = 0;
  for (; from != to; ++from) ++n;
  return n;
}

// The last position of c among the first `count` characters; -1 when it
// is absent or count is 0.
inline int64_t last_index_of(const string& s, char c, uint64_t count) {
  const uint64_t n = count < s.size() ? count : s.size();
  const char* p = s.c_str();
  for (uint64_t i = n; i > 0; --i)
    if (p[i - 1] == c) return static_cast<int64_t>(i - 1);
  return -1;
}

}  // namespace lyx
}  // namespace zorv
