#include "framework/web/web_dpi.h"
#include "framework/attribute_family.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/log.h"
#include "zorv/memtag_guard.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint32_t kMaxU32 = 0xFFFFFFFFu;

uint64_t Min(uint64_t a, uint64_t b) { return a < b ? a : b; }
uint64_t Max(uint64_t a, uint64_t b) { return a > b ? a : b; }

// State words that mean "nothing decided": they leave the word at keep.
uint32_t Corrected(uint32_t word, uint32_t old) {
  if (word & (kMoreData | kNoMatch)) word = kKeep;
  if ((word & kKeep) && !(old & kKeep)) word = old;
  return word;
}

bool IsChunked(const WebMessage& m) {
  FlowString te;
  return m.header.Find("Transfer-Encoding", te) && te.length >= 7 && te.Compare(0, "chunked", 7) == 0;
}

}  // namespace

// ---- Attributes ----

namespace {

const char* const kSingleNames[WebAttributes::kSingleCount] = {
    ".request.header", ".request.body", ".request.uri", ".request.method", ".request.version",
    ".response.header", ".response.body", ".response.code", ".response.version"};
const char kRequestFamily[] = ".request.header.";
const char kResponseFamily[] = ".response.header.";

// prefix + suffix into out (cut to fit).
const char* Join(char* out, uint64_t size, const char* prefix, const char* suffix) {
  uint64_t n = 0;
  for (const char* p = prefix; p && *p && n + 1 < size; ++p) out[n++] = *p;
  for (const char* p = suffix; p && *p && n + 1 < size; ++p) out[n++] = *p;
  out[n] = 0;
  return out;
}

struct TrieDispatch {
  FlowString value;
};

void DispatchFound(const char*, uint64_t, uint64_t, uint64_t, void* context, int id) {
  AttributeMgr::Dispatch(id, static_cast<TrieDispatch*>(context)->value, 0, 0);
}

// Each header field to the ids its name has in the trie; while "all" or a
// prefix takes the family, a field nobody named goes under its own name.
void DispatchFamily(const WebAttributes::NameTrie& names, const KeyValueHeader& header) {
  if (names.empty()) return;
  const int32_t every = EveryMemberId(names);
  char copy[1024];
  for (const KeyValueEntry& e : header.Entries()) {
    FlowString name = header.Name(e);
    if (name.length == 0 || name.length >= sizeof(copy) || !name.Copy(copy, 0, name.length)) continue;
    TrieDispatch ctx{header.Value(e)};
    if (names.lookup(copy, name.length, &DispatchFound, &ctx) == 0 && every != 0)
      AttributeMgr::DispatchMember(every, copy, name.length, ctx.value, 0, 0);
  }
}

}  // namespace

bool WebAttributes::ValidateHeaderName(const char* name) {
  if (!name) return false;
  uint64_t len = murb_strlen(name);
  uint64_t i = 0;
  while (i < len && name[i] != '.') ++i;
  if (i >= len || i + 3 >= len) return false;
  uint64_t family_end = i + (name[i + 3] == 'q' ? 16 : 17);
  if (family_end >= len) return false;
  for (uint64_t k = family_end; k < len; ++k) {
    unsigned char c = static_cast<unsigned char>(name[k]);
    if (c < '!' || c > '~' || c == ':') return false;
  }
  return true;
}

bool CreateWebAttributes(const char* prefix) {
  char name[128];
  if (!AttributeMgr::Create(Join(name, sizeof(name), prefix, kRequestFamily), &WebAttributes::ValidateHeaderName))
    return false;
  for (int i = WebAttributes::kRequestHeader; i <= WebAttributes::kRequestVersion; ++i)
    if (!AttributeMgr::Create(Join(name, sizeof(name), prefix, kSingleNames[i]))) return false;
  if (!AttributeMgr::Create(Join(name, sizeof(name), prefix, kResponseFamily), &WebAttributes::ValidateHeaderName))
    return false;
  for (int i = WebAttributes::kResponseHeader; i < WebAttributes::kSingleCount; ++i)
    if (!AttributeMgr::Create(Join(name, sizeof(name), prefix, kSingleNames[i]))) return false;
  return true;
}

