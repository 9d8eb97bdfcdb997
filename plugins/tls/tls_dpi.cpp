#include "tls_dpi.h"

#include "tls_inspector.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/broker.h"
#include "zorv/memtag_guard.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"

namespace zorv {
namespace tls {

namespace {

void Exchange(AppStack& a, AppStack& b) {
  AppStack t(static_cast<AppStack&&>(a));
  a = static_cast<AppStack&&>(b);
  b = static_cast<AppStack&&>(t);
}

int64_t Seconds(const CertTime& t) {
  return murb_mktime(t.sec, t.min, t.hour, t.mday, t.mon, t.year, t.wday, t.yday, t.isdst);
}

// The suites that authenticate but do not encrypt.
const uint16_t kNullCipherSuites[] = {
    0x0000, 0x0001, 0x0002, 0x002C, 0x002D, 0x002E, 0x003B, 0x00B0, 0x00B1, 0x00B4, 0x00B5,
    0x00B8, 0x00B9, 0xC001, 0xC006, 0xC00B, 0xC010, 0xC015, 0xC039, 0xC03A, 0xC03B,
};

}  // namespace

bool IsNullCipher(uint16_t suite) {
  for (uint16_t s : kNullCipherSuites)
    if (s == suite) return true;
  return false;
}

void CipherRuleKey(uint16_t suite, uint8_t compression, char out[7]) {
  static const char kHex[] = "0123456789abcdef";
  const uint32_t v = (static_cast<uint32_t>(suite) << 8) | compression;
  for (int i = 0; i < 6; ++i) out[i] = kHex[(v >> (4 * (5 - i))) & 0xF];
  out[6] = 0;
}

TlsDpi::~TlsDpi() {
  if (inner_) inner_->Close();
  inner_.reset();
  buffered_.clear();
  ClearEventCallbacks();
}

bool TlsDpi::AddEventCallback(lyx::intrusive_ptr<Conn>&, uint8_t direction, InspectorCallback callback,
                              uint32_t kind, bool claim) {
  if (kind >= kKinds) return false;
  if ((kind == 4 && event_state >= kEventServerHello) || (kind == 1 && event_state >= kEventCertificate)) return false;
  if (claim) {
    ClearEventCallbacks();
    flags_ |= kClassified;
    flags_ &= static_cast<uint8_t>(~kInnerActive);
  }
  return EventList(kind, direction).push_front(PrioritizedCallback(callback, 0));
}

void TlsDpi::RemoveEventCallback(lyx::intrusive_ptr<Conn>&, uint8_t direction, InspectorCallback callback,
                                 uint32_t kind) {
  if (kind >= kKinds) return;
  InspectorChain& list = EventList(kind, direction);
  for (auto it = list.begin(); it != list.end(); ++it) {
    const InspectorCallback& c = it->callback;
    if (c.object() == callback.object() && c.code() == callback.code() &&
        (!c.code() || c.adjust() == callback.adjust()) && it->priority == 0) {
      list.erase(it);
      return;
    }
  }
}

bool TlsDpi::RunEventCallbacks(uint32_t kind, uint8_t direction, const PacketContext& ctx) {
  if (kind >= kKinds) return false;
  if (kind == 3 && (flags_ & kInnerActive)) FeedInnerClassifier(direction, ctx);
  InspectorChain& list = EventList(kind, direction);
  if (list.empty()) return false;
  InspectorChain chain;
  while (!list.empty()) chain.splice(chain.end(), list.begin());
  RunChain(chain, ctx);
  return true;
}

void TlsDpi::ClearEventCallbacks() {
  for (auto& kind : event_callbacks_)
    for (InspectorChain& list : kind) list.clear();
}

bool TlsDpi::AnyEventCallback() const {
  for (const auto& kind : event_callbacks_)
    for (const InspectorChain& list : kind)
      if (!list.empty()) return true;
  return false;
}

void* TlsDpi::GetInterface(uint32_t id) {
  if (id == kIfaceTlsParent) return static_cast<ITlsParent*>(this);
  if (id == kIfaceParentDpi) return static_cast<IParentDpi*>(this);
  return nullptr;
}

bool TlsDpi::GetNameString(lyx::string& out) {
  out = current_name.ToString();
  return !out.empty();
}

bool TlsDpi::GetServerName(lyx::string& out) {
  out = server_name;
  return !out.empty();
}

int64_t TlsDpi::GetNotBefore() { return Seconds(certificate.not_before); }

int64_t TlsDpi::GetNotAfter() { return Seconds(certificate.not_after); }

int32_t TlsDpi::GetProtocolId() { return owner_ ? owner_->ssl_id() : 0; }

bool TlsDpi::CreateRecords(uint32_t kind) {
  for (auto& r : records_) {
    Record* fresh = kind == 1 ? static_cast<Record*>(new (kLocalPool) TlsRecord(this))
                              : static_cast<Record*>(new (kLocalPool) Sslv2Record(this));
    r = fresh;
    if (!fresh) {
      ThrowError(kErrorNoMemory);
      return false;
    }
  }
  return true;
}

uint64_t TlsDpi::buffered_attributes() const {
  uint64_t n = 0;
  for (const Buffered& b : buffered_) n += b.value.size() != 0 ? 1 : 0;
  return n;
}

uint32_t TlsDpi::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, 8);
  if (!conn) return kDone;
  lyx::intrusive_ptr<TlsDpi> self(this);  // a rule's callback may drop the last outside reference
  PacketContext ctx{parent, &packet, &tuple, &conn};
  const uint8_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  Record* r = records_[d].get();
  if (!r) return kDone;
  if (r->Position() == 0) r->SetPosition(b.read_position);
  RunEventCallbacks(2, d, ctx);
  while (event_state != kEventNotTls && event_state != kEventStop && r->Position() < b.End()) {
    const uint32_t result = r->Parse(b, d, ctx);
    if (result == kComplete) continue;
    if (result == kKeepData) b.Sync();
    if (result == kSwitchToTls) {
      if (!CreateRecords(1)) {
        RaiseEvent(kEventStop, d, ctx);
        break;
      }
      return Inspect(parent, packet, tuple, conn);
    }
    if (result == kNotTls || result == kOutOfOrder) RaiseEvent(kEventNotTls, d, ctx);
    if (result == kNoMemory) {
      RaiseEvent(kEventStop, d, ctx);
      ThrowError(kErrorNoMemory);
    }
    break;
  }
  return Finish(ctx);
}

