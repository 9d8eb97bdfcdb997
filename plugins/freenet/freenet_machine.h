// The packet-size machine that tells Freenet's encrypted UDP transport by
// the sizes and directions of a flow's first packets.  A flow enters it
// with a packet of 200 to 305 bytes; each later packet moves it on, keeps
// it where it is, or is a miss.  Two roads lead to acceptance: the
// exchange road 0-1-2-3-4-5 and the one-way road 0-1-6-7-8, each ended by
// one more packet from the opener.
#pragma once

#include <cstdint>

namespace zorv::freenet {

enum : uint8_t { kAccepted = 9 };

// Sizes that let a flow enter the machine.
inline constexpr uint64_t kEntryMin = 200;
inline constexpr uint64_t kEntryMax = 305;
// Packets a flow may show before it enters, and while it is in it; misses
// it may collect.
inline constexpr uint64_t kMaxPacketsBeforeEntry = 15;
inline constexpr uint64_t kMaxPackets = 30;
inline constexpr uint8_t kMaxMisses = 15;

struct FlowState {
  uint8_t state = 0;
  uint8_t misses = 0;
};

enum class Step : uint8_t { kMoved, kStayed, kMissed };

// One packet of `size` bytes from `direction` (0: the opener) in the
// state: the step taken and the state after it (kAccepted at the end).
Step Advance(uint8_t state, uint8_t direction, uint64_t size, uint8_t* next);

// Whether a packet of `size` bytes may open the machine.
inline bool Enters(uint64_t size) { return size >= kEntryMin && size <= kEntryMax; }

}  // namespace zorv::freenet
