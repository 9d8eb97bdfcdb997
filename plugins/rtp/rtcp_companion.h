// The payload of the replicated event that announces the RTCP flow next to
// a recognised RTP flow: the endpoint (address, port + 1 of the RTP
// sender) and whether the media was SRTP.
#pragma once

#include <cstdint>

#include "framework/sync_serializers.h"
#include "zorv/types.h"

namespace zorv::rtp {

struct RtcpCompanion {
  Endpoint endpoint;
  uint8_t srtp = 0;  // 1 when the RTP flow was SRTP
};

// address 16, port 2, transport 1, srtp 1.
inline constexpr uint32_t kCompanionWireSize = 20;

// The companion of an RTP sender at (address, port), or false when it has
// none: an odd or unspecified port (port 65535 has no odd neighbour), or the
// unspecified address, which a rule would read as "any".
bool MakeCompanion(const IpAddr& address, uint16_t port, uint8_t transport, bool srtp, RtcpCompanion& out);

// Serialisers of kRtpCompanionEvent: exactly one record each way.
uint32_t CompanionWireSize(uint32_t host_size);
uint32_t CompanionHostSize(uint32_t wire_size);
bool SerializeCompanion(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeCompanion(const void* input, uint32_t input_size, void* output, uint32_t output_size);

}  // namespace zorv::rtp
