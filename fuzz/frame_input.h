// The engine target's input: a short capture in a few header bytes.
//
//   byte 0     link type: index into kLinkTypes (modulo its size)
//   byte 1     settings: bit n turns on kSettings[n] for this input (bit 7:
//              kThirdWorkerBit)
//   then per frame, up to kMaxFrames:
//     2 bytes  captured length, big-endian
//     1 byte   clock step before the frame (ClockStep)
//     LENGTH bytes of frame (the last frame takes what is left)
//
// fuzz/make_seeds.py writes captures in this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv::fuzz {

// libpcap link types the host turns into frames the engine classifies.
inline constexpr int kLinkTypes[] = {1, 101, 113, 0, 108, 228, 229, 276, 9, 50, 104, 12};

// Configuration items an input may turn on: {key, value when on}.  Off
// means the value the plug-ins gave the item.
struct FuzzSetting {
  const char* key;
  const char* on;
};
inline constexpr FuzzSetting kSettings[] = {
    {"ip.defrag", "1"},
    {"ipv6.defrag", "1"},
    {"tcp.accept_nohandshake", "1"},
    {"tls.strictness", "3"},
    {"ip.futureflow", "0"},
    {"customrule.TCP", "6:1-1024@10.0.0.0/8"},
    {"customrule.UDP", "17:*@[2001:db8::]/32"},
};

// The multi-worker target runs three workers instead of two when this bit
// of the settings byte is set.
inline constexpr uint8_t kThirdWorkerBit = 0x80;

inline constexpr size_t kMaxFrames = 256;
// Capture time of an input's first frame (2020-09-13), microseconds.
inline constexpr uint64_t kStartUsec = 1600000000000000;

// Microseconds a step byte moves the clock: 0-127 ms, then 4 s steps up
// to 508 s (beyond the idle timeouts), and 255 an hour.
inline uint64_t ClockStep(uint8_t step) {
  if (step < 128) return uint64_t{step} * 1000;
  if (step < 255) return uint64_t{step - 127u} * 4000000;
  return uint64_t{3600} * 1000000;
}

struct FuzzFrame {
  const uint8_t* data;
  uint32_t length;
  uint64_t usec;
};

struct FrameInput {
  int link_type = 1;
  uint8_t settings = 0;
  std::vector<FuzzFrame> frames;
};

FrameInput DecodeFrameInput(const uint8_t* data, size_t size);

}  // namespace zorv::fuzz
