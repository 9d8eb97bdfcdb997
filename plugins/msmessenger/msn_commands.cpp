// The MSNP command stream: one command a line ("XXX arguments\r\n"),
// some followed by a payload whose length is the line's last argument.
// The parse cursor of each direction (its flow buffer's read position)
// moves from command to command, always forward; a command whose payload
// has not all arrived waits for it, and a payload the parser does not read
// is skipped without being kept.
#include "msn_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"

namespace zorv {

namespace {

struct CommandRow {
  const char* command;
  int32_t has_payload;
};

const CommandRow kCommands[] = {
    {"ACK", 0}, {"ADG", 1}, {"ADL", 1}, {"ANS", 0}, {"BLP", 0}, {"BPR", 0}, {"BYE", 0}, {"CAL", 0}, {"CHG", 0},
    {"CHL", 0}, {"CVR", 0}, {"DEL", 1}, {"FLN", 0}, {"FND", 0}, {"FQY", 1}, {"GCF", 1}, {"GTC", 0}, {"IMS", 0},
    {"INF", 0}, {"INL", 0}, {"ILN", 0}, {"IPG", 1}, {"IRO", 0}, {"JOI", 0}, {"LKP", 0}, {"LSG", 0}, {"LST", 0},
    {"MSG", 1}, {"NFY", 1}, {"NLN", 0}, {"NOT", 1}, {"OUT", 0}, {"PAG", 1}, {"PNG", 0}, {"PRP", 0}, {"PUT", 1},
    {"QNG", 0}, {"QRY", 1}, {"REA", 0}, {"REM", 0}, {"REG", 0}, {"RFS", 0}, {"RMG", 0}, {"RML", 1}, {"RNG", 0},
    {"SBS", 1}, {"SDC", 1}, {"SDG", 1}, {"SND", 0}, {"SYN", 0}, {"UBM", 1}, {"UBN", 1}, {"UBX", 1}, {"URL", 0},
    {"USR", 0}, {"UUM", 1}, {"UUN", 1}, {"UUX", 1}, {"VAS", 1}, {"VER", 0}, {"XFR", 0}, {nullptr, 0},
};

constexpr uint8_t kCrLf[] = {'\r', '\n'};
constexpr uint64_t kWordLength = 3;

bool IsUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// The word is an error reply's number, 200 to 999.
bool IsErrorNumber(const FlowBuffer& b, uint64_t at) {
  uint16_t number = 0;
  return ParseFlowUInt16(b, 10, at, at + kWordLength, &number, 0xFFFF) && number >= 200 && number <= 999;
}

constexpr uint64_t kNoEnd = ~uint64_t{0};

// Where the command of `line` ends: after its payload when it has one.  A
// last argument that does not read as a number (one that does not fit 64
// bits) announces no payload: the command ends at its line.
uint64_t EndOfCommand(const FlowBuffer& b, const MsnCommandLine& line) {
  if (line.arguments == 0) return line.next;
  const uint8_t first = b.At(line.last_start);
  if (first < '1' || first > '9') return line.next;
  if (IsErrorNumber(b, line.word)) {
    if (line.arguments < 2) return line.next;
  } else {
    bool payload = true;
    if (!FindCommand(b, line.word, &payload)) {
      char word[kWordLength + 1] = {};
      b.Copy(word, line.word, kWordLength);
      for (char& c : word)
        if (c && (c < 0x20 || c > 0x7E)) c = '?';  // the log gets printable text only
      ZORV_LOG_INFO(ZORV_PLACE("CommandIsSimple"), "Unknown MSN command %s\n", word);
    }
    if (!payload) return line.next;
  }
  uint64_t length = 0;
  if (!ParseFlowUnsigned<uint64_t>(b, 10, line.last_start, line.last_end, &length, kNoEnd) || length == 0)
    return line.next;
  // A payload that would run past the last stream offset never ends.
  return length > kNoEnd - line.next ? kNoEnd : line.next + length;
}

bool IsInvitationCommand(const FlowBuffer& b, uint64_t word) {
  return b.Compare(word, "UUN", kWordLength) == 0 || b.Compare(word, "UBN", kWordLength) == 0;
}

}  // namespace

bool IsCommandLike(const FlowBuffer& b, uint64_t at) {
  if (b.End() <= at || b.End() - at <= 4) return false;
  const uint8_t c3 = b.At(at + 3);
  const uint8_t c4 = b.At(at + 4);
  if (!((c3 == '\r' && c4 == '\n') || (c3 == ' ' && c4 != ' '))) return false;
  if (IsErrorNumber(b, at)) return true;
  return IsUpper(b.At(at)) && IsUpper(b.At(at + 1)) && IsUpper(b.At(at + 2));
}

bool ParseCommandLine(const FlowBuffer& b, uint64_t at, MsnCommandLine* line) {
  const uint64_t crlf = b.Find(at, kCrLf, sizeof kCrLf);
  if (crlf >= b.End()) return false;
  const uint64_t blank = b.Find(at, static_cast<uint8_t>(' '), crlf);
  const uint64_t word_end = blank < crlf ? blank : crlf;
  if (word_end - at != kWordLength) return false;
  line->word = at;
  line->arguments = 0;
  line->next = crlf + sizeof kCrLf;
  for (uint64_t arg = word_end; arg < crlf;) {
    const uint64_t start = arg + 1;
    const uint64_t next_blank = b.Find(start, static_cast<uint8_t>(' '), crlf);
    const uint64_t end = next_blank < crlf ? next_blank : crlf;
    ++line->arguments;
    line->last_start = start;
    line->last_end = end;
    arg = end;
  }
  return true;
}

bool FindCommand(const FlowBuffer& b, uint64_t at, bool* payload) {
  for (const CommandRow* row = kCommands; row->command; ++row)
    if (b.Compare(at, row->command, kWordLength) == 0) {
      *payload = row->has_payload != 0;
      return true;
    }
  return false;
}

uint32_t MSMessengerInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  uint64_t cursor = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  bool keep = false;  // the command at the cursor waits for more bytes
  while (cursor < b.End()) {
    MsnCommandLine line;
    if (!ParseCommandLine(b, cursor, &line)) {
      if (b.End() - cursor > 4 && (!IsCommandLike(b, cursor) || b.End() - cursor > kMaxLine)) {
        ZORV_LOG_WARNING(ZORV_PLACE("MSMessengerInspector::Inspect"), "Invalid MSN command format encountered");
        return kDone;
      }
      keep = true;
      break;
    }
    const uint64_t end = EndOfCommand(b, line);
    const bool invitation = end != line.next && IsInvitationCommand(b, line.word);
    if (end > b.End()) {
      // An invitation is read whole when it is no longer than kMaxPayload
      // (kept until it has all arrived); any other payload, and a longer
      // invitation, is passed over as it arrives.
      if (invitation && end - line.next <= kMaxPayload) {
        keep = true;
      } else {
        cursor = end;
      }
      break;
    }
    if (invitation) HandleCommand(b, line.next, end);
    cursor = end;
  }
  if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  b.read_position = cursor;
  if (keep && !b.Sync()) return kDone;
  parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback(static_cast<Inspector*>(this)),
                      Inspector::Data);
  return kKeepFollow;
}

}  // namespace zorv
