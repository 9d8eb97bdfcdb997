// A flow buffer driven by a program of operations: pieces of one stream
// added in any order and overlap, Sync, flushes, resets, and every reader
// at fuzzed offsets.  The stream's bytes are a fixed function of their
// offset, so every byte a reader hands out can be checked.
//
// Each operation is one byte (modulo the count) followed by its operands
// (see Run).  Pieces are added the way a connection adds its packets: each
// is freed once Add, an optional Sync and FlushIfReady have returned.
#include <vector>

#include "byte_reader.h"
#include "fuzz_targets.h"
#include "heap_balance.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"

namespace zorv::fuzz {
namespace {

uint8_t StreamByte(uint64_t offset) { return static_cast<uint8_t>((offset * 2654435761u) >> 13); }

std::vector<uint8_t> StreamBytes(uint64_t offset, uint64_t n) {
  std::vector<uint8_t> v(n);
  for (uint64_t i = 0; i < n; ++i) v[i] = StreamByte(offset + i);
  return v;
}

// Readers of views (docs/flow-buffers.md) that the program lets walk each
// delivery, the way a connection's chain does.
constexpr unsigned kReaders = 3;

struct Checker {
  FlowBuffer b;
  // Per reader, two bits of the program: keeps (Sync) on each delivery,
  // moves its read position to the end.  0: no views.
  uint8_t readers = 0;
  uint64_t kept_at[kReaders] = {};  // DeliveredCount of each reader's last keep (+1)

  // Every delivered byte is the stream's; with readers, each reads the
  // piece through its own view: a reader that kept nothing at the last
  // delivery sees the piece alone, at its first byte.
  static void OnPiece(void* object, uint64_t offset, const uint8_t* data, uint64_t length, void*) {
    for (uint64_t i = 0; i < length; ++i) FUZZ_CHECK(data[i] == StreamByte(offset + i));
    auto* self = static_cast<Checker*>(object);
    if (self->readers) self->Walk();
  }
  void Walk() {
    const uint64_t own = b.BeginViews();
    for (unsigned r = 0; r < kReaders; ++r) {
      const FlowReader reader{r + 1, 0};
      b.EnterView(reader);
      const bool kept_last = kept_at[r] != 0 && kept_at[r] + 1 == b.DeliveredCount();
      if (!kept_last && b.Enabled()) {
        FUZZ_CHECK(b.Begin() == b.LastDeliveredOffset());
        FUZZ_CHECK(b.read_position == b.LastDeliveredOffset());
      }
      FUZZ_CHECK(b.Begin() <= b.LastDeliveredOffset() || !b.Enabled());
      for (uint64_t at = b.Begin(); at < b.End(); at += 97)
        if (b.FindSegment(at)) FUZZ_CHECK(b.At(at) == StreamByte(at));
      if (readers >> (2 * r + 1) & 1) b.read_position = b.End();
      if (readers >> (2 * r) & 1) {
        b.read_position = b.LastDeliveredOffset();
        if (b.Sync()) kept_at[r] = b.DeliveredCount();
      }
      b.LeaveView(reader);
    }
    b.EndViews(own);
  }
  FlowDelivery Delivery() {
    FlowDelivery d;
    d.code = &OnPiece;
    d.object = this;
    return d;
  }

  // An offset around the buffered range.
  uint64_t Around(ByteReader& in) {
    uint64_t begin = b.Begin();
    uint64_t span = b.End() - begin + 32;
    uint64_t back = begin >= 16 ? 16 : begin;
    return begin - back + in.Uint16() % span;
  }

  void Add(ByteReader& in, bool far) {
    uint64_t next = b.NextOffset();
    uint64_t back = uint64_t{in.Byte()} * 8;
    uint64_t gap = far ? uint64_t{in.Uint16()} * 4096 : uint64_t{in.Byte()} * 16;
    uint64_t offset = (next > back ? next - back : 0) + gap;
    uint64_t length = 1 + in.Uint16() % 4096;
    const bool keep = in.Byte() & 1;
    std::vector<uint8_t> piece = StreamBytes(offset, length);
    b.Add(piece.data(), piece.size(), offset, Delivery());
    // As a connection does before its packet goes: a parser that needs
    // the bytes again keeps them, then the buffer lets go of the packet.
    if (keep) b.Sync();
    b.FlushIfReady();
  }

