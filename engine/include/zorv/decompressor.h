// The engine's decompression service, published on every worker thread as
// interface kIfaceDecompressor of module kModuleEngine (kModuleEngine, kIfaceDecompressor):
//
//   auto* d = InterfaceBroker::Get<Decompressor>(kModuleEngine, kIfaceDecompressor);
//
// Null there means the thread has no decompressor.  The object belongs to
// the engine; plug-ins never delete it.
//
// Output goes into the caller's buffer<char>, whose block comes from the
// calling thread's local heap; the caller releases it (destroying the
// buffer frees the block).  Every operation first empties the output
// buffer and sets the output length to 0, so on failure the buffer is
// empty; on success `out_length` is the number of inflated bytes and
// out.size() is at least that (equal unless trimming the block failed).
//
// Output is capped: a body or one stream call that would inflate to more
// than kInflateLimit bytes fails (ThrowError(kErrorInvalid)) instead of growing
// without bound.  Allocation failures record ThrowError(kErrorNoMemory), malformed
// input ThrowError(kErrorInvalid); both return false.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/lyx/buffer.h"

namespace zorv {

class MURB_API Decompressor {
 public:
  // Largest output of one Inflate or InflateStream call.
  static constexpr uint64_t kInflateLimit = uint64_t{1} << 20;

  // An inflation stream with its own history, for protocols that compress
  // a connection's blocks as one deflate stream (SPDY header blocks).
  struct Stream;

  // Slot 0.  Inflates the next block of `stream`: all of the input is
  // consumed and everything it yields (up to a sync flush or the end of the
  // stream) lands in `out`.  The first block decides the framing: a zlib or
  // gzip header, otherwise raw deflate.  A stream that failed once (corrupt
  // data, over the cap, no memory) fails every later call; its history is
  // lost.  A null stream fails.
  virtual bool InflateStream(Stream* stream, const uint8_t* input_data, uint64_t input_length,
                             lyx::buffer<char>& out, uint64_t& out_length) = 0;

 private:
  // Slot 1, not used.
  virtual bool ReservedSlot1();

 public:
  // Slot 2.  Inflates one whole gzip or zlib body (the header decides),
  // or a raw deflate body when the input has neither header.  The body
  // must be complete: truncated input fails.  Further gzip members are
  // inflated and appended; bytes after the last member are ignored.
  virtual bool Inflate(const uint8_t* input_data, uint64_t input_length, lyx::buffer<char>& out,
                       uint64_t& out_length) = 0;

 private:
  // Slot 3, not used.
  virtual bool ReservedSlot3();

 public:
  // Slot 4.  A new stream whose preset dictionary is `dictionary` (may be
  // null with length 0).  The dictionary is copied.  Null when out of
  // memory.  The stream lives on the calling thread's local heap: use and
  // destroy it on that thread.
  virtual Stream* CreateStream(const uint8_t* dictionary, uint64_t length) = 0;
  // Slot 5.  Ends a stream from CreateStream; null is ignored.
  virtual void DestroyStream(Stream* stream) = 0;

 protected:
  Decompressor() = default;
  // The engine owns every instance; nobody deletes through this class.
  ~Decompressor() = default;
};

}  // namespace zorv