bool CreateWebAttributes(const char* prefix, SyncEventId rules_event) {
  return CreateWebAttributes(prefix) && RegisterRuleEventSerialization(rules_event);
}

void WebAttributes::Register(const char* prefix) {
  char name[128];
  AttributeMgr::Register(Join(name, sizeof(name), prefix, kRequestFamily), &request_names);
  for (int i = kRequestHeader; i <= kRequestVersion; ++i)
    AttributeMgr::Register(Join(name, sizeof(name), prefix, kSingleNames[i]), &ids[i]);
  AttributeMgr::Register(Join(name, sizeof(name), prefix, kResponseFamily), &response_names);
  for (int i = kResponseHeader; i < kSingleCount; ++i)
    AttributeMgr::Register(Join(name, sizeof(name), prefix, kSingleNames[i]), &ids[i]);
}

void WebAttributes::Unregister(const char* prefix) {
  char name[128];
  AttributeMgr::Unregister(Join(name, sizeof(name), prefix, kRequestFamily));
  for (int i = kRequestHeader; i <= kRequestVersion; ++i)
    AttributeMgr::Unregister(Join(name, sizeof(name), prefix, kSingleNames[i]));
  AttributeMgr::Unregister(Join(name, sizeof(name), prefix, kResponseFamily));
  for (int i = kResponseHeader; i < kSingleCount; ++i)
    AttributeMgr::Unregister(Join(name, sizeof(name), prefix, kSingleNames[i]));
}

bool WebAttributes::AnyWanted() const {
  for (int32_t id : ids)
    if (id != 0) return true;
  return !request_names.empty() || !response_names.empty();
}

bool WebAttributes::Wanted(Conn& conn) const { return (conn.flags & ConnFlags::Metadata) && AnyWanted(); }

void WebAttributes::DispatchMessage(bool is_request, const WebMessage& m) const {
  const FlowString* f = m.line.fields;
  FlowBuffer* b = f[0].buffer;
  if (b && b->read_position >= f[0].start) {
    FlowString head(b, f[0].start, b->read_position - f[0].start);
    AttributeMgr::Dispatch(ids[is_request ? kRequestHeader : kResponseHeader], head, 0, 0);
  }
  if (is_request) {
    AttributeMgr::Dispatch(ids[kRequestUri], f[1], 0, 0);
    AttributeMgr::Dispatch(ids[kRequestMethod], f[0], 0, 0);
    AttributeMgr::Dispatch(ids[kRequestVersion], f[2], 0, 0);
    DispatchFamily(request_names, m.header);
  } else {
    AttributeMgr::Dispatch(ids[kResponseCode], f[1], 0, 0);
    AttributeMgr::Dispatch(ids[kResponseVersion], f[0], 0, 0);
    DispatchFamily(response_names, m.header);
  }
}

void WebAttributes::DispatchBody(bool is_request, const FlowString& value, bool more) const {
  AttributeMgr::Dispatch(ids[is_request ? kRequestBody : kResponseBody], value, more ? 1 : 0, 0);
}

// ---- WebDpi ----

WebDpi::WebDpi(KeyValueRuleStore* rules, const WebMethodList* methods, const WebAttributes* attributes)
    : attributes_(attributes), rules_(rules), methods_(methods) {}

WebDpi::~WebDpi() {
  pending_.reset();
  transactions_[0].clear();
  transactions_[1].clear();
  chain_.clear();
}

WebTransaction* WebDpi::TransactionFor(uint32_t direction) {
  uint32_t d = direction & 1;
  if (message_kind_[d] == 0) {
    TransactionList& list = transactions_[d];
    return list.empty() ? nullptr : &*list.back();
  }
  TransactionList& list = transactions_[d ^ 1];
  return list.empty() ? nullptr : &*list.begin();
}

void WebDpi::SetEvent(WebTransaction& t, uint32_t direction, int32_t event) {
  int32_t& slot = t.events[direction & 1];
  if (slot != 0) --stored_events_;
  slot = event;
  if (slot != 0) ++stored_events_;
}

