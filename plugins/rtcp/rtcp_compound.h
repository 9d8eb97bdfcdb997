// The walk over an RTCP compound packet: a chain of RTCP packets (version
// 2, types 192..209) whose lengths add up exactly to the payload, told
// SRTCP when the bytes after the first header look random.
#pragma once

#include <cstdint>

namespace zorv {

class FlowBuffer;

enum class CompoundKind { kNone, kRtcp, kSrtcp };

inline constexpr uint8_t kFirstRtcpType = 192;
inline constexpr uint8_t kLastRtcpType = 209;
inline constexpr uint8_t kSrtcpEntropy = 88;
inline constexpr uint8_t kSrtcpEntropyRelayPorts = 70;
// Shorter windows are not scored: a few dozen distinct bytes read as
// random on the engine's scale whatever produced them (docs/rtp.md).
inline constexpr uint64_t kMinEntropyWindow = 32;

// Walks [start, end) of the buffer; `threshold` is the entropy at which the
// bytes after the first header mean SRTCP.
CompoundKind WalkCompound(const FlowBuffer& b, uint64_t start, uint64_t end, uint8_t threshold);

}  // namespace zorv
