// SMTP commands and replies of a followed session.
#include "smtp_inspector.h"

#include "zorv/flow_buffer.h"
#include "framework/web/start_line.h"

namespace zorv {

namespace {

// The commands that install a client handler; their final reply clears it.
bool InstallsHandler(const lyx::string& word) {
  for (const char* w : {"DATA", "BDAT", "AUTH", "STARTTLS"})
    if (murb_strcasecmp(word.c_str(), w) == 0) return true;
  return false;
}

constexpr uint64_t kMaxChunk = uint64_t{1} << 62;

}  // namespace

MailDpi::Handler SmtpDpi::GetHandler(uint8_t direction) {
  if (direction & 1) return static_cast<Handler>(&SmtpDpi::HandleServer);
  return pending_handler_ ? pending_handler_ : static_cast<Handler>(&SmtpDpi::HandleClient);
}

int SmtpDpi::HandleClient(FlowBuffer& b, uint64_t& pos) {
  FlowString line;
  bool too_long = false;
  if (!ReadLine(b, pos, line, too_long)) return too_long ? kStop : kWait;
  if (line.length == 0) return kStop;
  const FlowString word = SplitCommand(line);
  if (!AddPending(word)) return kStop;
  if (EqualsNoCase(word, "DATA")) {
    ResetMessageHeader();
    pending_handler_ = &MailDpi::ReadHeader;
  } else if (EqualsNoCase(word, "BDAT")) {
    uint64_t size = 0;
    if (line.length > 5 && ParseFlowUInt64(b, 10, line.start + 5, line.start + line.length, &size, kMaxChunk))
      chunk_remaining_ = size;
    pending_handler_ = static_cast<Handler>(&SmtpDpi::ReadChunk);
  } else if (EqualsNoCase(word, "TURN")) {
    return kStop;
  } else if (EqualsNoCase(word, "STARTTLS")) {
    pending_handler_ = static_cast<Handler>(&SmtpDpi::StopAfterStartTls);
  } else if (EqualsNoCase(word, "AUTH")) {
    pending_handler_ = static_cast<Handler>(&SmtpDpi::SkipAuth);
  }
  return kAgain;
}

int SmtpDpi::HandleServer(FlowBuffer& b, uint64_t& pos) {
  FlowString line;
  bool too_long = false;
  if (!ReadLine(b, pos, line, too_long)) return too_long ? kStop : kWait;
  // The greeting is not read here: a reply without a command ends it.
  if (!HasPending() || line.length < 3) return kStop;
  Attributes().DispatchReply(line);
  if (line.length > 3 && line.At(3) == '-') return kAgain;
  const uint8_t kind = line.At(0);
  if (kind == '2' || kind == '4' || kind == '5') {
    const lyx::string done = TakeOldest();
    if (InstallsHandler(done)) pending_handler_ = nullptr;
    // Accepted STARTTLS: what follows is TLS.
    if (kind == '2' && murb_strcasecmp(done.c_str(), "STARTTLS") == 0) return kStopTls;
    return kAgain;
  }
  if (kind == '3') return pending_handler_ ? kAgain : kStop;
  return kStop;
}

int SmtpDpi::ReadChunk(FlowBuffer& b, uint64_t& pos) {
  const uint64_t available = b.End() - pos;
  const uint64_t take = chunk_remaining_ < available ? chunk_remaining_ : available;
  if (available == 0 || take == 0) return kStop;
  chunk_remaining_ -= take;
  pos += take;
  if (chunk_remaining_ == 0) pending_handler_ = nullptr;
  return kAgain;
}

int SmtpDpi::SkipAuth(FlowBuffer& b, uint64_t& pos) {
  // The client's answers to the challenges carry credentials: skipped.
  pos = b.End();
  return kAgain;
}

int SmtpDpi::StopAfterStartTls(FlowBuffer&, uint64_t&) { return kStopTls; }

}  // namespace zorv
