// The size score of the Share network's encrypted TCP connections: the
// sizes of the first four payload packets (both directions, in arrival
// order) against four expected sizes, each worth 25 points, fewer the
// further it lies outside its tolerance; with enough points the fourth
// packet must also look random.
#pragma once

#include <cstdint>

namespace zorv::share {

inline constexpr uint32_t kScoredPackets = 4;
inline constexpr uint32_t kPointsPerPacket = 25;
inline constexpr uint32_t kMinScore = 90;
inline constexpr uint8_t kMinEntropy = 90;
// A packet of this size before the first scored one is not scored.
inline constexpr uint64_t kSkippedOpening = 4;

// The points packet `index` (0 to 3) of `size` bytes earns.
uint32_t SizePoints(uint32_t index, uint64_t size);

// Whether a connection with `score` points whose fourth packet has the
// randomness score `entropy` is Share.
inline bool Passes(uint32_t score, uint8_t entropy) { return score >= kMinScore && entropy >= kMinEntropy; }

}  // namespace zorv::share