  void Read(ByteReader& in) {
    uint64_t at = Around(in);
    if (const FlowSegment* s = b.FindSegment(at)) {
      FUZZ_CHECK(at >= s->offset && at < s->end());
      FUZZ_CHECK(b.At(at) == StreamByte(at));
    }
    uint64_t n = in.Byte();
    std::vector<uint8_t> out(n + 4);  // room for the 4-byte reads below
    if (b.Copy(out.data(), at, n)) {
      for (uint64_t i = 0; i < n; ++i) FUZZ_CHECK(out[i] == StreamByte(at + i));
      FUZZ_CHECK(b.Compare(at, StreamBytes(at, n).data(), n) == 0);
    }
    const uint8_t* p = nullptr;
    uint64_t span = 0;
    if (b.GetSpan(at, &p, &span)) {
      FUZZ_CHECK(span > 0);
      FUZZ_CHECK(p[0] == StreamByte(at) && p[span - 1] == StreamByte(at + span - 1));
    }
    if (b.Copy(out.data(), at, 4)) {
      FUZZ_CHECK(b.GetUInt32(at) == (uint32_t{out[0]} << 24 | uint32_t{out[1]} << 16 | uint32_t{out[2]} << 8 | out[3]));
      FUZZ_CHECK(b.GetUInt16LE(at) == (uint16_t{out[1]} << 8 | out[0]));
    } else {
      FUZZ_CHECK(b.GetUInt32(at) == 0);
    }
    b.GetUInt24(at);
    b.GetUInt32LE(at);
  }

  void Search(ByteReader& in) {
    uint64_t at = Around(in);
    uint64_t to = at + in.Uint16();
    uint64_t n = 1 + in.Byte() % 8;
    std::vector<uint8_t> needle = StreamBytes(Around(in), n);
    uint64_t hit = b.Find(at, needle.data(), n, to);
    FUZZ_CHECK(hit == b.End() || (hit >= at && hit < to && b.Compare(hit, needle.data(), n) == 0));
    hit = b.Find(at, needle[0], to);
    FUZZ_CHECK(hit == b.End() || (hit >= at && hit < to && b.At(hit) == needle[0]));
    // The first occurrence: no buffered byte before it is the one sought.
    const uint64_t scanned = (hit < to ? hit : to < b.End() ? to : b.End());
    for (uint64_t o = at; o < scanned && o - at < 4096; ++o)
      FUZZ_CHECK(!b.FindSegment(o) || b.At(o) != needle[0]);
    // A needle that differs from the stream in its last byte.
    std::vector<uint8_t> other = needle;
    other[n - 1] = static_cast<uint8_t>(other[n - 1] ^ 0x20);
    for (const std::vector<uint8_t>* bytes : {&needle, &other}) {
      FUZZ_CHECK(b.Compare(at, bytes->data(), n) == CompareReference(at, bytes->data(), n, false));
      FUZZ_CHECK(b.CaseCompare(at, bytes->data(), n) == CompareReference(at, bytes->data(), n, true));
    }
    b.ReverseCompare(at, needle.data(), n);
    b.Entropy(at, to);
  }

  // Compare's contract byte by byte: 0 when all n bytes at the offset are
  // buffered and equal, else the sign of the first difference, or -1 at the
  // first byte that is not buffered.
  int CompareReference(uint64_t at, const uint8_t* bytes, uint64_t n, bool fold) const {
    auto lower = [fold](uint8_t c) { return fold && c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; };
    for (uint64_t i = 0; i < n; ++i) {
      if (at + i >= b.End() || !b.FindSegment(at + i)) return -1;
      const uint8_t x = lower(b.At(at + i)), y = lower(bytes[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }

  void Window(ByteReader& in) {
    FlowString s(&b, Around(in), in.Uint16() % 2048);
    if (s.Buffered()) {
      lyx::string text = s.ToString();
      FUZZ_CHECK(text.size() == s.length);
      for (uint64_t i = 0; i < s.length; ++i) FUZZ_CHECK(static_cast<uint8_t>(text[i]) == StreamByte(s.start + i));
    }
    FlowString sub = s.Sub(in.Byte(), in.Byte());
    FUZZ_CHECK(sub.length <= s.length);
    uint8_t c = StreamByte(s.start + in.Byte());
    uint64_t hit = s.Find(in.Byte(), c);
    FUZZ_CHECK(hit <= s.length);
    s.UrlEncode();
    uint16_t number = 0;
    s.ToUInt16(in.Byte(), &number);
  }

  void Run(ByteReader& in) {
    while (!in.empty()) {
      switch (in.Byte() % 13) {
        case 0: case 1: case 2: Add(in, false); break;
        case 3: Add(in, true); break;
        case 4: b.Sync(); break;
        case 5: b.Flush(); break;
        case 6: b.FlushIfReady(); break;
        case 7: if (in.Byte() < 16) b.Reset(); break;
        case 8: b.read_position = Around(in); break;
        case 9: Read(in); break;
        case 10: Search(in); break;
        case 11: Window(in); break;
        case 12: readers = in.Byte() & 0x3F; break;
      }
      FUZZ_CHECK(b.Begin() <= b.End() && b.LastDeliveredOffset() <= b.End());
    }
  }
};

}  // namespace

int FlowBuffers(const uint8_t* data, size_t size) {
  HeapBalance balance;
  ByteReader in(data, size);
  Checker checker;
  checker.Run(in);
  return 0;
}

}  // namespace zorv::fuzz
