#include "mms_inspector.h"

#include "framework/attribute_family.h"

#include "zorv/app_pusher.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

// Events of the web parser's callback slots.
constexpr uint32_t kNextMessage = 1;
constexpr uint32_t kThisBody = 2;
constexpr uint32_t kLaterTransactions = 3;

constexpr uint8_t kContentTypeField = 0x84;
constexpr uint8_t kLengthQuote = 0x1F;
constexpr uint8_t kFirstText = 0x20;
constexpr uint32_t kMaxUintvarBytes = 5;
constexpr uint64_t kContentTypeLength = 31;

// Well-known field names by code (0 and 30 and above have none).
const char* const kFieldNames[] = {
    nullptr,
    "bcc",
    "cc",
    "x-mms-content-location",
    "content-type",
    "date",
    "x-mms-delivery-report",
    "x-mms-delivery-time",
    "x-mms-expiry",
    "from",
    "x-mms-message-class",
    "message-id",
    "x-mms-message-type",
    "x-mms-mms-version",
    "x-mms-message-size",
    "x-mms-priority",
    "x-mms-read-report",
    "x-mms-report-allowed",
    "x-mms-response-status",
    "x-mms-response-text",
    "x-mms-sender-visibility",
    "x-mms-status",
    "subject",
    "to",
    "x-mms-transaction-id",
    "x-mms-retrieve-status",
    "x-mms-retrieve-text",
    "x-mms-read-status",
    "x-mms-reply-charging",
    "x-mms-reply-charging-deadline",
};
constexpr uint32_t kFieldNameCount = sizeof(kFieldNames) / sizeof(kFieldNames[0]);
static_assert(kFieldNameCount == 30, "codes 0 to 29");

int LastValue(const MmsInspector::NameTrie::node* at) {
  int id = 0;
  if (at)
    for (int value : at->values()) id = value;
  return id;
}

int WellKnownId(const MmsInspector::NameTrie& names, const char* name) {
  const MmsInspector::NameTrie::node* at = &names.root();
  for (const char* c = name; *c && at; ++c) at = MmsInspector::NameTrie::child(at, static_cast<unsigned char>(*c));
  return LastValue(at);
}

int TextId(const MmsInspector::NameTrie& names, const FlowBuffer& b, uint64_t from, uint64_t to) {
  if (from >= to) return 0;
  const MmsInspector::NameTrie::node* at = &names.root();
  for (uint64_t i = from; i < to && at; ++i) at = MmsInspector::NameTrie::child(at, b.At(i));
  return LastValue(at);
}

// How a field value reads against the bytes at hand.
enum class Value { kRead, kShort, kBad };

// The end of the field value at p, within [p, e].  kShort: the value needs
// bytes beyond e (a text value without its NUL counts when `more` says the
// body goes on, otherwise it runs to e); kBad: its length does not decode.
Value ValueEnd(const FlowBuffer& b, uint64_t p, uint64_t e, bool more, uint64_t& value_end) {
  if (p >= e) return Value::kShort;
  const uint8_t first = b.At(p);
  if (first >= 0x80) {
    value_end = p + 1;
    return Value::kRead;
  }
  if (first == kLengthQuote) {
    uint64_t q = p + 1;
    uint64_t length = 0;
    for (uint32_t i = 0;; ++i) {
      if (i == kMaxUintvarBytes) return Value::kBad;
      if (q >= e) return Value::kShort;
      const uint8_t byte = b.At(q++);
      if (i == 0 && byte == 0x80) return Value::kBad;
      length = (length << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) break;
    }
    if (length > e - q) return Value::kShort;
    value_end = q + length;
    return Value::kRead;
  }
  if (first < kFirstText) {
    if (first > e - p - 1) return Value::kShort;
    value_end = p + 1 + first;
    return Value::kRead;
  }
  const uint64_t nul = b.Find(p, uint8_t{0}, e);
  if (nul >= e && more) return Value::kShort;
  value_end = nul < e ? nul + 1 : e;
  return Value::kRead;
}

bool IsChunked(IWebParent& web) {
  FlowString te;
  if (!web.GetHeader("Transfer-Encoding", te) || !te.buffer) return false;
  const uint64_t end = te.start + te.length;
  for (uint64_t at = te.start; at + 7 <= end; ++at)
    if (te.buffer->CaseCompare(at, "chunked", 7) == 0) return true;
  return false;
}

}  // namespace

