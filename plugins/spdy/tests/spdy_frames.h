// Byte builders for SPDY version 3 frames, and the header compression of
// one sending side: one deflate stream per direction, preset with the
// SPDY dictionary, each block ended by a sync flush.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "spdy_dictionary.h"

namespace zorv::spdy::test {

using Bytes = std::string;
using Headers = std::vector<std::pair<std::string, std::string>>;

inline Bytes U8(uint32_t v) { return Bytes(1, static_cast<char>(v & 0xFF)); }
inline Bytes U16(uint32_t v) { return U8(v >> 8) + U8(v); }
inline Bytes U24(uint32_t v) { return U8(v >> 16) + U16(v); }
inline Bytes U32(uint32_t v) { return U16(v >> 16) + U16(v); }

inline Bytes Control(uint16_t type, uint8_t flags, const Bytes& body, uint16_t version = 3) {
  return U16(0x8000u | version) + U16(type) + U8(flags) + U24(static_cast<uint32_t>(body.size())) + body;
}
inline Bytes Data(uint32_t stream, uint8_t flags, const Bytes& payload) {
  return U32(stream & 0x7FFFFFFFu) + U8(flags) + U24(static_cast<uint32_t>(payload.size())) + payload;
}
// SETTINGS with one entry (initial window size).
inline Bytes Settings(uint8_t flags = 0, uint16_t version = 3) {
  return Control(4, flags, U32(1) + U32(0x07000000u) + U32(65536), version);
}
inline Bytes SynStream(uint32_t stream, uint8_t flags, const Bytes& block) {
  return Control(1, flags, U32(stream) + U32(0) + U16(0) + block);
}
inline Bytes SynReply(uint32_t stream, uint8_t flags, const Bytes& block) { return Control(2, flags, U32(stream) + block); }
inline Bytes HeadersFrame(uint32_t stream, uint8_t flags, const Bytes& block) {
  return Control(8, flags, U32(stream) + block);
}
inline Bytes RstStream(uint32_t stream) { return Control(3, 0, U32(stream) + U32(5)); }
inline Bytes Ping(uint32_t id) { return Control(6, 0, U32(id)); }
inline Bytes GoAway() { return Control(7, 0, U32(0) + U32(0)); }

// An uncompressed name/value block.
inline Bytes NameValues(const Headers& headers) {
  Bytes out = U32(static_cast<uint32_t>(headers.size()));
  for (const auto& [name, value] : headers)
    out += U32(static_cast<uint32_t>(name.size())) + name + U32(static_cast<uint32_t>(value.size())) + value;
  return out;
}

// The header compressor of one direction.
class Compressor {
 public:
  Compressor() {
    deflateInit(&z_, Z_DEFAULT_COMPRESSION);
    deflateSetDictionary(&z_, kHeaderDictionary, static_cast<uInt>(kHeaderDictionaryLength));
  }
  ~Compressor() { deflateEnd(&z_); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  Bytes Block(const Bytes& raw) {
    Bytes out;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z_.avail_in = static_cast<uInt>(raw.size());
    do {
      char chunk[16384];
      z_.next_out = reinterpret_cast<Bytef*>(chunk);
      z_.avail_out = sizeof(chunk);
      deflate(&z_, Z_SYNC_FLUSH);
      out.append(chunk, sizeof(chunk) - z_.avail_out);
    } while (z_.avail_out == 0);
    return out;
  }
  Bytes Block(const Headers& headers) { return Block(NameValues(headers)); }

 private:
  z_stream z_{};
};

}  // namespace zorv::spdy::test
