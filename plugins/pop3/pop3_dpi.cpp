// POP3 commands, status lines and multi-line answers of a followed session.
#include "pop3_inspector.h"

#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr char kEmptyAnswer[] = ".\r\n";

}  // namespace

MailDpi::Handler Pop3Dpi::GetHandler(uint8_t direction) {
  if (!(direction & 1)) return static_cast<Handler>(&Pop3Dpi::HandleClient);
  return pending_handler_ ? pending_handler_ : static_cast<Handler>(&Pop3Dpi::HandleServer);
}

int Pop3Dpi::HandleClient(FlowBuffer& b, uint64_t& pos) {
  FlowString line;
  bool too_long = false;
  if (!ReadLine(b, pos, line, too_long)) return too_long ? kStop : kWait;
  if (line.length == 0) return kStop;
  // Answers to an AUTH challenge carry credentials: not read as commands.
  if (in_auth_) return kAgain;
  const FlowString word = SplitCommand(line);
  if (!AddPending(word)) return kStop;
  if (EqualsNoCase(word, "AUTH") && word.length < line.length) in_auth_ = true;
  return kAgain;
}

int Pop3Dpi::HandleServer(FlowBuffer& b, uint64_t& pos) {
  const uint8_t first = b.At(pos);
  if (first == '+' || first == '-') {
    FlowString line;
    bool too_long = false;
    if (!ReadLine(b, pos, line, too_long)) return too_long ? kStop : kWait;
    if (!HasPending()) return kStop;
    Attributes().DispatchReply(line);
    // A challenge of an AUTH exchange ("+ ..."): the command goes on.
    if (in_auth_ && first == '+' && (line.length == 1 || line.At(1) == ' ')) return kAgain;
    current_command_ = TakeOldest();
    if (murb_strcasecmp(current_command_.c_str(), "AUTH") == 0) in_auth_ = false;
    // Accepted STLS: what follows is TLS.
    if (first == '+' && murb_strcasecmp(current_command_.c_str(), "STLS") == 0) return kStopTls;
    return kAgain;
  }
  // The data of a multi-line answer, up to the dot line.
  if (first == '.') {
    if (b.End() - pos < 3) return kWait;
    if (b.Compare(pos, kEmptyAnswer, 3) == 0) {
      pos += 3;
      current_command_ = lyx::string();
      return kAgain;
    }
  }
  if (murb_strcasecmp(current_command_.c_str(), "RETR") == 0) {
    ResetMessageHeader();
    pending_handler_ = &MailDpi::ReadHeader;
  } else {
    pending_handler_ = &MailDpi::ReadBody;
  }
  current_command_ = lyx::string();
  return (this->*pending_handler_)(b, pos);
}

}  // namespace zorv
