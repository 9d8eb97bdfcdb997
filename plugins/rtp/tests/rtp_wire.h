// RTP packets for the tests: a fixed header and a payload.
#pragma once

#include <cstdint>
#include <vector>

#include "pktbuild/packet.h"

namespace rtpwire {

inline pktbuild::Bytes Rtp(uint16_t seq, uint32_t ts, uint32_t ssrc, const pktbuild::Bytes& payload,
                           uint8_t first = 0x80, uint8_t second = 0x00) {
  pktbuild::Bytes b{first, second};
  pktbuild::PutU16(b, seq);
  pktbuild::PutU32(b, ts);
  pktbuild::PutU32(b, ssrc);
  pktbuild::Append(b, payload);
  return b;
}

// Audio-like bytes of low entropy (a quiet G.711 frame).
inline pktbuild::Bytes Quiet(size_t n, uint8_t base = 0xFF) {
  pktbuild::Bytes b(n, base);
  for (size_t i = 0; i < n; i += 7) b[i] = static_cast<uint8_t>(base - 1);
  return b;
}

// Bytes that look random (a cipher's output), from a small generator.
inline pktbuild::Bytes Noise(size_t n, uint32_t seed) {
  pktbuild::Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<uint8_t>(x >> 11);
  }
  return b;
}

}  // namespace rtpwire
