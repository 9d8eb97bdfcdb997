// Header-block parser: name SEP value lines ended by CR LF or LF, an empty
// line ending the block.
#include "zorv/key_value_header.h"

#include "zorv/runtime.h"

namespace zorv {

namespace {

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

}  // namespace

bool KeyValueHeader::Parse(FlowBuffer& b) { return ParseUpTo(b, FlowBuffer::kNoLimit); }

bool KeyValueHeader::ParseUpTo(FlowBuffer& b, uint64_t limit) {
  if (b.read_position > FlowBuffer::kNoLimit - consumed_) return Malformed();
  uint64_t pos = b.read_position + consumed_;
  bool done = Parse(b, pos, limit);
  if (done) b.read_position = pos;
  return done;
}

bool KeyValueHeader::Parse(FlowBuffer& b, uint64_t& pos, uint64_t limit) {
  buffer_ = &b;
  if (state_ == kMalformed) return false;
  if (state_ != kParsing) return true;
  if (separator_ == 0) return Malformed();
  if (pos < b.Begin()) return Malformed();  // the block's bytes are gone
  const bool bounded = limit != FlowBuffer::kNoLimit;
  const uint64_t end = limit < b.End() ? limit : b.End();

  for (;;) {
    if (bounded && pos >= limit) {
      state_ = kComplete;
      return true;
    }
    uint64_t line_end = b.Find(pos, static_cast<uint8_t>('\n'), end);
    uint64_t next;
    if (line_end < end) {
      next = line_end + 1;
    } else if (bounded && limit <= b.End()) {
      line_end = limit;  // the last line runs to the limit
      next = limit;
    } else {
      // Incomplete line: wait for more, unless it is already too long.
      if (b.End() > pos && b.End() - pos > kMaxLineLength) return Malformed();
      return false;
    }
    uint64_t content_end = line_end;
    if (content_end > pos && b.At(content_end - 1) == '\r') --content_end;
    if (content_end - pos > kMaxLineLength || ++lines_ > kMaxLines) return Malformed();

    if (content_end == pos) {  // the empty line
      consumed_ += next - pos;
      pos = next;
      state_ = kComplete;
      return true;
    }

    // Trim the blanks around the line's text from position v on.
    uint64_t v = pos;
    uint64_t first = b.At(pos);
    if (IsBlank(static_cast<uint8_t>(first))) {
      // Folded line: it continues the previous value.
      if (entries_.empty()) return Malformed();
      while (v < content_end && IsBlank(b.At(v))) ++v;
      uint64_t ve = content_end;
      while (ve > v && IsBlank(b.At(ve - 1))) --ve;
      if (ve > v) {
        KeyValueEntry& last = *entries_.back();
        if (last.value_start == last.value_end) last.value_start = v;
        last.value_end = ve;
      }
    } else {
      uint64_t sep = b.Find(pos, static_cast<uint8_t>(separator_), content_end);
      if (sep >= content_end || sep == pos) return Malformed();
      if (entry_count_ >= kMaxEntries) return Malformed();
      v = sep + 1;
      while (v < content_end && IsBlank(b.At(v))) ++v;
      uint64_t ve = content_end;
      while (ve > v && IsBlank(b.At(ve - 1))) --ve;
      if (!AddEntry(KeyValueEntry{pos, sep, v, ve})) {
        ThrowError(kErrorNoMemory);
        return Malformed();
      }
    }
    consumed_ += next - pos;
    pos = next;
  }
}

}  // namespace zorv
