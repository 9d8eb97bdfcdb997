// The engine's decompressor on zlib.
//
// zlib's own state and every output block come from the calling thread's
// local heap, so a stream or an output buffer belongs to the thread that
// made it and shows in the heap figures.  Output never grows past the cap:
// once the block holds the cap, inflate is asked for one more byte, and
// getting one fails the call.
#include "zorv/decompressor.h"

#include <zlib.h>

#include <climits>
#include <new>

#include "decompressor_internal.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"

namespace zorv {

struct Decompressor::Stream {
  z_stream z;
  uint8_t* dictionary = nullptr;
  uInt dictionary_length = 0;
  bool raw = false;      // framing chosen: raw deflate instead of zlib/gzip
  bool started = false;  // the first block has been seen
  bool failed = false;   // history lost: every later call fails
  bool ended = false;    // the deflate stream has finished
};

bool Decompressor::ReservedSlot1() { return false; }
bool Decompressor::ReservedSlot3() { return false; }

namespace {

constexpr int kAutoHeaderBits = 15 + 32;  // zlib or gzip, told by the header
constexpr int kRawBits = -15;
constexpr uint64_t kFirstBlock = 4096;
constexpr uint64_t kMaxChunk = UINT_MAX;

voidpf ZAlloc(voidpf, uInt items, uInt size) {
  return murb_malloc_local(static_cast<size_t>(uint64_t{items} * size));
}
void ZFree(voidpf, voidpf p) { murb_free_local(p); }

// Fills in the allocator and runs inflateInit2; false when out of memory
// (or zlib refuses the parameters).
bool InitZ(z_stream& z, int window_bits) {
  z = z_stream{};
  z.zalloc = ZAlloc;
  z.zfree = ZFree;
  z.opaque = nullptr;
  return inflateInit2(&z, window_bits) == Z_OK;
}

enum class Outcome { kFlushed, kEnded, kCorrupt, kOverLimit, kNoMemory };

struct Input {
  const uint8_t* next;
  uint64_t left;  // bytes not yet handed to zlib
};

bool Failed(Outcome o) { return o != Outcome::kFlushed && o != Outcome::kEnded; }

// True when zlib refused the stream at its first two bytes: neither a zlib
// nor a gzip header, so the input may be raw deflate.
bool RejectedHeader(const z_stream& z) { return z.total_out == 0 && z.total_in <= 2; }

// Next size of the output block: double it, start from a guess made from
// the input size, never beyond the cap.
uint64_t NextBlockSize(uint64_t current, uint64_t input_length, uint64_t limit) {
  uint64_t want;
  if (current == 0) {
    uint64_t guess = input_length < (uint64_t{1} << 40) ? input_length * 4 : uint64_t{1} << 42;
    want = guess > kFirstBlock ? guess : kFirstBlock;
  } else {
    want = current > (UINT64_MAX >> 1) ? UINT64_MAX : current * 2;
  }
  return want < limit ? want : limit;
}

// Runs inflate until the input is used up and everything it yields is in
// `out` (kFlushed), the deflate stream ends (kEnded) or something fails.
// `produced` counts the bytes of `out` in use.
Outcome Pump(z_stream& z, Input& in, uint64_t input_length, lyx::buffer<char>& out,
             uint64_t& produced, uint64_t limit, const uint8_t* dictionary,
             uInt dictionary_length, int flush) {
  for (;;) {
    if (z.avail_in == 0 && in.left > 0) {
      uint64_t chunk = in.left < kMaxChunk ? in.left : kMaxChunk;
      z.next_in = const_cast<Bytef*>(in.next);
      z.avail_in = static_cast<uInt>(chunk);
      in.next += chunk;
      in.left -= chunk;
    }
    unsigned char probe;
    bool probing = false;
    if (produced == out.size()) {
      if (out.size() >= limit) {
        probing = true;
      } else if (!out.resize(NextBlockSize(out.size(), input_length, limit))) {
        return Outcome::kNoMemory;
      }
    }
    if (probing) {
      z.next_out = &probe;
      z.avail_out = 1;
    } else {
      uint64_t room = out.size() - produced;
      z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      z.avail_out = static_cast<uInt>(room < kMaxChunk ? room : kMaxChunk);
    }
    uInt before = z.avail_out;
    int rc = inflate(&z, flush);
    uInt made = before - z.avail_out;
    if (probing && made) return Outcome::kOverLimit;
    if (!probing) produced += made;

    bool input_done = z.avail_in == 0 && in.left == 0;
    switch (rc) {
      case Z_STREAM_END:
        return Outcome::kEnded;
      case Z_OK:
        if (input_done && z.avail_out > 0) return Outcome::kFlushed;
        break;
      case Z_BUF_ERROR:  // no progress possible
        if (input_done) return Outcome::kFlushed;
        if (z.avail_out > 0) return Outcome::kCorrupt;
        break;
      case Z_NEED_DICT:
        if (!dictionary || inflateSetDictionary(&z, dictionary, dictionary_length) != Z_OK)
          return Outcome::kCorrupt;
        break;
      case Z_MEM_ERROR:
        return Outcome::kNoMemory;
      default:
        return Outcome::kCorrupt;
    }
  }
}

bool IsGzipMagic(const uint8_t* p, uint64_t n) { return n >= 2 && p[0] == 0x1f && p[1] == 0x8b; }

// One whole body with the framing `window_bits`; further gzip members are
// appended.
Outcome InflateBody(const uint8_t* data, uint64_t length, int window_bits, lyx::buffer<char>& out,
                    uint64_t& produced, uint64_t limit, bool& header_rejected) {
  header_rejected = false;
  z_stream z;
  if (!InitZ(z, window_bits)) return Outcome::kNoMemory;
  Input in{data, length};
  bool gzip = window_bits != kRawBits && IsGzipMagic(data, length);
  Outcome r;
  for (;;) {
    r = Pump(z, in, length, out, produced, limit, nullptr, 0, Z_NO_FLUSH);
    if (r != Outcome::kEnded) break;
    uint64_t rest = z.avail_in + in.left;
    if (!gzip || !IsGzipMagic(z.next_in, rest) || inflateReset(&z) != Z_OK) break;
  }
  if (r == Outcome::kCorrupt && window_bits != kRawBits) header_rejected = RejectedHeader(z);
  inflateEnd(&z);
  // Input used up without the end of the deflate stream: truncated.
  return r == Outcome::kFlushed ? Outcome::kCorrupt : r;
}

// The caller's view of the result: the error code on failure, the block
// trimmed to the output on success.
bool Finish(Outcome r, lyx::buffer<char>& out, uint64_t produced, uint64_t& out_length) {
  if (Failed(r)) {
    out.clear();
    out_length = 0;
    ThrowError(r == Outcome::kNoMemory ? kErrorNoMemory : kErrorInvalid);
    return false;
  }
  // A failed trim keeps the larger block; out_length stays exact.
  if (out.size() > produced) out.resize(produced);
  out_length = produced;
  return true;
}

// Sets the stream's framing and preset dictionary.  False when out of memory.
bool StartStream(Decompressor::Stream& s, bool raw) {
  if (!InitZ(s.z, raw ? kRawBits : kAutoHeaderBits)) return false;
  s.raw = raw;
  // Raw deflate carries no dictionary request: the dictionary is preset.
  if (raw && s.dictionary && inflateSetDictionary(&s.z, s.dictionary, s.dictionary_length) != Z_OK) {
    inflateEnd(&s.z);
    return false;
  }
  return true;
}

class EngineDecompressor final : public Decompressor {
 public:
  explicit EngineDecompressor(uint64_t limit) : limit_(limit) {}