void WebDpi::DropTransaction(TransactionList& list, TransactionList::iterator it) {
  for (int32_t e : it->events)
    if (e != 0) --stored_events_;
  --open_[&list == &transactions_[1] ? 1 : 0];
  list.erase(it);
}

void WebDpi::DropTransactions(TransactionList& list) {
  while (!list.empty()) DropTransaction(list, list.begin());
}

WebMessage* WebDpi::MessageFor(uint32_t direction) {
  WebTransaction* t = TransactionFor(direction);
  if (!t) return nullptr;
  return message_kind_[direction & 1] == 0 ? &t->request : &t->response;
}

WebTransaction* WebDpi::CurrentTransaction(Conn& conn) { return TransactionFor(conn.GetDirection()); }

WebMessage* WebDpi::CurrentHeader(Conn& conn) { return MessageFor(conn.GetDirection()); }

bool WebDpi::HasChildren(Conn& conn) {
  if (!chain_.empty() || !pending_.empty()) return true;
  WebTransaction* t = CurrentTransaction(conn);
  return t && (t->events[0] != 0 || t->events[1] != 0);
}

bool WebDpi::ValidateTransaction(Conn& conn) {
  if (CurrentTransaction(conn)) return true;
  ZORV_LOG_WARNING(ZORV_PLACE("WebDpi::ValidateTransaction"),
                   "No valid Web transaction for this connection - abandoning flow");
  return false;
}

void WebDpi::StopOther(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (parent && conn) parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback(), Inspector::Stop);
}

uint32_t WebDpi::Abandon(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  StopOther(parent, conn);
  return kDone;
}

bool WebDpi::CheckHookResult(uint32_t code, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (code == kStopHere) return true;
  if (code == kAbandon) {
    StopOther(parent, conn);
    state_word_ = kDone;
    return true;
  }
  return false;
}

uint32_t WebDpi::Handoff(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, GetMemTag());
  uint32_t old = state_word_;
  state_word_ = Corrected(ParentDpi::Handoff(this, chain_, packet, tuple, conn), old);
  if (attributes_ && conn && attributes_->Wanted(*conn)) state_word_ |= kKeepAttributes;
  uint32_t code = CheckEnd(parent, packet, tuple, conn);
  state_word_ = Corrected(state_word_, old);
  if (state_word_ == kDone) StopOther(parent, conn);
  return code;
}

uint32_t WebDpi::OnMessageComplete(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                   lyx::intrusive_ptr<Conn>& conn) {
  uint32_t d = conn->GetDirection() & 1;
  if (message_kind_[d] == 0) return kContinue;
  TransactionList& list = transactions_[d ^ 1];
  if (list.empty()) return kContinue;
  WebTransaction& t = *list.begin();
  if (!IsFinalStatus(t.status)) {
    t.response.Reset();
    t.status = 0;
    return kContinue;
  }
  uint32_t code = OnTransactionComplete(parent, packet, tuple, conn);
  if (!list.empty()) DropTransaction(list, list.begin());
  return code;
}

// The Host header is offered first, then the others in their order: at
// equal rank the rules of the request's destination run before those of
// its other fields (a Referer naming a page of the same site, an agent).
void WebDpi::SetupHeaderRules(FlowBuffer& buffer, KeyValueHeader& header, InspectorChain& chain) {
  if (!rules_) return;
  static constexpr char kHost[] = "Host";
  constexpr uint64_t kHostLength = sizeof(kHost) - 1;
  auto is_host = [&buffer](const KeyValueEntry& e) {
    return e.name_end - e.name_start == kHostLength && buffer.CaseCompare(e.name_start, kHost, kHostLength) == 0;
  };
  for (const KeyValueEntry& e : header.Entries())
    if (is_host(e)) rules_->SetupRule(buffer, e.name_start, e.name_end, e.value_start, e.value_end, chain);
  for (const KeyValueEntry& e : header.Entries())
    if (!is_host(e)) rules_->SetupRule(buffer, e.name_start, e.name_end, e.value_start, e.value_end, chain);
}

// ---- Hooks (defaults) ----

