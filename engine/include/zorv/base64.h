// Base64 (RFC 4648 alphabet, '+' and '/') decoding of a byte range.
//
// The decoder is a view of the range it decodes; it copies nothing, so the
// bytes must outlive it.  Line breaks, spaces and tabs between characters
// are skipped.  Padding is optional, but where it stands it must complete
// the last group of four, and nothing but white space may follow it.  Any
// other byte, or a last group of a single character, makes the input
// invalid.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/lyx/buffer.h"

namespace zorv {

class MURB_API Base64Decoder {
 public:
  Base64Decoder(const uint8_t* input_data, uint64_t input_length)
      : data_(input_data), length_(input_data ? input_length : 0) {}
  Base64Decoder(const char* input_data, uint64_t input_length)
      : Base64Decoder(reinterpret_cast<const uint8_t*>(input_data), input_length) {}

  // The exact number of bytes the range decodes to; 0 when it is empty or
  // not valid Base64.
  uint64_t GetDecodedLen() const;

  // Decodes into out[0, capacity).  False, with no promise about the bytes
  // of `out`, when the input is invalid or needs more than `capacity`.
  // `written` (when not null) gets the number of bytes decoded.
  bool Decode(uint8_t* out, uint64_t capacity, uint64_t* written = nullptr) const;

  // Decodes into `out`, replacing its contents with a block of exactly the
  // decoded size from the thread-local heap.  False, with `out` empty, when
  // the input is invalid or the heap refuses (ThrowError(kErrorNoMemory)).
  bool Decode(lyx::buffer<char>& out) const;

 private:
  const uint8_t* data_;
  uint64_t length_;
};

}  // namespace zorv