uint32_t TlsDpi::Finish(const PacketContext& ctx) {
  lyx::intrusive_ptr<Conn>& conn = *ctx.conn;
  const uint8_t d = conn->GetDirection() & 1;
  const uint32_t s = event_state;
  const uint32_t strictness = owner_ ? static_cast<uint32_t>(owner_->strictness()) : 1;
  if (s != kEventStop) {
    const bool classified = (flags_ & kClassified) != 0;
    if (s < strictness || s < kEventServerHello || (!classified && s < kEventCertificate) || AnyEventCallback()) {
      if (ctx.parent) ctx.parent->RegisterCallback(conn, d, static_cast<Inspector*>(this), Data);
      return kKeep;
    }
    if ((conn->flags & ConnFlags::Decapsulate) && (flags_ & kInnerActive)) {
      if (ctx.parent) ctx.parent->RegisterCallback(conn, d, static_cast<Inspector*>(this), Data);
      return kReinjected;
    }
  }
  if (!session_id.empty() && s != kEventStop && owner_)
    SessionCache::StoreSession(ClientAddress(*this, d, ctx), session_id, conn->app_stack, owner_->ssl_id());
  if (ctx.parent) ctx.parent->RegisterCallback(conn, d ^ 1, InspectorCallback(), Stop);
  return kDone;
}

bool TlsDpi::OfferRule(const char* key, const char* value, uint64_t length, const PacketContext& ctx) {
  KeyValueRuleStore* store = owner_ ? owner_->rule_store() : nullptr;
  if (!store) return false;
  InspectorChain chain;
  store->SetupRule(key, value, length, chain);
  if (chain.empty()) return false;
  RunChain(chain, ctx);
  return true;
}

// A list of the inspector's is run on a copy: its callbacks may register
// or remove entries meanwhile.
void TlsDpi::RunList(InspectorChain& list, const PacketContext& ctx) {
  if (list.empty()) return;
  InspectorChain copy;
  if (!copy.assign(list)) return;
  RunChain(copy, ctx);
}

void TlsDpi::OnServerHello(const PacketContext& ctx) {
  if (!alpn.empty()) {
    OfferRule("ALPN", alpn.c_str(), alpn.size(), ctx);
    InsertInnerProtocol(ctx);
  }
  if (!(flags_ & kClassified)) OfferRule("Random", server_random.c_str(), server_random.size(), ctx);
  if (!(flags_ & kClassified)) {
    char key[7];
    CipherRuleKey(cipher_suite, compression_method, key);
    OfferRule("CipherAndCompression", key, 6, ctx);
  }
  if (!(flags_ & kClassified)) RunEventCallbacks(4, 0, ctx);
  if (!(flags_ & kClassified) && compression_method == 0 && IsNullCipher(cipher_suite)) StartInnerClassifier(ctx);
}

