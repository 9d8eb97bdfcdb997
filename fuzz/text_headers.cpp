// Header blocks, start lines and chunk size lines, parsed as their bytes
// arrive in pieces of a fuzzed size.
//
//   byte 0  parser (modulo 8): 0 ':' blocks, 1 '=' blocks from a position,
//           2 ':' blocks up to a limit, 3 start lines, 4 strict start
//           lines, 5-7 chunk size lines and numbers
//   byte 1  piece size - 1 (modulo 64)
//   rest    the text
#include <cstdint>

#include "byte_reader.h"
#include "fuzz_targets.h"
#include "heap_balance.h"
#include "zorv/flow_buffer.h"
#include "zorv/key_value_header.h"
#include "framework/web/start_line.h"

namespace zorv::fuzz {
namespace {

void CheckEntries(const KeyValueHeader& h, const FlowBuffer& b) {
  FUZZ_CHECK(h.Count() <= KeyValueHeader::kMaxEntries);
  for (const KeyValueEntry& e : h.Entries()) {
    FUZZ_CHECK(e.name_start <= e.name_end && e.value_start <= e.value_end);
    FUZZ_CHECK(e.name_start >= b.Begin() && e.value_end <= b.End());
    FUZZ_CHECK(h.Name(e).Buffered() && h.Value(e).Buffered());
    h.Value(e).ToString();
  }
  h.FindEntry("Host");
  h.FindEntryWithPrefix("Content-");
}

// Appends the text piece by piece and calls `step` after each piece until
// it answers false (judged).
template <typename Step>
void Feed(FlowBuffer& b, const uint8_t* text, size_t length, size_t piece, Step step) {
  for (size_t at = 0; at < length; at += piece) {
    size_t n = length - at < piece ? length - at : piece;
    if (!b.Append(text + at, n)) return;
    if (!step()) return;
  }
}

void HeaderBlocks(int mode, const uint8_t* text, size_t length, size_t piece) {
  FlowBuffer b;
  KeyValueHeader h(mode == 1 ? '=' : ':');
  uint64_t pos = 0;
  const uint64_t limit = length / 2;
  Feed(b, text, length, piece, [&] {
    bool done = mode == 0 ? h.Parse(b) : mode == 1 ? h.Parse(b, pos) : h.ParseUpTo(b, limit);
    if (done) FUZZ_CHECK(h.State() >= KeyValueHeader::kComplete);
    FUZZ_CHECK(b.read_position <= b.End() && pos <= b.End());
    CheckEntries(h, b);
    return !done && h.State() != KeyValueHeader::kMalformed;
  });
}

void StartLines(bool strict, const uint8_t* text, size_t length, size_t piece) {
  WebMethodList methods;
  for (const char* name : {"GET", "POST", "HEAD", "PUT", "CONNECT", "OPTIONS"}) {
    methods.push_back(WebMethod{name, static_cast<uint16_t>(murb_strlen(name)), false});
  }
  FlowBuffer b;
  StartLine line(&methods, "HTTP");
  uint64_t pos = 0;
  Feed(b, text, length, piece, [&] {
    uint64_t before = pos;
    bool judged = line.Parse(b, pos, strict);
    FUZZ_CHECK(pos >= before && pos <= b.End());
    if (judged && line.kind != StartLine::kRejected) {
      for (const FlowString& f : line.fields) FUZZ_CHECK(f.length == 0 || f.Buffered());
      line.MatchRequest();
      line.MatchResponse(strict);
    }
    // A judged line is followed by the next one, as in a pipelined stream.
    if (judged && line.kind == StartLine::kRejected) return false;
    return true;
  });
}

void ChunkLines(const uint8_t* text, size_t length, size_t piece) {
  FlowBuffer b;
  uint64_t at = 0;
  Feed(b, text, length, piece, [&] {
    ChunkHeader c;
    while (at < b.End() && c.Parse(b, at)) {
      if (c.status != ChunkHeader::kParsed) return false;
      FUZZ_CHECK(c.size <= ChunkHeader::kMaxChunkSize && c.line_length > 0);
      at += c.line_length;
      c = ChunkHeader();
    }
    uint32_t n32 = 0;
    uint64_t n64 = 0;
    uint16_t n16 = 0;
    for (uint32_t radix : {10u, 16u, 36u}) {
      if (ParseFlowUInt32(b, radix, 0, b.End(), &n32, 1000000)) FUZZ_CHECK(n32 <= 1000000);
      ParseFlowUInt64(b, radix, at, b.End(), &n64, ~uint64_t{0});
      if (ParseFlowUInt16(b, radix, 0, b.End(), &n16, 999)) FUZZ_CHECK(n16 <= 999);
    }
    return true;
  });
}

}  // namespace

int TextHeaders(const uint8_t* data, size_t size) {
  HeapBalance balance;
  ByteReader in(data, size);
  int mode = in.Byte() % 8;
  size_t piece = 1 + in.Byte() % 64;
  size_t length = 0;
  const uint8_t* text = in.Rest(&length);
  if (mode < 3) HeaderBlocks(mode, text, length, piece);
  else if (mode < 5) StartLines(mode == 4, text, length, piece);
  else ChunkLines(text, length, piece);
  return 0;
}

}  // namespace zorv::fuzz
