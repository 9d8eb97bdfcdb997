// The running key of the Ares stream scrambler: each plain byte is the
// scrambled byte XOR the key's high byte, and the key then becomes
// (key + scrambled byte) * kAresMultiplier + kAresAddend, modulo 2^16.
#pragma once

#include <cstdint>

namespace zorv {

inline constexpr uint16_t kAresSeed = 0x6F13;
inline constexpr uint16_t kAresMultiplier = 0x5AB3;
inline constexpr uint16_t kAresAddend = 0x8D1E;

// The key after the scrambled byte `scrambled`.
constexpr uint16_t NextAresKey(uint16_t key, uint8_t scrambled) {
  return static_cast<uint16_t>((key + scrambled) * kAresMultiplier + kAresAddend);
}

}  // namespace zorv