void TlsDpi::StartInnerClassifier(const PacketContext& ctx) {
  if (!ctx.conn || !*ctx.conn) return;
  Conn& conn = **ctx.conn;
  ClassifyConn* inner = new (kLocalPool) ClassifyConn(conn.GetKey());
  if (!inner) {
    ThrowError(kErrorNoMemory);
    return;
  }
  if (inner_) inner_->Close();
  inner_ = inner;
  // The stored tuple is oriented like the connection: its initiator first.
  if (ctx.tuple) inner->GetTuple() = (conn.GetDirection() & 1) == 0 ? *ctx.tuple : ctx.tuple->Reversed();
  flags_ |= kInnerActive;
}

void TlsDpi::FeedInnerClassifier(uint8_t direction, const PacketContext& ctx) {
  if (!inner_ || !ctx.conn || !*ctx.conn) return;
  Conn& conn = **ctx.conn;
  const FlowBuffer& b = conn.buffers[direction & 1];
  const uint64_t end = application_data_end < b.End() ? application_data_end : b.End();
  AppStack& outer = conn.app_stack;
  AppStack& inner = inner_->app_stack;
  inner_->SetDirection(direction & 1);
  uint16_t state = inner_->GetState();
  for (uint64_t at = b.read_position; at < end && state != kNoMatch && state != kDone;) {
    const uint8_t* p = nullptr;
    uint64_t n = 0;
    if (!b.GetSpan(at, &p, &n) || n == 0) break;
    if (n > end - at) n = end - at;
    if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
    Exchange(inner, outer);
    PktInfo piece(p, static_cast<uint32_t>(n), 0, nullptr);
    lyx::intrusive_ptr<Conn> inner_conn;
    inner_->Classify(piece, inner_conn);
    Exchange(inner, outer);
    state = inner_->GetState();
    at += n;
  }
  if (state != zorv::kMoreData && state != kNoMatch && !(flags_ & kClassified)) {
    flags_ |= kClassified;
    ClearEventCallbacks();
  }
  if (state == kNoMatch || state == kDone) {
    flags_ &= static_cast<uint8_t>(~kInnerActive);
    inner_->Close();
  }
}

void TlsDpi::InsertInnerProtocol(const PacketContext& ctx) {
  if (inner_protocol_ == 0) return;
  AppStack& stack = (flags_ & kCommitted) ? (*ctx.conn)->app_stack : private_stack_;
  AppStack::iterator it = stack.find(GetProtocolId());
  if (it == stack.end()) return;
  ++it;
  // A session resumed from the cache may carry the inner protocol already.
  if (it != stack.end() && *it == static_cast<int32_t>(inner_protocol_)) return;
  stack.insert(it, static_cast<int32_t>(inner_protocol_));
}

void TlsDpi::TryPortCallback(uint8_t direction, const PacketContext& ctx) {
  flags_ |= kPortTried;
  if (!owner_ || !ctx.tuple) return;
  const uint16_t port = direction == client_direction ? ctx.tuple->dport : ctx.tuple->sport;
  const InspectorCallback* cb = owner_->PortCallback(port);
  if (!cb) return;
  InspectorChain chain;
  if (chain.push_back(PrioritizedCallback(*cb, 0))) RunChain(chain, ctx);
}

void TlsDpi::OfferHost(const FlowString& name, const PacketContext& ctx) {
  if (name.length == 0) return;
  lyx::string copy = name.ToString();
  if (copy.size() != name.length) return;
  OfferRule("Host", copy.c_str(), copy.size(), ctx);
}

