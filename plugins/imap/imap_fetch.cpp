// The items of untagged FETCH responses: message data, header blocks,
// envelopes, sizes, identifiers, flags and dates.
#include "imap_inspector.h"

#include "zorv/flow_buffer.h"
#include "framework/web/start_line.h"

namespace zorv {

namespace {

constexpr char kCrLf[] = "\r\n";

// The envelope's fields in order; lists are address lists.
struct EnvelopeRow {
  const char* field;
  bool list;
};
constexpr EnvelopeRow kEnvelope[] = {
    {"date", false}, {"subject", false}, {"from", true},         {"sender", true},      {"reply-to", true},
    {"to", true},    {"cc", true},       {"bcc", true},          {"in-reply-to", false}, {"message-id", false},
};

// The item name at s, wholly inside the line, without regard to case.
bool ItemIs(const FlowString& line, uint64_t s, const char* item) {
  const uint64_t n = murb_strlen(item);
  return s <= line.length && n <= line.length - s && line.buffer->CaseCompare(line.start + s, item, n) == 0;
}

// An atom value: up to the next blank or ')' (the line's end without one).
FlowString Atom(const FlowString& line, uint64_t& s) {
  uint64_t e = s;
  while (e < line.length && line.At(e) != ' ' && line.At(e) != ')') ++e;
  const FlowString value = line.Sub(s, e - s);
  s = e;
  return value;
}

// NIL: an empty value.
bool ReadNil(const FlowString& line, uint64_t& s, FlowString& value) {
  if (!ItemIs(line, s, "NIL")) return false;
  value = line.Sub(s, 0);
  s += 3;
  return true;
}

}  // namespace

bool ImapDpi::ParseNString(const FlowString& line, uint64_t& s, FlowString& value) {
  if (s >= line.length) return false;
  const uint8_t c = line.At(s);
  if (c == '"') {
    const uint64_t close = line.Find(s + 1, static_cast<uint8_t>('"'));
    if (close >= line.length) return false;
    value = line.Sub(s + 1, close - s - 1);
    s = close + 1;
    return true;
  }
  if (c == '{') {
    const uint64_t crlf = line.Find(s + 1, kCrLf, 2);
    if (crlf >= line.length) return false;
    uint64_t count = 0;
    if (!ParseFlowUInt64(*line.buffer, 10, line.start + s + 1, line.start + crlf, &count, kMaxLiteral) || count == 0)
      return false;
    value = line.Sub(crlf + 2, count);
    s = crlf + 2 + value.length;
    return true;
  }
  return ReadNil(line, s, value);
}

bool ImapDpi::ParseList(const FlowString& line, uint64_t& s, FlowString& value) {
  if (s >= line.length) return false;
  if (line.At(s) == '(') {
    uint64_t from = s + 1;
    uint64_t close;
    for (;;) {
      const uint64_t open = line.Find(from, static_cast<uint8_t>('('));
      close = line.Find(from, static_cast<uint8_t>(')'));
      if (close >= line.length) return false;
      if (open >= line.length || close < open) break;
      from = close + 1;  // an inner list that opened and closed
      if (from >= line.length) return false;
    }
    value = line.Sub(s + 1, close - s - 1);
    s = close + 1;
    return true;
  }
  return ReadNil(line, s, value);
}

bool ImapDpi::ParseMessage(const FlowString& message, bool header_only) {
  ResetMessageHeader();
  uint64_t p = message.start;
  if (!MessageHeader().Parse(*message.buffer, p, message.start + message.length)) return false;
  OnMessageHeader(message, 0);
  if (!header_only) ParseBody(message, 0);
  return true;
}

bool ImapDpi::ParseEnvelope(const FlowString& line, uint64_t& s) {
  const uint64_t open = line.Find(s + 9, static_cast<uint8_t>('('));
  if (open >= line.length) return false;
  uint64_t at = open + 1;
  bool first = true;
  for (const EnvelopeRow& row : kEnvelope) {
    if (!first) ++at;
    first = false;
    FlowString value;
    if (!(row.list ? ParseList(line, at, value) : ParseNString(line, at, value))) break;
    if (value.length) Attributes().DispatchHeaderMember(row.field, value);
  }
  s = at + 1;
  return true;
}

void ImapDpi::ParseFetch(const lyx::string& command, const FlowString& line) {
  if (murb_strcasecmp(command.c_str(), "FETCH") != 0) {
    if (murb_strcasecmp(command.c_str(), "UID") != 0 || line.Find(0, "FETCH", 5) >= line.length) return;
  }
  const uint64_t L = line.length;
  const uint64_t paren = line.Find(0, static_cast<uint8_t>('('));
  uint64_t s = paren < L ? paren + 1 : L;
  while (s < L) {
    while (s < L && line.At(s) == ' ') ++s;
    if (s >= L) return;
    FlowString value;
    if (ItemIs(line, s, "BODY ") || ItemIs(line, s, "BODYSTRUCTURE ")) {
      s += line.At(s + 4) == ' ' ? 5 : 14;
      if (!ParseList(line, s, value)) return;
      if (value.length) imap_->DispatchExtra(ImapInspector::kBodyStructure, value);
    } else if (ItemIs(line, s, "BODY[] ") || ItemIs(line, s, "RFC822 ")) {
      s += 7;
      if (!ParseNString(line, s, value)) return;
      if (value.length && !ParseMessage(value, false)) return;
    } else if (ItemIs(line, s, "BODY[HEADER") || ItemIs(line, s, "RFC822.HEADER ")) {
      if (line.At(s + 4) == '[') {
        const uint64_t close = line.Find(s + 11, static_cast<uint8_t>(']'));
        if (close >= L || close + 2 >= L) return;
        s = close + 2;
      } else {
        s += 14;
      }
      if (!ParseNString(line, s, value)) return;
      if (value.length && !ParseMessage(value, true)) return;
    } else if (ItemIs(line, s, "ENVELOPE ")) {
      if (!ParseEnvelope(line, s)) return;
    } else if (ItemIs(line, s, "RFC822.SIZE ")) {
      s += 12;
      imap_->DispatchExtra(ImapInspector::kMessageSize, Atom(line, s));
    } else if (ItemIs(line, s, "UID ")) {
      s += 4;
      imap_->DispatchExtra(ImapInspector::kMessageUid, Atom(line, s));
    } else if (ItemIs(line, s, "FLAGS ")) {
      s += 6;
      if (!ParseList(line, s, value)) return;
      if (value.length) imap_->DispatchExtra(ImapInspector::kFlags, value);
    } else if (ItemIs(line, s, "INTERNALDATE ")) {
      s += 13;
      if (!ParseNString(line, s, value)) return;
      if (value.length) imap_->DispatchExtra(ImapInspector::kInternalDate, value);
    } else {
      return;
    }
  }
}

}  // namespace zorv