uint32_t WebDpi::OnHeaders(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&, WebMessage&) { return kContinue; }
uint32_t WebDpi::OnTransactionComplete(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kContinue; }
uint32_t WebDpi::CheckEnd(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  return state_word_ == kDone ? kAbandon : kContinue;
}

bool WebDpi::GetContentLength(lyx::intrusive_ptr<Conn>&, const WebMessage& message, uint64_t* length) {
  FlowString v;
  *length = 0;
  if (!message.header.Find("Content-Length", v) || !v.buffer) return false;
  return ParseFlowUInt64(*v.buffer, 10, v.start, v.start + v.length, length, ~uint64_t{0});
}

// ---- State machine ----

WebDpi::Step WebDpi::Wait(State state, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (parent && conn) {
    InspectorCallback cb;
    switch (state) {
      case kStartLine: cb = InspectorCallback(static_cast<Inspector*>(this)); break;
      case kHeaders: cb = InspectorCallback::Bind<&WebDpi::ParseHeaders>(this); break;
      case kFixedBody: cb = InspectorCallback::Bind<&WebDpi::ParseFixedBody>(this); break;
      case kChunkedBody: cb = InspectorCallback::Bind<&WebDpi::ParseChunkedBody>(this); break;
      case kBodyToClose: cb = InspectorCallback::Bind<&WebDpi::ParseBodyToClose>(this); break;
    }
    parent->AddCallback(conn, conn->GetDirection() & 1, cb, Inspector::Data);
  }
  return Return(state_word_);
}

uint32_t WebDpi::Run(State state, ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, GetMemTag());
  if (!conn) return kDone;
  for (;;) {
    if (state_word_ == kDone) return kDone;
    Step s{};
    switch (state) {
      case kStartLine: s = StepStartLine(parent, packet, tuple, conn); break;
      case kHeaders: s = StepHeaders(parent, packet, tuple, conn); break;
      case kFixedBody: s = StepFixedBody(parent, packet, tuple, conn); break;
      case kChunkedBody: s = StepChunkedBody(parent, packet, tuple, conn); break;
      case kBodyToClose: s = StepBodyToClose(parent, packet, tuple, conn); break;
    }
    if (!s.run) return s.word;
    state = s.next;
  }
}

uint32_t WebDpi::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return Run(kStartLine, parent, packet, tuple, conn);
}
uint32_t WebDpi::ParseHeaders(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return Run(kHeaders, parent, packet, tuple, conn);
}
uint32_t WebDpi::ParseFixedBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return Run(kFixedBody, parent, packet, tuple, conn);
}
uint32_t WebDpi::ParseChunkedBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                  lyx::intrusive_ptr<Conn>& conn) {
  return Run(kChunkedBody, parent, packet, tuple, conn);
}
uint32_t WebDpi::ParseBodyToClose(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                  lyx::intrusive_ptr<Conn>& conn) {
  return Run(kBodyToClose, parent, packet, tuple, conn);
}

uint32_t WebDpi::OnStartLine(const StartLine& line, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                             lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, GetMemTag());
  if (!conn) return kDone;
  Step s = AcceptLine(line, parent, conn);
  if (!s.run) return s.word;
  return Run(s.next, parent, packet, tuple, conn);
}

WebDpi::Step WebDpi::StepStartLine(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  uint32_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  StartLine line(methods_, GetName());
  uint64_t position = b.read_position;
  bool judged = line.Parse(b, position, false);
  b.read_position = position;
  if (!judged) {
    if (position < b.End() && !b.Sync()) return Return(Abandon(parent, conn));
    return Wait(kStartLine, parent, conn);
  }
  if (line.kind == StartLine::kRejected) {
    conn->app_stack.ResetCurrent(GetProtocolId());
    return Return(Abandon(parent, conn));
  }
  return AcceptLine(line, parent, conn);
}