void TlsDpi::OnTlsEvent(uint32_t event, uint8_t direction, const PacketContext& ctx) {
  if (event == kEventStop || !ctx.conn || !*ctx.conn) return;
  lyx::intrusive_ptr<Conn>& conn = *ctx.conn;
  const int32_t ssl = GetProtocolId();
  switch (event) {
    case kEventClientHello:
      if (!(flags_ & kClassified)) {
        // A second ClientHello (the retry a TLS 1.3 server asks for) finds
        // SSL in place already: the connection is SSL once.
        if (!(flags_ & kCommitted) && !private_stack_.Contains(ssl)) private_stack_.Push(ssl, true);
        const AppStack* cached =
            owner_ && owner_->session_cache() && !session_id.empty()
                ? owner_->session_cache()->Lookup(ClientAddress(*this, direction, ctx), session_id)
                : nullptr;
        if (cached) {
          for (int32_t id : *cached) private_stack_.Push(id, false);
          private_stack_.SetCurrent(cached->Current());
          flags_ |= kClassified;
        } else {
          if (server_name.size() != 0) OfferRule("Host", server_name.c_str(), server_name.size(), ctx);
          if (!(flags_ & kClassified) && !session_id.empty() && owner_) RunList(owner_->resume_list(), ctx);
          if (!(flags_ & kClassified) && owner_) RunList(owner_->client_hello_list(), ctx);
        }
      }
      current_name = FlowString();  // it points into this packet's data
      break;
    case kEventServerHello:
      OnServerHello(ctx);
      break;
    case kEventCertificate:
      if (!(flags_ & kClassified)) OfferHost(current_name, ctx);
      RunEventCallbacks(1, 0, ctx);
      certificate.flags &= static_cast<uint8_t>(~CertificateInfo::kRead);
      break;
    case kEventServerHelloDone:
      event_callbacks_[1][0].clear();  // a certificate can no longer come
      break;
    case kEventNotTls:
      if (!(flags_ & kCommitted)) {
        private_stack_.clear();
        buffered_.clear();
        flags_ |= kCommitted;
        conn->app_stack.ResetCurrent(ssl);
      }
      ClearEventCallbacks();
      if (owner_) RunList(owner_->not_tls_list(), ctx);
      flags_ |= kClassified;
      break;
    default:
      break;
  }
  if (!(flags_ & kClassified) && event >= kEventCertificate && !(flags_ & kPortTried)) TryPortCallback(direction, ctx);
  if (!(flags_ & kCommitted) && owner_ && event >= static_cast<uint32_t>(owner_->strictness())) Commit(ctx);
}

uint32_t TlsDpi::RunChain(InspectorChain& chain, const PacketContext& ctx) {
  lyx::intrusive_ptr<Conn>& conn = *ctx.conn;
  const bool committed = (flags_ & kCommitted) != 0;
  AppStack own;
  if (!committed) {
    Exchange(own, conn->app_stack);
    Exchange(conn->app_stack, private_stack_);
  }
  uint32_t result = committed ? zorv::kMoreData : kNoMatch;
  for (PrioritizedCallback& e : chain) {
    if (result != zorv::kMoreData && result != kNoMatch) break;
    InspectorCallback cb = e.callback;
    result = cb(static_cast<ParentDpi*>(this), *ctx.packet, *ctx.tuple, conn);
  }
  if (!committed) {
    Exchange(conn->app_stack, private_stack_);
    Exchange(own, conn->app_stack);
  }
  if (result == zorv::kMoreData || result == kNoMatch) return result;
  if (result == kDone) ClearEventCallbacks();
  if (committed || result == kKeep || result == kDone) flags_ |= kClassified;
  // Before the commit a claim ends the NULL-cipher inner classification;
  // once the connection is reported, the application data in the clear
  // goes on to it under whatever claimed the connection.
  if (!committed) flags_ &= static_cast<uint8_t>(~kInnerActive);
  return result;
}

void TlsDpi::Commit(const PacketContext& ctx) {
  if (flags_ & kCommitted) return;
  AppStack& stack = (*ctx.conn)->app_stack;
  while (!private_stack_.empty()) stack.splice(stack.end(), private_stack_.begin());
  stack.SetCurrent(private_stack_.Current());
  flags_ |= kCommitted;
  for (Buffered& b : buffered_) {
    const int32_t handle = owner_ ? owner_->attribute(b.column) : 0;
    if (handle != 0) AttributeMgr::Dispatch(handle, b.value.c_str(), b.value.size(), 0, 0);
  }
  buffered_.clear();
}

void TlsDpi::DispatchAttribute(int32_t column, const FlowString& value) {
  if (value.length == 0 || !owner_) return;
  if (flags_ & kCommitted) {
    const int32_t handle = owner_->attribute(column);
    if (handle != 0) AttributeMgr::Dispatch(handle, value, 0, 0);
    return;
  }
  Buffered entry{column, value.ToString()};
  if (entry.value.size() != value.length) return;  // not buffered or no memory: this one item is dropped
  buffered_.push_back(entry);
}

bool TlsDpi::WantsMetadata(const PacketContext& ctx) const {
  return ctx.conn && *ctx.conn && ((*ctx.conn)->flags & ConnFlags::Metadata) != 0;
}

void TlsDpi::OnServerSessionId(const IpAddr& client, const lyx::string& id) {
  if (owner_ && owner_->session_cache())
    owner_->session_cache()->OnServerSessionId(client, id, session_id, session_id_present);
  else
    TlsState::OnServerSessionId(client, id);
}

}  // namespace tls
}  // namespace zorv