bool MmsInspector::ValidateFieldName(const char* name) {
  if (!name) return false;
  const uint64_t length = murb_strlen(name);
  if (length <= 11) return false;
  for (const char* c = name + 11; *c; ++c) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    if (ch < 0x21 || ch > 0x7E || ch == ':') return false;
  }
  return true;
}

bool MmsInspector::OnInitPlugin() {
  return AttributeMgr::Create(MmsInspector::kFieldFamily, &MmsInspector::ValidateFieldName) &&
         AttributeMgr::Create(MmsInspector::kHeaderName) && AttributeMgr::Create(MmsInspector::kBodyName);
}

void MmsInspector::OnBind() {
  AttributeMgr::Register(kFieldFamily, &fields_);
  AttributeMgr::Register(kHeaderName, &header_id_);
  AttributeMgr::Register(kBodyName, &body_id_);
}

void MmsInspector::OnUnbind() {
  AttributeMgr::Unregister(kFieldFamily);
  AttributeMgr::Unregister(kHeaderName);
  AttributeMgr::Unregister(kBodyName);
  header_id_ = 0;
  body_id_ = 0;
}

uint32_t MmsInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

bool MmsInspector::HasSubscribers() const { return !fields_.empty() || header_id_ > 0 || body_id_ > 0; }

IWebParent* MmsInspector::Guard(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) const {
  if (!conn || (conn->flags & ConnFlags::Metadata) == 0 || !HasSubscribers() || !parent) return nullptr;
  return static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent));
}

void MmsInspector::WatchBody(ParentDpi* parent, IWebParent& web, lyx::intrusive_ptr<Conn>& conn) const {
  MmsInspector* self = const_cast<MmsInspector*>(this);
  const InspectorCallback body = IsChunked(web) ? InspectorCallback::Bind<&MmsInspector::OnChunkedBody>(self)
                                                : InspectorCallback::Bind<&MmsInspector::OnBody>(self);
  parent->AddCallback(conn, conn->GetDirection(), body, kThisBody);
}

uint32_t MmsInspector::OnContentType(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (conn->app_stack.Current() != protocol_id()) PushProtocolAlways(conn, protocol_id());
  IWebParent* web = Guard(parent, conn);
  if (!web) return kDone;
  const uint8_t d = conn->GetDirection();
  const InspectorCallback next = InspectorCallback::Bind<&MmsInspector::OnMessage>(this);
  WatchBody(parent, *web, conn);
  if (web->IsResponse(d) == 0) parent->AddCallback(conn, d ^ 1u, next, kNextMessage);
  parent->AddCallback(conn, d, next, kLaterTransactions);
  return kKeepAttributes;
}

uint32_t MmsInspector::OnMessage(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = Guard(parent, conn);
  if (!web) return kDone;
  const uint8_t d = conn->GetDirection();
  FlowString type;
  if (web->GetHeader("content-type", type) && type.length >= kContentTypeLength && type.buffer &&
      type.buffer->CaseCompare(type.start, kContentType, kContentTypeLength) == 0)
    WatchBody(parent, *web, conn);
  if (web->IsResponse(d) == 0) {
    const InspectorCallback next = InspectorCallback::Bind<&MmsInspector::OnMessage>(this);
    parent->AddCallback(conn, d, next, kLaterTransactions);
    parent->AddCallback(conn, d ^ 1u, next, kNextMessage);
  }
  return kKeepAttributes;
}

