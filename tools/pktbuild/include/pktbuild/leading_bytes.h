// A payload of a given size whose first bytes are given and whose rest is
// zero: the fixed-layout headers of binary protocols, written as the
// bytes a test cares about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace pktbuild {

inline std::string LeadingBytes(std::initializer_list<int> bytes, size_t size) {
  std::string out(size, '\0');
  size_t i = 0;
  for (int b : bytes)
    if (i < size) out[i++] = static_cast<char>(b);
  return out;
}

}  // namespace pktbuild