  bool InflateStream(Stream* s, const uint8_t* input_data, uint64_t input_length,
                     lyx::buffer<char>& out, uint64_t& out_length) override {
    out.clear();
    out_length = 0;
    if (!s || s->failed || s->ended || (!input_data && input_length)) {
      ThrowError(kErrorInvalid);
      return false;
    }
    if (input_length == 0) return true;
    uint64_t produced = 0;
    Input in{input_data, input_length};
    Outcome r = Pump(s->z, in, input_length, out, produced, limit_, s->dictionary,
                     s->dictionary_length, Z_SYNC_FLUSH);
    if (r == Outcome::kCorrupt && !s->started && !s->raw && RejectedHeader(s->z)) {
      // No zlib or gzip header on the first block: take it as raw deflate.
      inflateEnd(&s->z);
      out.clear();
      produced = 0;
      in = Input{input_data, input_length};
      if (!StartStream(*s, true)) {
        s->started = s->failed = true;
        return Finish(Outcome::kNoMemory, out, produced, out_length);
      }
      r = Pump(s->z, in, input_length, out, produced, limit_, s->dictionary, s->dictionary_length,
               Z_SYNC_FLUSH);
    }
    s->started = true;
    if (Failed(r)) s->failed = true;
    if (r == Outcome::kEnded) s->ended = true;
    return Finish(r, out, produced, out_length);
  }

  bool Inflate(const uint8_t* input_data, uint64_t input_length, lyx::buffer<char>& out,
               uint64_t& out_length) override {
    out.clear();
    out_length = 0;
    if (!input_data || input_length == 0) {
      ThrowError(kErrorInvalid);
      return false;
    }
    uint64_t produced = 0;
    bool header_rejected = false;
    Outcome r = InflateBody(input_data, input_length, kAutoHeaderBits, out, produced, limit_,
                            header_rejected);
    if (r == Outcome::kCorrupt && header_rejected) {
      out.clear();
      produced = 0;
      r = InflateBody(input_data, input_length, kRawBits, out, produced, limit_, header_rejected);
    }
    return Finish(r, out, produced, out_length);
  }

  Stream* CreateStream(const uint8_t* dictionary, uint64_t length) override {
    if ((!dictionary && length) || length > UINT_MAX) {
      ThrowError(kErrorInvalid);
      return nullptr;
    }
    void* mem = murb_malloc_local(sizeof(Stream));
    if (!mem) {
      ThrowError(kErrorNoMemory);
      return nullptr;
    }
    Stream* s = new (mem) Stream;
    if (length) {
      s->dictionary = static_cast<uint8_t*>(murb_malloc_local(length));
      if (!s->dictionary) {
        Free(s);
        ThrowError(kErrorNoMemory);
        return nullptr;
      }
      murb_memcpy(s->dictionary, dictionary, length);
      s->dictionary_length = static_cast<uInt>(length);
    }
    if (!StartStream(*s, false)) {
      Free(s);
      ThrowError(kErrorNoMemory);
      return nullptr;
    }
    return s;
  }

  void DestroyStream(Stream* s) override {
    if (!s) return;
    if (s->z.state) inflateEnd(&s->z);
    Free(s);
  }

 private:
  static void Free(Stream* s) {
    murb_free_local(s->dictionary);
    s->~Stream();
    murb_free_local(s);
  }

  uint64_t limit_;
};

thread_local EngineDecompressor t_decompressor{Decompressor::kInflateLimit};

}  // namespace

Decompressor& ThreadDecompressor() { return t_decompressor; }

}  // namespace zorv