WebDpi::Step WebDpi::AcceptLine(const StartLine& line, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  uint32_t d = conn->GetDirection() & 1;
  // Where the message starts: kept by every Sync while its head is parsed.
  conn->buffers[d].start_offset = line.fields[0].start;
  if (line.kind == StartLine::kRequest) {
    ++transaction_counter_;
    TransactionList& list = transactions_[d];
    if (!AllowsPipelining()) DropTransactions(list);
    if (open_[d] >= kMaxOpenTransactions || list.insert(list.end(), WebTransaction()) == list.end())
      return Return(Abandon(parent, conn));
    ++open_[d];
    WebTransaction& t = *list.back();
    t.request.line = line;
    t.response.line.kind = StartLine::kRejected;
    t.number = transaction_counter_;
    if (!pending_.empty()) {
      t.callbacks[d] = pending_;
      SetEvent(t, d, Inspector::Data);
      pending_.reset();
    }
    message_kind_[d] = 0;
    return Next(kHeaders);
  }
  if (line.kind == StartLine::kStatus) {
    TransactionList& list = transactions_[d ^ 1];
    if (list.empty()) return Return(Abandon(parent, conn));
    list.begin()->response.line = line;
    message_kind_[d] = 1;
    return Next(kHeaders);
  }
  return Return(Abandon(parent, conn));
}

WebDpi::Step WebDpi::AfterMessage(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  uint32_t r = OnMessageComplete(parent, packet, tuple, conn);
  if (CheckHookResult(r, parent, conn)) return Return(state_word_);
  return Next(kStartLine);
}

WebDpi::Step WebDpi::StepHeaders(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!ValidateTransaction(*conn)) return Return(Abandon(parent, conn));
  uint32_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  WebTransaction* t = CurrentTransaction(*conn);
  WebMessage* m = MessageFor(d);
  if (m->header.State() == KeyValueHeader::kParsing && !m->header.Parse(b)) {
    if (m->header.State() == KeyValueHeader::kParsing) {
      // Keep the whole head, start line included, for the next delivery.
      uint64_t read = b.read_position;
      if (b.start_offset < read && b.start_offset >= b.Begin()) b.read_position = b.start_offset;
      bool kept = b.Sync();
      b.read_position = read;
      if (!kept) return Return(Abandon(parent, conn));
      return Wait(kHeaders, parent, conn);
    }
  }
  if (m->header.State() == KeyValueHeader::kMalformed) return Return(Abandon(parent, conn));

  const bool request = message_kind_[d] == 0;
  const FlowString* f = m->line.fields;
  if (request) {
    m->header.AddEntry(KeyValueEntry{f[0].start, f[0].start + f[0].length, f[1].start, f[1].start + f[1].length});
    uint64_t n = f[0].length < sizeof(t->method) - 1 ? f[0].length : sizeof(t->method) - 1;
    if (!f[0].Copy(t->method, 0, n)) n = 0;
    t->method[n] = 0;
  } else {
    uint32_t status = 0;
    ParseFlowUInt32(b, 10, f[1].start, f[1].start + f[1].length, &status, kMaxU32);
    t->status = status;
  }
  if ((conn->flags & ConnFlags::Metadata) && attributes_) attributes_->DispatchMessage(request, *m);

  uint32_t r = OnHeaders(parent, packet, tuple, conn, *m);
  if (CheckHookResult(r, parent, conn)) return Return(state_word_);
  if (r != kNoHeaderRules && (state_word_ & kKeep) && stored_events_ == 0 && pending_.empty() &&
      conn->app_stack.Top() == GetProtocolId())
    SetupHeaderRules(b, m->header, chain_);

  current_header_ = m;
  r = Handoff(parent, packet, tuple, conn);
  current_header_ = nullptr;
  if (CheckHookResult(r, parent, conn) || state_word_ == kDone) return Return(state_word_);

  // The hooks may have ended the transaction; the message is read again.
  m = MessageFor(d);
  if (!m) return Return(Abandon(parent, conn));
  if (!HasBody(conn, *m)) return AfterMessage(parent, packet, tuple, conn);
  if (IsChunked(*m)) {
    body_end_[d] = b.read_position;
    chunk_[d] = ChunkHeader();
    return Next(kChunkedBody);
  }
  uint64_t length = 0;
  chunk_[d] = ChunkHeader();
  if (GetContentLength(conn, *m, &length)) {
    // A length whose end cannot be represented ends the parse.
    if (length > kMaxBodyLength || b.read_position > FlowBuffer::kNoLimit - length) {
      state_word_ = kDone;
      return Return(Abandon(parent, conn));
    }
    body_end_[d] = b.read_position + length;
    if (body_end_[d] == 0) return AfterMessage(parent, packet, tuple, conn);
    return Next(kFixedBody);
  }
  body_end_[d] = 0;
  return Next(kBodyToClose);
}

