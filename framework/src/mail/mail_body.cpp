// Message bodies: the dot-terminated body of SMTP DATA and POP3 answers,
// and its MIME parts (delimiters, part headers, part names and data).
#include "zorv/flow_buffer.h"
#include "framework/mail/mail_dpi.h"

namespace zorv {

namespace {

constexpr char kDotTerminatorTail[] = "\n.\r\n";  // after the CR
constexpr char kCrLf[] = "\r\n";
constexpr char kCloseMark[] = "--";
constexpr char kContentType[] = "content-type";
constexpr char kContentDisposition[] = "content-disposition";

}  // namespace

int MailDpi::ReadBody(FlowBuffer& b, uint64_t& pos) {
  const uint64_t start = pos;
  uint64_t from = start;
  for (;;) {
    const uint64_t c = b.Find(from, static_cast<uint8_t>('\r'));
    if (c >= b.End()) break;
    const uint64_t a = b.End() - c - 1;
    const uint64_t k = a < 4 ? a : 4;
    if (a > 0 && b.Compare(c + 1, kDotTerminatorTail, k) != 0) {
      from = c + 1;
      continue;
    }
    if (a < 4) {
      // The terminator may be cut by the end of what has arrived.
      pos = start + ParseBody(FlowString(&b, start, c - start), 1);
      return kWait;
    }
    ParseBody(FlowString(&b, start, c + 2 - start), 0);
    pos = c + 5;
    pending_handler_ = nullptr;
    return kAgain;
  }
  pos = start + ParseBody(FlowString(&b, start, b.End() - start), 1);
  return pos == b.End() ? kAgain : kWait;
}

uint64_t MailDpi::ParseBody(const FlowString& text, int32_t more) {
  const uint64_t L = text.length;
  if (boundary_.empty() || !text.buffer) {
    attributes_->DispatchBody(text, more);
    return L;
  }
  FlowBuffer& b = *text.buffer;
  const char* D = boundary_.c_str();
  const uint64_t n = boundary_.size();
  uint64_t s = 0;
  uint64_t q = 0;
  bool ran_out = true;  // the scan reached the end of the text inside a part
  while (s < L) {
    ran_out = false;
    const uint64_t cr = text.Find(s, static_cast<uint8_t>(D[0]));
    if (cr >= L) {
      s = L;
      ran_out = true;
      break;
    }
    s = cr;
    const uint64_t m = n - 1 < L - s - 1 ? n - 1 : L - s - 1;
    if (m > 0 && b.Compare(text.start + s + 1, D + 1, m) != 0) {
      s = s + 1 > q ? s + 1 : q;
      ran_out = s >= L;
      continue;
    }
    if (m < n - 1) {
      // A delimiter may continue beyond the text: keep it for later.
      if (part_number_ > 0) attributes_->DispatchPartData(part_number_, text.Sub(q, s - q), 1);
      break;
    }
    if (part_number_ > 0) attributes_->DispatchPartData(part_number_, text.Sub(q, s - q), 0);
    part_header_.Reset();
    if (s + n >= L) break;
    const uint64_t crlf = text.Find(s + n, kCrLf, 2);
    if (crlf >= L) break;
    if (b.Compare(text.start + s + n, kCloseMark, 2) == 0) {
      boundary_ = lyx::string();
      part_number_ = 0;
      s = crlf + 2;
      break;
    }
    uint64_t p = text.start + crlf + 2;
    if (!part_header_.Parse(b, p)) {
      if (part_header_.State() == KeyValueHeader::kMalformed) s = L;
      break;
    }
    if (p - text.start > L) break;
    q = p - text.start;
    ++part_number_;
    FlowString name;
    if (const KeyValueEntry* type = part_header_.FindEntryWithPrefix(kContentType)) {
      name = ExtractParam(part_header_.Value(*type), "name=");
      if (!name.length)
        if (const KeyValueEntry* disposition = part_header_.FindEntryWithPrefix(kContentDisposition))
          name = ExtractParam(part_header_.Value(*disposition), "filename=");
    }
    attributes_->DispatchPartName(part_number_, name);
    attributes_->DispatchHeaderFields(part_header_, part_number_);
    s = s + 1 > q ? s + 1 : q;
    ran_out = s >= L;
  }
  // Part data that ends with the text goes out now, not only at the next
  // delimiter, so that a long part is dispatched in the pieces it came in.
  if (ran_out && part_number_ > 0 && L > q) attributes_->DispatchPartData(part_number_, text.Sub(q, L - q), more);
  const uint64_t used = s < L ? s : L;
  attributes_->DispatchBody(text.Sub(0, used), more);
  return used;
}

}  // namespace zorv
