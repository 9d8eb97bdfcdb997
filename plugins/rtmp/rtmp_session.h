// Reading the client's first RTMP command out of its flow buffer: the test
// that a chunk is a "connect" command, and the byte scan that takes a
// string property (swfUrl, pageUrl) out of its AMF0 body.  The body is read
// as the client sends it with the default chunk size of 128: every 129th
// byte of a longer body is a continuation chunk's one-byte header and is
// skipped.  Every read is bounded by the body length and by what the
// buffer holds.
#pragma once

#include <cstdint>

#include "zorv/flow_buffer.h"
#include "zorv/lyx/string.h"

namespace zorv::rtmp {

// C0 + C1, and the whole handshake of one side (C0 C1 C2 or S0 S1 S2).
inline constexpr uint64_t kFirstFlight = 1537;
inline constexpr uint64_t kHandshake = 3073;
// A type-0 chunk header with a one-byte basic header.
inline constexpr uint64_t kChunkHeader = 12;
// How far into a chunk the "connect" text is looked for.
inline constexpr uint64_t kConnectWindow = 140;
// Both directions together: beyond this nothing more is parsed.
inline constexpr uint64_t kMaxParsed = 10000;
inline constexpr uint8_t kAmf0Command = 20;
inline constexpr uint8_t kAmf0String = 2;

// Whether the first byte of a stream is an RTMP version (3, 6, 8, 9, 10).
bool IsRtmpVersion(uint8_t version);

// Whether the chunk at `p` is an AMF0 command message whose first
// `window` bytes hold "connect" after the chunk header.
bool IsConnectCommand(const FlowBuffer& b, uint64_t p, uint64_t window);

// Whether body position q (relative to the body start) holds a
// continuation chunk's header rather than body data.
inline bool IsChunkHeaderByte(uint64_t q) { return q % 129 == 128; }

// Finds property `name` in the `length` bytes of the command body at
// `body` and reads its string value into `value`; false when the property
// or its string is not there.
bool FindAmfProperty(const FlowBuffer& b, uint64_t body, uint64_t length, const char* name, lyx::string& value);

// Reads the AMF0 string whose marker is at body position q: the marker 2,
// two length bytes passed over, then the characters up to a zero byte, an
// unbuffered byte or the end of the body.
bool ReadAmfString(const FlowBuffer& b, uint64_t body, uint64_t length, uint64_t q, lyx::string& value);

}  // namespace zorv::rtmp