void WebDpi::DispatchBodyPiece(lyx::intrusive_ptr<Conn>& conn, int mode, bool* last_sent) {
  if (!attributes_ || !(conn->flags & ConnFlags::Metadata)) return;
  FlowString v;
  bool more = false;
  if (!GetBody(conn, v, more)) return;
  if (mode == kFixedBody && v.length == 0 && more) return;
  if (mode == kChunkedBody) {
    if (v.length == 0 && (more || *last_sent)) return;
    if (!more) *last_sent = true;
  }
  attributes_->DispatchBody(message_kind_[conn->GetDirection() & 1] == 0, v, more);
}

WebDpi::Step WebDpi::StepFixedBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!ValidateTransaction(*conn)) return Return(Abandon(parent, conn));
  uint32_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  DispatchBodyPiece(conn, kFixedBody, nullptr);
  uint32_t r = Handoff(parent, packet, tuple, conn);
  if (CheckHookResult(r, parent, conn) || state_word_ == kDone) return Return(state_word_);
  if (b.End() < body_end_[d]) return Wait(kFixedBody, parent, conn);
  b.read_position = body_end_[d];
  return AfterMessage(parent, packet, tuple, conn);
}

WebDpi::Step WebDpi::StepChunkedBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                     lyx::intrusive_ptr<Conn>& conn) {
  if (!ValidateTransaction(*conn)) return Return(Abandon(parent, conn));
  uint32_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  ChunkHeader& c = chunk_[d];
  bool last_sent = false;
  for (;;) {
    if (c.status == ChunkHeader::kNone) {
      if (!c.Parse(b, body_end_[d])) {
        if (!b.Sync()) return Return(Abandon(parent, conn));
        return Wait(kChunkedBody, parent, conn);
      }
      // An invalid size line, or a chunk whose end cannot be represented.
      uint64_t cursor = body_end_[d] + c.line_length;
      if (c.status == ChunkHeader::kInvalid || cursor < body_end_[d] || cursor > FlowBuffer::kNoLimit - c.size - 2) {
        c.status = ChunkHeader::kInvalid;
        state_word_ = kDone;
        return Return(Abandon(parent, conn));
      }
      b.read_position = cursor;
      body_end_[d] = cursor + c.size + (c.size != 0 ? 2 : 0);
    }
    DispatchBodyPiece(conn, kChunkedBody, &last_sent);
    uint32_t r = Handoff(parent, packet, tuple, conn);
    if (r == kStopHere) return Return(state_word_);
    if (r == kAbandon) {
      StopOther(parent, conn);
      state_word_ = kDone;
      return Return(kDone);
    }
    if (state_word_ == kDone) return Return(kDone);
    if (c.size == 0) {
      // Trailer lines up to the empty line.
      uint64_t pos = body_end_[d];
      for (;;) {
        uint64_t crlf = b.Find(pos, "\r\n", 2);
        if (crlf >= b.End()) {
          if (!b.Sync()) return Return(Abandon(parent, conn));
          return Wait(kChunkedBody, parent, conn);
        }
        if (crlf == pos) {
          b.read_position = crlf + 2;
          c.status = ChunkHeader::kNone;
          return AfterMessage(parent, packet, tuple, conn);
        }
        pos = crlf + 2;
      }
    }
    if (b.End() < body_end_[d]) return Wait(kChunkedBody, parent, conn);
    // The chunk is whole: the next size line is read from its end.
    c.status = ChunkHeader::kNone;
    b.read_position = body_end_[d];
    if (b.End() == body_end_[d]) return Wait(kChunkedBody, parent, conn);
  }
}

