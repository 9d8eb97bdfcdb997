// The replicated event of a learnt RTSP media endpoint (kRtspMediaEvent):
// the client address, its port or pair of ports, the transport and up to
// four protocols that the media flows are labelled with after RTP.
//
// Wire form, 37 bytes, integers big-endian:
//   0  16  address (128-bit value)
//  16   2  first port
//  18   2  last port
//  20   1  transport (17 or 6)
//  21  16  four protocol ids, 4 bytes each (0 for the unused places)
#pragma once

#include <cstdint>

#include "zorv/types.h"

namespace zorv {

struct RtspMediaEvent {
  static constexpr uint32_t kMaxProtocols = 4;
  IpAddr address;
  uint16_t first_port = 0;
  uint16_t last_port = 0;
  uint8_t transport = 0;
  int32_t protocols[kMaxProtocols] = {};
};

inline constexpr uint32_t kRtspMediaEventWireSize = 37;

// The sizes do not depend on what they are given.
uint32_t RtspMediaEventWireSize(uint32_t host_size);
uint32_t RtspMediaEventHostSize(uint32_t wire_size);
// Each conversion refuses, writing nothing, an input that is not exactly
// one record of its form or an output too small for the result.
bool SerializeRtspMediaEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeRtspMediaEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);

}  // namespace zorv
