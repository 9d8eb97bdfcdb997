// The payload of kCitrixTitleEvent: {client address, server address, the
// title's bytes, NUL}, 33 to 33 + kMaxTitle bytes.  On the wire each
// 8-byte half of the two addresses is byte-reversed (network order); the
// rest is copied.  Both forms have the same size.
#pragma once

#include <cstdint>

#include "zorv/types.h"

namespace zorv::citrix {

inline constexpr uint64_t kMaxTitle = 256;
inline constexpr uint32_t kTitleEventHead = 32;
inline constexpr uint32_t kMinTitleEvent = kTitleEventHead + 1;
inline constexpr uint32_t kMaxTitleEvent = kTitleEventHead + kMaxTitle + 1;

uint32_t TitleEventSize(uint32_t size);
// False, touching nothing, for a payload shorter than kMinTitleEvent or an
// output smaller than the input.
bool SerializeTitleEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeTitleEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);

// Writes the payload into `out` (kMaxTitleEvent bytes); its size, 0 for a
// title longer than kMaxTitle.
uint32_t WriteTitleEvent(const IpAddr& client, const IpAddr& server, const char* title, uint64_t length,
                         uint8_t* out);

struct TitleEvent {
  IpAddr client;
  IpAddr server;
  const char* title = nullptr;  // inside the payload
  uint64_t length = 0;
};
// The parts of a payload; false unless its size lies in the bounds, its
// last byte is the NUL and the title holds no other.
bool ReadTitleEvent(const void* payload, uint32_t size, TitleEvent* out);

}  // namespace zorv::citrix
