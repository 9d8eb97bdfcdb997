// The followed control connection: client commands (attributes, PORT and
// EPRT) and server replies (the attribute, 227 and 229).  Only the head of
// each packet names a data connection; a line without its end waits in the
// buffer, up to 30 bytes for PORT and 255 for the others.
#include "ftp_inspector.h"
#include "framework/attribute_family.h"

#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/flow_string.h"
#include "zorv/murb_c.h"
#include "zorv/parent_dpi.h"

namespace zorv {

namespace {

// The longest command word looked up in the "ftp.command." family.
constexpr uint64_t kMaxWord = 32;
const char* const kFileCommands[] = {"APPE", "DELE", "RETR", "STOR", nullptr};

bool IsTextByte(uint8_t c) { return (c >= 32 && c <= 126) || c == '\t' || c == '\n' || c == '\r'; }

bool StartsWith(const FlowBuffer& b, uint64_t at, const char* word) { return b.CaseCompare(at, word, 4) == 0; }

}  // namespace

bool IsLineIncomplete(const FlowBuffer& b) { return b.End() == 0 || b.At(b.End() - 1) != '\n'; }

namespace {

bool EndsLine(const FlowString& text) {
  const FlowBuffer& b = *text.buffer;
  return text.length >= 2 && b.At(text.start + text.length - 2) == '\r' && b.At(text.start + text.length - 1) == '\n';
}

}  // namespace

void DispatchLine(int32_t attribute, const FlowString& text) {
  if (attribute <= 0 || !text.buffer) return;
  if (EndsLine(text)) {
    AttributeMgr::Dispatch(attribute, FlowString(text.buffer, text.start, text.length - 2), 0, 0);
    return;
  }
  AttributeMgr::Dispatch(attribute, text, 1, 0);
}

void FtpInspector::DispatchCommands(FlowBuffer& b, uint64_t from, uint64_t to) {
  if (from < b.Begin()) from = b.Begin();
  for (uint32_t i = 0; i < kMaxLinesPerPacket && from < to; ++i) {
    const uint64_t lf = b.Find(from, static_cast<uint8_t>('\n'), to);
    const uint64_t end = lf < to ? lf + 1 : to;
    DispatchCommand(b, from, end);
    DispatchFilename(b, from, end);
    from = end;
  }
}

void FtpInspector::DispatchCommand(FlowBuffer& b, uint64_t start, uint64_t end) {
  const uint64_t blank = b.Find(start, static_cast<uint8_t>(' '), end);
  const uint64_t cr = b.Find(start, static_cast<uint8_t>('\r'), end);
  const uint64_t word_end = blank < end ? blank : cr < end ? cr : end;
  const uint64_t word_length = word_end - start;
  if (word_length == 4 && b.CaseCompare(start, "PASS", 4) == 0) {
    // A credential: the command word goes out, the password nowhere.
    AttributeMgr::Dispatch(command_attr_, FlowString(&b, start, 4), 0, 0);
    return;
  }
  DispatchLine(command_attr_, FlowString(&b, start, end - start));
  if (command_attrs_.empty() || word_length == 0 || word_length > kMaxWord) return;
  char word[kMaxWord + 1] = {};
  if (!b.Copy(word, start, word_length)) return;
  const uint64_t argument = blank < end ? blank + 1 : word_end;
  struct Target {
    FlowBuffer* buffer;
    uint64_t start;
    uint64_t length;
  } target{&b, argument, end - argument};
  const uint64_t named = command_attrs_.lookup(
      word, word_length,
      [](const char*, uint64_t, uint64_t, uint64_t, void* context, int id) {
        const Target* t = static_cast<const Target*>(context);
        DispatchLine(id, FlowString(t->buffer, t->start, t->length));
      },
      &target);
  // A word nobody named, while "all" or a prefix takes the family: under
  // its upper-case form ("ftp.command.USER").
  const int32_t every = named == 0 ? EveryMemberId(command_attrs_) : 0;
  if (every == 0) return;
  for (uint64_t i = 0; i < word_length; ++i) word[i] = static_cast<char>(murb_toupper(static_cast<unsigned char>(word[i])));
  const FlowString text(&b, argument, end - argument);
  const bool whole = EndsLine(text);
  AttributeMgr::DispatchMember(every, word, word_length, FlowString(&b, argument, text.length - (whole ? 2 : 0)),
                               whole ? 0 : 1, 0);
}

void FtpInspector::DispatchFilename(FlowBuffer& b, uint64_t start, uint64_t end) {
  if (filename_attr_ <= 0 || end - start <= 5 || b.At(start + 4) != ' ') return;
  bool names_file = false;
  for (const char* const* word = kFileCommands; *word && !names_file; ++word)
    names_file = StartsWith(b, start, *word);
  if (!names_file) return;
  const uint64_t cr = b.Find(start + 5, static_cast<uint8_t>('\r'), end);
  if (cr > start + 5 && cr < end) AttributeMgr::Dispatch(filename_attr_, FlowString(&b, start + 5, cr - (start + 5)), 0, 0);
}

uint32_t FtpInspector::InspectControl(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const uint32_t follow = (conn->flags >> 16) & (kKeepFollow | kKeepAttributes);
  if (follow == 0 || !parent) return kDone;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint8_t d = conn->GetDirection() & 1;
  if (b.Size() < 4) {
    b.Sync();
  } else {
    const uint64_t begin = b.Begin();
    const uint64_t head = b.Size() > 4 ? 5 : 4;
    bool text = true;
    for (uint64_t i = 0; i < head && text; ++i) text = IsTextByte(b.At(begin + i));
    if (text) {
      if (d == 0)
        ReadCommand(b, tuple, conn);
      else
        ReadReply(b, tuple);
    }
  }
  parent->AddCallback(conn, d, InspectorCallback::Bind<&FtpInspector::InspectControl>(this), Inspector::Data);
  return follow;
}

void FtpInspector::ReadCommand(FlowBuffer& b, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  const uint64_t begin = b.Begin();
  if (conn->flags & ConnFlags::Metadata) {
    const uint64_t unread = b.read_position < begin ? begin : b.read_position;
    DispatchCommands(b, unread, b.End());
  }
  IpAddr address;
  uint16_t port = 0;
  bool parsed = false;
  if (StartsWith(b, begin, "PORT")) {
    if (IsLineIncomplete(b)) {
      if (b.Size() < kPortLine) b.Sync();
      return;
    }
    parsed = ParseHostPort(b, begin + 4, address, port);
  } else if (StartsWith(b, begin, "EPRT")) {
    if (IsLineIncomplete(b)) {
      if (b.Size() < kLongLine) b.Sync();
      return;
    }
    parsed = b.At(begin + 4) == ' ' && ParseEprtArgument(b, begin + 5, address, port);
  }
  // The server opens the data connection towards the client's endpoint.
  if (parsed) Announce(tuple.dst, address, port, tuple.v6);
}

void FtpInspector::ReadReply(FlowBuffer& b, const Tuple& tuple) {
  const uint64_t begin = b.Begin();
  const uint64_t unread = b.read_position < begin ? begin : b.read_position;
  DispatchLine(reply_attr_, FlowString(&b, unread, b.End() - unread));
  uint16_t code = 0;
  if (!ParseFlowUInt16(b, 10, begin, begin + 3, &code, 65535)) return;
  if (code != 227 && code != 229) return;
  if (IsLineIncomplete(b) && b.Size() < kLongLine) {
    b.Sync();
    return;
  }
  IpAddr address;
  uint16_t port = 0;
  if (code == 227) {
    if (!ParseHostPort(b, begin + 4, address, port)) return;
  } else {
    const uint64_t open = b.Find(begin + 4, static_cast<uint8_t>('('));
    if (open >= b.End() || !ParseEpsvPort(b, open + 1, port)) return;
    address = tuple.src;  // the server that sent the reply
  }
  // The client opens the data connection towards the server's endpoint.
  Announce(tuple.dst, address, port, tuple.v6);
}

}  // namespace zorv
