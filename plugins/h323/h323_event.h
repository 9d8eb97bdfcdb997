// kH323ChannelsEvent: one channel that an H.323 endpoint announced for
// itself, and the kind of rule every worker thread makes of it.
#pragma once

#include <cstdint>

#include "framework/sync_serializers.h"

namespace zorv {

// The kind of a learnt channel: its transport and the connection it was
// learnt on decide the callback of its rule.
enum H323ChannelKind : int32_t {
  kH323Signalling = 0,            // TCP: inspected again as H.323
  kH323Media = 1,                 // UDP: RTP or RTCP by port parity
  kH323NetMeetingMedia = 2,       // UDP, learnt on a NetMeeting connection
  kH323NetMeetingSignalling = 3,  // TCP, learnt on a NetMeeting connection
};
inline constexpr int32_t kH323KindCount = 4;

// The transport of each kind's rule.
uint8_t H323KindTransport(int32_t kind);

struct H323EndpointEvent {
  Endpoint endpoint;
  int32_t kind = kH323Signalling;
};

// The endpoint's 19-byte wire form, then the kind's low byte.
inline constexpr uint32_t kH323EventWireSize = kEndpointWireSize + 1;

uint32_t H323EventWireSize(uint32_t host_size);
uint32_t H323EventHostSize(uint32_t wire_size);
// Both refuse any input but one whole record and any output too small for it.
bool SerializeH323Event(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeH323Event(const void* input, uint32_t input_size, void* output, uint32_t output_size);

}  // namespace zorv