MmsInspector::Parse MmsInspector::ParseHeaders(const FlowString& block, bool more, bool publish,
                                               uint64_t& end) const {
  const FlowBuffer& b = *block.buffer;
  const uint64_t s = block.start;
  const uint64_t e = block.Offset(block.length);
  uint64_t p = s;
  Parse result = Parse::kPartial;
  // While "all" or a prefix takes the family, fields nobody named go under
  // their own names.
  const int32_t every = publish ? EveryMemberId(fields_) : 0;
  while (p < e) {
    const uint8_t name = b.At(p);
    int id = 0;
    MemberName member;
    if (name & 0x80) {
      const uint32_t code = name & 0x7F;
      if (code < kFieldNameCount && kFieldNames[code]) {
        id = WellKnownId(fields_, kFieldNames[code]);
        member.Set(kFieldNames[code], murb_strlen(kFieldNames[code]));
      }
      ++p;
    } else if (name >= kFirstText) {
      const uint64_t nul = b.Find(p, uint8_t{0}, e);
      if (nul >= e && more) {
        result = Parse::kShort;
        break;
      }
      const uint64_t text_end = nul < e ? nul : e;
      id = TextId(fields_, b, p, text_end);
      if (every != 0 && id == 0) member.CopyFrom(b, p, text_end);
      p = nul < e ? nul + 1 : e;
    } else {
      result = Parse::kMalformed;
      break;
    }
    uint64_t value_end = 0;
    const Value value = ValueEnd(b, p, e, more, value_end);
    if (value != Value::kRead) {
      result = value == Value::kShort && more ? Parse::kShort : Parse::kMalformed;
      break;
    }
    if (publish && id != 0) {
      AttributeMgr::Dispatch(id, FlowString(block.buffer, p, value_end - p), 0, 0);
    } else if (every != 0 && member.length != 0) {
      AttributeMgr::DispatchMember(every, member.text, member.length, FlowString(block.buffer, p, value_end - p), 0, 0);
    }
    p = value_end;
    if (name == kContentTypeField) {
      result = Parse::kComplete;
      break;
    }
  }
  end = p;
  if (publish && (result == Parse::kComplete || result == Parse::kPartial) && p > s)
    AttributeMgr::Dispatch(header_id_, FlowString(block.buffer, s, p - s), 0, 0);
  return result;
}

uint32_t MmsInspector::ReadBody(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const FlowString& block, bool more,
                                bool may_wait) {
  uint64_t end = 0;
  const Parse first = ParseHeaders(block, more, false, end);
  if (first == Parse::kShort || (first == Parse::kPartial && more)) {
    // The head goes on in the next piece: keep it from its start and read
    // it again whole then; nothing is published from a part of it.
    FlowBuffer& b = *block.buffer;
    if (!may_wait || block.length > kMaxHeaderBlock) return kKeepAttributes;
    const uint64_t read = b.read_position;
    b.read_position = block.start;
    if (!b.Sync()) {
      b.read_position = read;
      return kKeepAttributes;
    }
    parent->AddCallback(conn, conn->GetDirection(), InspectorCallback::Bind<&MmsInspector::OnBodyRetry>(this),
                        kThisBody);
    return kKeepAttributes;
  }
  ParseHeaders(block, more, true, end);
  if (first == Parse::kMalformed) return kKeepAttributes;
  const uint64_t block_end = block.Offset(block.length);
  if (end < block_end) AttributeMgr::Dispatch(body_id_, FlowString(block.buffer, end, block_end - end), more, 0);
  if (first == Parse::kComplete && more)
    parent->AddCallback(conn, conn->GetDirection(), InspectorCallback::Bind<&MmsInspector::OnBodyMore>(this),
                        kThisBody);
  return kKeepAttributes;
}

uint32_t MmsInspector::OnBody(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = Guard(parent, conn);
  if (!web) return kDone;
  FlowString body;
  bool more = false;
  if (!web->GetBody(conn, body, more) || !body.Buffered()) return kDone;
  return ReadBody(parent, conn, body, more, true);
}

uint32_t MmsInspector::OnChunkedBody(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = Guard(parent, conn);
  if (!web) return kDone;
  FlowString body;
  bool more = false;
  if (!web->GetBody(conn, body, more) || !body.Buffered()) return kDone;
  // Chunk framing lies between the pieces: a head must be whole here.
  return ReadBody(parent, conn, body, more, false);
}

uint32_t MmsInspector::OnBodyRetry(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = Guard(parent, conn);
  if (!web) return kDone;
  FlowString body;
  bool more = false;
  if (!web->GetBody(conn, body, more) || !body.Buffered()) return kDone;
  // The kept head starts at the read position, which the kept bytes held
  // where it was; anything else means the bytes are gone.
  FlowBuffer& b = *body.buffer;
  const uint64_t head = b.read_position;
  if (head > body.start || head < b.Begin()) return kKeepAttributes;
  const FlowString block(&b, head, body.Offset(body.length) - head);
  if (!block.Buffered()) return kKeepAttributes;
  return ReadBody(parent, conn, block, more, true);
}

uint32_t MmsInspector::OnBodyMore(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = Guard(parent, conn);
  if (!web) return kDone;
  FlowString body;
  bool more = false;
  if (!web->GetBody(conn, body, more)) return kDone;
  AttributeMgr::Dispatch(body_id_, body, more, 0);
  parent->AddCallback(conn, conn->GetDirection(), InspectorCallback::Bind<&MmsInspector::OnBodyMore>(this),
                      kThisBody);
  return kKeepAttributes;
}

}  // namespace zorv
