// The per-connection mail parser of the smtp, imap and pop3 plug-ins.  It
// cuts each direction into units (lines, message headers, bodies) and
// hands each to a handler of the protocol's subclass; a handler answers
//   kAgain (2): one unit consumed, call again;
//   kWait (1):  more data needed, the position stays at the unit's start;
//   anything else (kStop 0, kStopTls 3): the parsing of the connection ends.
// Messages (RFC 5322 header, MIME multipart body, dot-terminated) are
// parsed here and their parts dispatched through the owner's attributes.
//
// Bounds against hostile peers: a line longer than kMaxLine, more than
// kMaxPending commands without their replies, end the parsing.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/key_value_header.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/lyx/string.h"
#include "framework/mail/mail_inspector.h"

namespace zorv {

class FlowBuffer;
class ParentDpi;

class MailDpi : public Inspector {
 public:
  enum HandlerResult : int { kStop = 0, kWait = 1, kAgain = 2, kStopTls = 3 };
  using Handler = int (MailDpi::*)(FlowBuffer& b, uint64_t& pos);

  static constexpr uint64_t kMaxLine = 8 * 1024;
  static constexpr uint64_t kMaxPending = 64;

  // `owner` is the thread instance whose attributes are dispatched; the
  // parser keeps it alive.
  MailDpi(Inspector* owner, MailInspector* attributes);
  ~MailDpi() override = default;

  // Asks for the other direction's data, then parses this packet.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // Parses what the current direction has buffered; kKeepAttributes while parsing
  // goes on, kDone once it has ended.
  uint32_t Process(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  virtual int HandleClient(FlowBuffer& b, uint64_t& pos) = 0;
  virtual int HandleServer(FlowBuffer& b, uint64_t& pos) = 0;
  virtual Handler GetHandler(uint8_t direction) = 0;

  // The next line at pos (without its CRLF); false while its end has not
  // arrived.  Sets `too_long` when the unfinished line passed kMaxLine.
  static bool ReadLine(const FlowBuffer& b, uint64_t& pos, FlowString& line, bool& too_long);
  // Dispatches a client command line; the command word (the text before
  // the first blank).  AUTH and PASS lines keep their arguments to
  // themselves.
  FlowString SplitCommand(const FlowString& line);

  // Handlers of a message: the header block, then the body up to the dot
  // line.
  int ReadHeader(FlowBuffer& b, uint64_t& pos);
  int ReadBody(FlowBuffer& b, uint64_t& pos);
  // A parsed message header block (messageHeader): boundary, attributes.
  void OnMessageHeader(const FlowString& text, int32_t more);
  // Splits body text into MIME parts and dispatches it; the bytes consumed
  // (a possible delimiter or part header cut at the end stays).
  uint64_t ParseBody(const FlowString& text, int32_t more);
  // The value of `key` ("boundary=", "name=") in a header value; empty when
  // absent, unterminated or empty.
  static FlowString ExtractParam(const FlowString& value, const char* key);

  // Test access.
  const lyx::list<lyx::string>& PendingCommands() const { return pending_commands_; }
  const lyx::string& Boundary() const { return boundary_; }
  int32_t PartNumber() const { return part_number_; }
  bool Finished() const { return finished_; }

 protected:
  // Appends a copy of the command word; false when the list is full or the
  // heap refuses (the parsing then ends).
  bool AddPending(const FlowString& word);
  // The oldest pending command word, dropped; empty when none.
  lyx::string TakeOldest();
  bool HasPending() const { return !pending_commands_.empty(); }
  const lyx::string* Oldest() const { return pending_commands_.empty() ? nullptr : &*pending_commands_.begin(); }
  // Resets the message header for the next message.
  void ResetMessageHeader() {
    message_header_.Reset();
    header_resume_ = 0;
  }
  KeyValueHeader& MessageHeader() { return message_header_; }
  MailInspector& Attributes() { return *attributes_; }

  Handler pending_handler_ = nullptr;
  uint64_t chunk_remaining_ = 0;

 private:
  lyx::intrusive_ptr<Inspector> owner_;
  MailInspector* attributes_;
  lyx::list<lyx::string> pending_commands_;
  uint64_t pending_count_ = 0;  // the list's length, kept so the bound costs no walk
  KeyValueHeader message_header_{':'};
  lyx::string boundary_;
  KeyValueHeader part_header_{':'};
  int32_t part_number_ = 0;
  // Where the message header's parse goes on after a piece (the last field
  // is kept buffered from its start: a folded line may continue it).
  uint64_t header_resume_ = 0;
  bool finished_ = false;
};

// Case-insensitive comparison of a window with a NUL-terminated word.
bool EqualsNoCase(const FlowString& text, const char* word);

}  // namespace zorv