WebDpi::Step WebDpi::StepBodyToClose(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                     lyx::intrusive_ptr<Conn>& conn) {
  DispatchBodyPiece(conn, kBodyToClose, nullptr);
  uint32_t r = Handoff(parent, packet, tuple, conn);
  if (!CheckHookResult(r, parent, conn) && state_word_ != kDone) return Wait(kBodyToClose, parent, conn);
  return Return(state_word_);
}

// ---- IAdapt ----

void* WebDpi::GetInterface(uint32_t id) {
  return id == kIfaceWebParent ? static_cast<IWebParent*>(this) : nullptr;
}

uint32_t WebDpi::DispatchCallback(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  WebTransaction* t = CurrentTransaction(*conn);
  if (!t) return kNoMatch;
  uint32_t d = conn->GetDirection() & 1;
  InspectorCallback cb = t->callbacks[d];
  t->callbacks[d].reset();
  SetEvent(*t, d, 0);
  return cb(this, packet, tuple, conn);
}

bool WebDpi::HasCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn, uint32_t& result) {
  result = state_word_;
  if (!conn) return false;
  WebTransaction* t = CurrentTransaction(*conn);
  return t && t->events[conn->GetDirection() & 1] != 0;
}

void WebDpi::AddCallback(lyx::intrusive_ptr<Conn>& conn, uint32_t direction, InspectorCallback callback,
                         uint32_t event) {
  if (event == Inspector::Connection) {
    pending_ = callback;
    return;
  }
  if (!conn) return;
  WebTransaction* t = CurrentTransaction(*conn);
  if (!t) return;
  t->callbacks[direction & 1] = callback;
  SetEvent(*t, direction, static_cast<int32_t>(event));
}

// ---- IWebParent ----

bool WebDpi::GetMethod(FlowString& out) {
  if (!current_header_ || !current_header_->IsRequest()) return false;
  out = current_header_->line.fields[0];
  return true;
}

bool WebDpi::GetUri(FlowString& out) {
  if (!current_header_ || !current_header_->IsRequest()) return false;
  out = current_header_->line.fields[1];
  return true;
}

bool WebDpi::GetVersion(FlowString& out) {
  if (!current_header_) return false;
  out = current_header_->line.fields[current_header_->IsRequest() ? 2 : 0];
  return true;
}

bool WebDpi::GetStatusCode(FlowString& out) {
  if (!current_header_ || current_header_->line.kind != StartLine::kStatus) return false;
  out = current_header_->line.fields[1];
  return true;
}

bool WebDpi::GetHeader(const char* name, FlowString& out) {
  return current_header_ && current_header_->header.Find(name, out);
}

bool WebDpi::GetHeaders(KeyValueHeader*& out) {
  if (!current_header_) return false;
  out = &current_header_->header;
  return true;
}

bool WebDpi::GetBody(lyx::intrusive_ptr<Conn> conn, FlowString& out, bool& more) {
  if (current_header_ || !conn) return false;
  uint32_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  const uint64_t start = Max(b.LastDeliveredOffset(), b.read_position);
  const uint64_t end = b.End();
  const uint64_t body_end = body_end_[d];
  const ChunkHeader& c = chunk_[d];
  uint64_t stop;
  if (body_end != 0 && c.status == ChunkHeader::kParsed) {
    stop = Min(end, body_end);
    if (stop < start) return false;
    if (c.size != 0) {
      stop = Max(start, Min(end, body_end - 2));
      more = true;
      ChunkHeader next;
      if (body_end < end && next.Parse(b, body_end) && next.status == ChunkHeader::kParsed && next.size == 0)
        more = false;
    } else {
      more = false;
    }
  } else if (body_end != 0) {
    stop = Min(end, body_end);
    if (stop < start) return false;
    more = end < body_end;
  } else {
    if (end < start) return false;
    stop = end;
    more = false;
  }
  out = FlowString(&b, start, stop - start);
  return true;
}

uint32_t WebDpi::GetTransactionNumber(uint8_t direction) {
  WebTransaction* t = TransactionFor(direction);
  return t ? t->number : 0;
}

int32_t WebDpi::IsResponse(uint8_t direction) { return message_kind_[direction & 1]; }

}  // namespace zorv
