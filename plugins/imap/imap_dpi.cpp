// IMAP command lines, tagged replies and literals of a followed session.
#include "imap_inspector.h"

#include "zorv/flow_buffer.h"
#include "framework/web/start_line.h"

namespace zorv {

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

MailDpi::Handler ImapDpi::GetHandler(uint8_t direction) {
  return (direction & 1) ? static_cast<Handler>(&ImapDpi::HandleServer) : static_cast<Handler>(&ImapDpi::HandleClient);
}

int ImapDpi::ReadUnit(FlowBuffer& b, uint64_t& pos, FlowString& line) {
  uint64_t next = pos;
  bool too_long = false;
  if (!ReadLine(b, next, line, too_long)) return too_long ? kStop : kWait;
  if (line.length == 0) return kStop;
  const int extended = ExtendOverLiterals(b, line, next);
  if (extended == kAgain) pos = next;
  return extended;
}

int ImapDpi::HandleClient(FlowBuffer& b, uint64_t& pos) {
  // A command's literals (a LOGIN password among them) belong to it.
  FlowString line;
  const int unit = ReadUnit(b, pos, line);
  if (unit != kAgain) return unit;
  // tag SP command [SP arguments]; a line without a blank has no command.
  const uint64_t tag_end = line.Find(0, static_cast<uint8_t>(' '));
  if (tag_end >= line.length) return kAgain;
  const uint64_t word_start = tag_end + 1;
  const uint64_t word_end = line.Find(word_start, static_cast<uint8_t>(' '));
  const FlowString word = line.Sub(word_start, word_end - word_start);
  const FlowString arguments = line.Sub(word_end < line.length ? word_end + 1 : line.length, line.length);
  // LOGIN and AUTHENTICATE carry credentials: the tag and the word alone.
  const bool secret = EqualsNoCase(word, "LOGIN") || EqualsNoCase(word, "AUTHENTICATE");
  Attributes().DispatchCommand(word, secret ? line.Sub(0, word_end) : line, arguments, !secret);
  if (EqualsNoCase(word, "STARTTLS")) return kStopTls;
  return AddPending(word) ? kAgain : kStop;
}

int ImapDpi::ExtendOverLiterals(FlowBuffer& b, FlowString& line, uint64_t& next) {
  while (line.length > 2 && line.At(line.length - 1) == '}') {
    uint64_t i = line.length - 3;
    while (i > 0 && IsDigit(line.At(i))) --i;
    if (line.At(i) != '{' || !IsDigit(line.At(i + 1))) break;
    uint64_t count = 0;
    // A count past the bound (or one that would wrap) ends the parsing.
    if (!ParseFlowUInt64(b, 10, line.start + i + 1, line.start + line.length - 1, &count, kMaxLiteral)) return kStop;
    if (count >= b.End() - next) return kWait;
    uint64_t after = next + count;
    FlowString rest;
    bool too_long = false;
    if (!ReadLine(b, after, rest, too_long)) return too_long ? kStop : kWait;
    line = FlowString(&b, line.start, rest.start + rest.length - line.start);
    next = after;
  }
  return kAgain;
}

int ImapDpi::HandleServer(FlowBuffer& b, uint64_t& pos) {
  // A response with every literal it announces and the text after each.
  FlowString line;
  const int unit = ReadUnit(b, pos, line);
  if (unit != kAgain) return unit;
  const uint8_t first = line.At(0);
  if (first == '*' || first == '+') {
    if (const lyx::string* command = Oldest()) ParseFetch(*command, line);
    return kAgain;
  }
  Attributes().DispatchReply(line);
  if (!HasPending()) return kStop;
  TakeOldest();
  return kAgain;
}

}  // namespace zorv
