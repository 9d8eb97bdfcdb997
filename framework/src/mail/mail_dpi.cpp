// The mail parser's driver (one call per packet of either direction), its
// line and command helpers and the message header.
#include "framework/mail/mail_dpi.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/inspector_callback.h"
#include "zorv/parent_dpi.h"

namespace zorv {

namespace {

constexpr char kCrLf[] = "\r\n";
constexpr char kContentType[] = "content-type";
constexpr char kMultipart[] = "multipart";
constexpr char kBoundaryKey[] = "boundary=";
constexpr char kDelimiterStart[] = "\r\n--";
// A handler that answers "again" this many times without moving ends the
// parsing: every handler consumes something when it answers so.
constexpr int kMaxStalls = 2;

}  // namespace

bool EqualsNoCase(const FlowString& text, const char* word) {
  const uint64_t n = murb_strlen(word);
  return text.buffer && text.length == n && (n == 0 || text.buffer->CaseCompare(text.start, word, n) == 0);
}

MailDpi::MailDpi(Inspector* owner, MailInspector* attributes) : owner_(owner), attributes_(attributes) {}

uint32_t MailDpi::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!parent || !conn) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback::Bind<&MailDpi::Process>(this),
                      Inspector::Data);
  return Process(parent, packet, tuple, conn);
}

uint32_t MailDpi::Process(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (finished_ || !parent || !conn || !(conn->flags & ConnFlags::Metadata)) {
    finished_ = true;
    return kDone;
  }
  const uint8_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->DirectionBuffer();
  uint64_t pos = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  int stalls = 0;
  while (pos < b.End()) {
    const Handler handler = GetHandler(d);
    if (!handler) break;
    const uint64_t before = pos;
    const int r = (this->*handler)(b, pos);
    if (r == kWait) break;
    if (r != kAgain || (pos == before && ++stalls > kMaxStalls)) {
      finished_ = true;
      return kDone;
    }
    if (pos != before) stalls = 0;
  }
  b.read_position = pos;
  if (pos < b.End() && !b.Sync()) {
    finished_ = true;
    return kDone;
  }
  parent->AddCallback(conn, d, InspectorCallback::Bind<&MailDpi::Process>(this), Inspector::Data);
  return kKeepAttributes;
}

bool MailDpi::ReadLine(const FlowBuffer& b, uint64_t& pos, FlowString& line, bool& too_long) {
  too_long = false;
  const uint64_t limit = b.End() - pos > kMaxLine + 2 ? pos + kMaxLine + 2 : b.End();
  const uint64_t crlf = b.Find(pos, kCrLf, 2, limit);
  if (crlf >= limit) {
    too_long = limit < b.End() || b.End() - pos >= kMaxLine + 2;
    return false;
  }
  line = FlowString(const_cast<FlowBuffer*>(&b), pos, crlf - pos);
  pos = crlf + 2;
  return true;
}

FlowString MailDpi::SplitCommand(const FlowString& line) {
  const uint64_t blank = line.Find(0, static_cast<uint8_t>(' '));
  const FlowString word = line.Sub(0, blank);
  const FlowString arguments = line.Sub(blank < line.length ? blank + 1 : line.length, line.length);
  // A command carrying credentials is shown by its word alone.
  const bool secret = EqualsNoCase(word, "AUTH") || EqualsNoCase(word, "PASS");
  attributes_->DispatchCommand(word, secret ? word : line, arguments, !secret);
  return word;
}

bool MailDpi::AddPending(const FlowString& word) {
  if (pending_count_ >= kMaxPending) return false;
  lyx::string copy = word.ToString();
  if (copy.size() != word.length) return false;
  if (!pending_commands_.push_back(copy)) return false;
  ++pending_count_;
  return true;
}

lyx::string MailDpi::TakeOldest() {
  if (pending_commands_.empty()) return lyx::string();
  lyx::string word = *pending_commands_.begin();
  pending_commands_.erase(pending_commands_.begin());
  --pending_count_;
  return word;
}

int MailDpi::ReadHeader(FlowBuffer& b, uint64_t& pos) {
  if (message_header_.State() == KeyValueHeader::kParsing) {
    uint64_t p = header_resume_ > pos ? header_resume_ : pos;
    if (!message_header_.Parse(b, p)) {
      if (message_header_.State() == KeyValueHeader::kMalformed) return kStop;
      // A piece: everything up to the last field goes out now; the last
      // field stays buffered, as a folded line may still continue it.
      header_resume_ = p;
      const KeyValueHeader::EntryList& entries = message_header_.Entries();
      const uint64_t keep = entries.empty() ? p : entries.back()->name_start;
      if (keep > pos) {
        OnMessageHeader(FlowString(&b, pos, keep - pos), 1);
        pos = keep;
      }
      return kWait;
    }
    // The body starts with the CRLF of the empty line, so that a delimiter
    // right at its start is found.
    if (p < pos + 2 || b.Compare(p - 2, kCrLf, 2) != 0) return kStop;
    p -= 2;
    OnMessageHeader(FlowString(&b, pos, p - pos), 0);
    pos = p;
  }
  if (message_header_.State() == KeyValueHeader::kParsing) return kAgain;
  ResetMessageHeader();
  pending_handler_ = &MailDpi::ReadBody;
  return ReadBody(b, pos);
}

void MailDpi::OnMessageHeader(const FlowString& text, int32_t more) {
  if (const KeyValueEntry* type = message_header_.FindEntryWithPrefix(kContentType)) {
    const FlowString value = message_header_.Value(*type);
    if (value.length >= 9 && value.buffer->CaseCompare(value.start, kMultipart, 9) == 0) {
      const FlowString b = ExtractParam(value, kBoundaryKey);
      if (b.length) {
        lyx::string delimiter(kDelimiterStart);
        const lyx::string text_b = b.ToString();
        if (text_b.size() == b.length && delimiter.append(text_b)) boundary_ = delimiter;
      }
    }
  }
  attributes_->DispatchHeader(text, more);
  attributes_->DispatchHeaderFields(message_header_, 0, more != 0);
}

FlowString MailDpi::ExtractParam(const FlowString& value, const char* key) {
  const uint64_t n = murb_strlen(key);
  const FlowString none(value.buffer, value.start, 0);
  const uint64_t hit = value.Find(0, key, n);
  if (hit >= value.length) return none;
  const uint64_t s = hit + n;
  if (s >= value.length) return none;
  if (value.At(s) == '"') {
    const uint64_t close = value.Find(s + 1, static_cast<uint8_t>('"'));
    if (close >= value.length) return none;
    return value.Sub(s + 1, close - s - 1);
  }
  uint64_t e = value.length;
  while (e > s && value.At(e - 1) == ' ') --e;
  return value.Sub(s, e - s);
}

}  // namespace zorv
