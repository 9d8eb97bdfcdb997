// The engine's decompressor on hostile bodies.
//
//   byte 0  bit 0 clear: the rest is one whole body (Inflate)
//           bit 0 set: a stream (InflateStream): byte 1 is the length of a
//           preset dictionary that follows, then blocks of a 2-byte
//           big-endian length and that many bytes
#include "byte_reader.h"
#include "decompressor_internal.h"
#include "fuzz_targets.h"
#include "heap_balance.h"
#include "zorv/decompressor.h"
#include "zorv/lyx/buffer.h"

namespace zorv::fuzz {
namespace {

void CheckOutput(bool ok, const lyx::buffer<char>& out, uint64_t out_length) {
  if (ok) {
    FUZZ_CHECK(out_length <= Decompressor::kInflateLimit && out.size() >= out_length);
  } else {
    FUZZ_CHECK(out.size() == 0 && out_length == 0);
  }
}

}  // namespace

int Inflate(const uint8_t* data, size_t size) {
  HeapBalance balance;
  Decompressor& d = ThreadDecompressor();
  ByteReader in(data, size);
  const bool stream = in.Byte() & 1;
  lyx::buffer<char> out;
  uint64_t out_length = 7;
  if (!stream) {
    size_t n = 0;
    const uint8_t* body = in.Rest(&n);
    // The call comes first: the arguments of one call are evaluated in no
    // fixed order, and CheckOutput takes out_length by value.
    const bool ok = d.Inflate(body, n, out, out_length);
    CheckOutput(ok, out, out_length);
    return 0;
  }
  size_t dictionary_length = 0;
  const uint8_t* dictionary = in.Take(in.Byte(), &dictionary_length);
  Decompressor::Stream* s = d.CreateStream(dictionary, dictionary_length);
  FUZZ_CHECK(s != nullptr);
  bool failed = false;
  while (!in.empty()) {
    size_t n = 0;
    const uint8_t* block = in.Take(in.Uint16(), &n);
    bool ok = d.InflateStream(s, block, n, out, out_length);
    CheckOutput(ok, out, out_length);
    FUZZ_CHECK(!(failed && ok));  // a failed stream stays failed
    failed = failed || !ok;
  }
  d.DestroyStream(s);
  return 0;
}

}  // namespace zorv::fuzz
