// The RTP fixed header as the recogniser reads it, and the per-direction
// record of the stream it has followed so far.
#pragma once

#include <cstdint>

namespace zorv::rtp {

// Version field 2 or 3 (the top bit of the first byte).
inline constexpr uint8_t kVersionBit = 0x80;
inline constexpr uint64_t kFixedHeaderSize = 12;
// Ports of a media relay service whose clients resend packets unchanged.
inline constexpr uint16_t kRelaxedFirstPort = 19302;
inline constexpr uint16_t kRelaxedLastPort = 19309;

inline bool IsRelaxedPort(uint16_t port) { return port >= kRelaxedFirstPort && port <= kRelaxedLastPort; }

// RTCP packet types 200..204 read as an RTP marker bit and payload type.
inline bool LooksLikeRtcpType(uint8_t byte1) {
  const uint8_t type = byte1 & 0x7F;
  return type >= 72 && type <= 76;
}

struct RtpHeaderFields {
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

struct RtpStreamState {
  uint32_t timestamp = 0;    // of the last accepted packet
  uint32_t ssrc = 0;         // of the first packet, never changed
  uint16_t sequence = 0;     // of the last accepted packet
  uint16_t packets = 0;      // counted in this direction
  uint16_t entropy_sum = 0;  // at most 10 x 255

  void Start(const RtpHeaderFields& h, uint8_t entropy) {
    packets = 1;
    sequence = h.sequence;
    timestamp = h.timestamp;
    ssrc = h.ssrc;
    entropy_sum = entropy;
  }
  void Advance(const RtpHeaderFields& h) {
    ++packets;
    sequence = h.sequence;
    timestamp = h.timestamp;
  }

  // Whether a packet continues the stream: same SSRC, another sequence
  // number, and a small step forward with a timestamp that did not fall,
  // or a step back (or a larger step forward) with one that did not rise.
  // The steps are plain differences of the 16-bit numbers.
  bool Continues(const RtpHeaderFields& h) const {
    if (h.ssrc != ssrc || h.sequence == sequence) return false;
    const int32_t forward = static_cast<int32_t>(h.sequence) - static_cast<int32_t>(sequence);
    const int32_t backward = -forward;
    return (forward < 3 && h.timestamp >= timestamp) || (backward < 3 && timestamp >= h.timestamp);
  }
  // An unchanged resend of the last header (the SSRC is not compared).
  bool Repeats(const RtpHeaderFields& h) const { return h.sequence == sequence && h.timestamp == timestamp; }
};

}  // namespace zorv::rtp
