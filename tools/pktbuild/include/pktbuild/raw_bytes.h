// Payloads written out byte by byte, for binary signatures in tests and
// crafted captures: Raw({0x00, 0x00, 0x01, 0x00}).
#pragma once

#include <initializer_list>
#include <string>

#include "pktbuild/packet.h"

namespace pktbuild {

inline Bytes Raw(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// The same as a byte string.
inline std::string RawString(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// `first` followed by `then`.
inline Bytes Joined(Bytes first, const Bytes& then) {
  Append(first, then);
  return first;
}

}  // namespace pktbuild
