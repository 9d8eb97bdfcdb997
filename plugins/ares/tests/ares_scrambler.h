// The scrambling side of the Ares stream scrambler, for the tests and the
// crafted captures: the inverse of DescrambleAres.
#pragma once

#include <cstdint>
#include <string>

#include "ares_scrambler_key.h"

namespace zorv::testing {

inline std::string ScrambleAres(const std::string& plain) {
  std::string out(plain.size(), '\0');
  uint16_t key = kAresSeed;
  for (size_t i = 0; i < plain.size(); ++i) {
    const uint8_t s = static_cast<uint8_t>(static_cast<uint8_t>(plain[i]) ^ (key >> 8));
    out[i] = static_cast<char>(s);
    key = NextAresKey(key, s);
  }
  return out;
}

}  // namespace zorv::testing
