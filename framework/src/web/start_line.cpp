#include "framework/web/start_line.h"

#include "zorv/flow_helpers.h"
#include "zorv/murb_c.h"

namespace zorv {

namespace {

bool IsBlank(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Compares the first min(field length, n) bytes of the field with text.
bool FieldPrefixEquals(const FlowString& field, const char* text, uint64_t n) {
  uint64_t count = field.length < n ? field.length : n;
  if (count == 0) return true;
  return field.buffer && field.buffer->Compare(field.start, text, count) == 0;
}

}  // namespace

bool ParseFlowUInt32(const FlowBuffer& b, uint32_t radix, uint64_t from, uint64_t to, uint32_t* out, uint32_t max) {
  return ParseFlowUnsigned<uint32_t>(b, radix, from, to, out, max);
}

bool ParseFlowUInt64(const FlowBuffer& b, uint32_t radix, uint64_t from, uint64_t to, uint64_t* out, uint64_t max) {
  return ParseFlowUnsigned<uint64_t>(b, radix, from, to, out, max);
}

void StartLine::Clear() {
  kind = kRejected;
  for (FlowString& f : fields) f = FlowString();
}

bool StartLine::Parse(FlowBuffer& b, uint64_t& position, bool strict) {
  for (FlowString& f : fields) f = FlowString();
  const uint64_t end = b.End();
  if (position >= end) {
    kind = kUndecided;
    return false;
  }
  uint64_t cursor = position;
  while (cursor < end) {
    const FlowSegment* s = b.FindSegment(cursor);
    if (!s || !IsBlank(s->data[cursor - s->offset])) break;
    ++cursor;
  }
  if (cursor >= end) {
    position = end;
    kind = kUndecided;
    return false;
  }
  const uint64_t line_end = b.Find(cursor, static_cast<uint8_t>('\n'));
  const bool complete = line_end < end;
  static const uint8_t kSeparators[3] = {' ', ' ', '\r'};
  int separators = 0;
  for (int i = 0; i < 3; ++i) {
    uint64_t sep = b.Find(cursor, kSeparators[i], line_end);
    if (sep < line_end) {
      fields[i] = FlowString(&b, cursor, sep - cursor);
      cursor = sep + 1;
      ++separators;
    } else {
      fields[i] = FlowString(&b, cursor, line_end - cursor);
      cursor = line_end;
      break;
    }
  }
  if (complete && separators < 2) {
    kind = kRejected;
    return true;
  }
  kind = MatchRequest();
  if (kind == kRejected) kind = MatchResponse(strict);
  if (kind == kRejected) return true;
  if (!complete) return false;
  if (cursor == line_end && kind != kUndecided) {
    position = line_end + 1;
    return true;
  }
  kind = kRejected;
  return true;
}

int32_t StartLine::MatchRequest() const {
  const FlowString& method = fields[0];
  if (method.length == 0 || !methods) return kRejected;
  // Both lengths are at least 1, so the first bytes are always compared: a
  // method that does not begin with the field's first byte (0 when it is
  // not buffered, which no comparison passes) needs no comparison.
  const char first = static_cast<char>(method.At(0));
  for (const WebMethod& m : *methods) {
    if (!m.name || m.length == 0 || m.name[0] != first || !FieldPrefixEquals(method, m.name, m.length)) continue;
    if (m.length != method.length) {
      if (fields[1].length != 0 || m.length < method.length) return kRejected;
      return kUndecided;
    }
    const FlowString& version = fields[2];
    if (version.length == 0) return kUndecided;
    uint64_t n = name ? murb_strlen(name) : 0;
    if (version.length > n && version.At(n) != '/') return kRejected;
    if (!FieldPrefixEquals(version, name, n)) return kRejected;
    return version.length > n ? kRequest : kUndecided;
  }
  return kRejected;
}

int32_t StartLine::MatchResponse(bool strict) const {
  const FlowString& version = fields[0];
  if (version.length == 0) return kRejected;
  if (strict) {
    uint64_t n = name ? murb_strlen(name) : 0;
    if (!FieldPrefixEquals(version, name, n)) return kRejected;
    if (version.length <= n) return kUndecided;
    if (version.At(n) != '/') return kRejected;
  }
  const FlowString& code = fields[1];
  if (code.length == 0) return kUndecided;
  if (code.length > 3) return kRejected;
  for (uint64_t i = 0; i < code.length; ++i)
    if (!IsDecimalDigit(code.At(i))) return kRejected;
  return code.length == 3 ? kStatus : kUndecided;
}

bool ChunkHeader::Parse(const FlowBuffer& b, uint64_t offset) {
  status = kNone;
  uint64_t crlf = b.Find(offset, "\r\n", 2);
  if (crlf >= b.End()) return false;
  line_length = crlf - offset + 2;
  uint64_t digits_end = b.Find(offset, static_cast<uint8_t>(';'), crlf);
  if (digits_end > crlf) digits_end = crlf;
  uint64_t value = 0;
  if (ParseFlowUInt64(b, 16, offset, digits_end, &value, kMaxChunkSize)) {
    size = value;
    status = kParsed;
  } else {
    status = kInvalid;
  }
  return true;
}

}  // namespace zorv
