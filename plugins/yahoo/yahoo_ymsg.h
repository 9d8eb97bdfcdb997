// YMSG framing: the 20-byte binary header, the <Ymsg> element of the XML
// form, and the key/value pairs of a payload.
#pragma once

#include <cstdint>

#include "yahoo_service.h"

namespace zorv {

inline constexpr uint64_t kYmsgHeaderSize = 20;
// Pair separators: 0xC0 0x80 in binary payloads, "^$" in XML bodies.
inline constexpr uint8_t kBinarySeparator[2] = {0xC0, 0x80};
inline constexpr uint8_t kXmlSeparator[2] = {0x5E, 0x24};

// A binary header at *pos; *pos moves past it.  False with fewer than 20
// bytes buffered or without the "YMSG" magic.
bool ParseBinaryHeader(const FlowBuffer& b, uint64_t* pos, YmsgHeader* header);
// The <Ymsg ...> start tag searched from *pos within 32 bytes.  On success
// *pos is the first byte of the body and *element_end the offset of the
// next "</Ymsg>" (the end of the data when there is none).
bool ParseXmlHeader(const FlowBuffer& b, uint64_t* pos, YmsgHeader* header, uint64_t* element_end);
// The pairs of [*pos, end) with the separator `first` `second`.
bool ParseYmsgPairs(FlowBuffer& b, uint64_t* pos, uint64_t end, uint8_t first, uint8_t second, YmsgPairs* pairs);

}  // namespace zorv
