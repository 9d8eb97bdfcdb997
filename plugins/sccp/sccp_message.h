// Skinny (SCCP) messages as they stand in one direction of a TCP
// connection: a 12-byte little-endian header {length, header version,
// message identifier}, where length counts the bytes after the first 8,
// and the media endpoints that two messages announce.
#pragma once

#include <cstdint>

#include "framework/sync_serializers.h"

namespace zorv {

class FlowBuffer;

struct SccpHeader {
  uint32_t length = 0;   // bytes after the first 8
  uint32_t version = 0;  // 0 basic; 17, 18, 20 with an address type and room for IPv6
  uint32_t id = 0;       // message identifier
};

inline constexpr uint64_t kSccpHeaderSize = 12;
inline constexpr uint32_t kSccpLastMessageId = 346;
// OpenReceiveChannelAck: the phone's own receive address.
inline constexpr uint32_t kSccpOpenReceiveChannelAck = 34;
// StartMediaTransmission: the far end's address to send to.
inline constexpr uint32_t kSccpStartMediaTransmission = 138;

// Whether a whole message with a known header version and identifier
// starts at `from` in `b` (its header in `out`, its size length + 8).
bool ReadSccpMessage(const FlowBuffer& b, uint64_t from, SccpHeader* out);

// Whether the bytes [from, End()) of `b` are exactly one such message.
bool ReadSccpHeader(const FlowBuffer& b, uint64_t from, SccpHeader* out);

// Whether the bytes [from, End()) of `b` are one or more such messages,
// one after the other.
bool IsSccpMessageRun(const FlowBuffer& b, uint64_t from);

// The UDP endpoint that message 34 or 138 at `from` announces (its header
// read already).  False for other messages, for a message too short for its
// layout, and when a field is not buffered.
bool ReadSccpMediaEndpoint(const FlowBuffer& b, uint64_t from, const SccpHeader& header, Endpoint* out);

}  // namespace zorv
