#include "framework/web/auto_referer.h"

#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "framework/learnt_host.h"
#include "framework/log.h"
#include "zorv/lyx/vector.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

constexpr char kPrefix[] = "http://";
constexpr char kSuffix[] = "/*";
constexpr uint64_t kPrefixLength = sizeof kPrefix - 1;
constexpr uint64_t kSuffixLength = sizeof kSuffix - 1;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Whether the `n` bytes hold a NUL.
bool HasNul(const uint8_t* p, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    if (p[i] == 0) return true;
  return false;
}

}  // namespace

// ---- the replicated event ----

uint32_t RefererEventWireSize(uint32_t memory_size) {
  return memory_size > kRefererEventHeader ? memory_size - (kRefererEventHeader - kRefererEventWireHeader) : 0;
}

uint32_t RefererEventMemorySize(uint32_t wire_size) {
  return wire_size > kRefererEventWireHeader && wire_size <= 0xFFFFFFFFu - 4
             ? wire_size + (kRefererEventHeader - kRefererEventWireHeader)
             : 0;
}

bool SerializeRefererEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  const uint32_t text = input_size > kRefererEventHeader ? input_size - kRefererEventHeader : 0;
  if (!in || !out || text == 0 || !HasNul(in + kRefererEventHeader, text) ||
      output_size < kRefererEventWireHeader + text)
    return false;
  IpAddr client;
  murb_memcpy(&client, in, sizeof client);
  uint32_t depth;
  murb_memcpy(&depth, in + 16, sizeof depth);
  client.ToBytes(out);
  PutBigEndian32(out + 16, depth);
  murb_memcpy(out + kRefererEventWireHeader, in + kRefererEventHeader, text);
  return true;
}

bool DeserializeRefererEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  const uint32_t text = input_size > kRefererEventWireHeader ? input_size - kRefererEventWireHeader : 0;
  if (!in || !out || text == 0 || !HasNul(in + kRefererEventWireHeader, text) ||
      output_size < kRefererEventHeader || output_size - kRefererEventHeader < text)
    return false;
  const IpAddr client = IpAddr::FromIpv6(in);
  const uint32_t depth = BigEndian32(in + 16);
  murb_memset(out, 0, kRefererEventHeader);
  murb_memcpy(out, &client, sizeof client);
  murb_memcpy(out + 16, &depth, sizeof depth);
  murb_memcpy(out + kRefererEventHeader, in + kRefererEventWireHeader, text);
  return true;
}

bool RegisterRefererEventSerialization(SyncEventId id) {
  return DistributedSyncEvent::RegisterSyncSerialization(id, &RefererEventWireSize, &SerializeRefererEvent,
                                                         &RefererEventMemorySize, &DeserializeRefererEvent);
}

// ---- patterns ----

lyx::string MakeRefererPattern(const char* host, uint64_t length) {
  // Not empty, no '*' (the store reads it as any run of characters, so the
  // pattern would name far more than the page's host) and no NUL (the
  // pattern is a C string: it would be cut short).
  if (!IsLearnableHostName(host, length)) return lyx::string();
  lyx::string pattern;
  if (!pattern.reserve(kPrefixLength + length + kSuffixLength) || !pattern.append(kPrefix) ||
      !pattern.append(host, length) || !pattern.append(kSuffix) ||
      pattern.size() != kPrefixLength + length + kSuffixLength)
    return lyx::string();
  return pattern;
}

lyx::string MakeRefererPattern(const FlowString& host) {
  if (host.length == 0) return lyx::string();
  const lyx::string text = host.ToString();
  if (text.size() != host.length) return lyx::string();
  return MakeRefererPattern(text.c_str(), text.size());
}

bool IsRefererPattern(const char* pattern, uint64_t length) {
  if (!pattern || length <= kPrefixLength + kSuffixLength) return false;
  if (murb_memcmp(pattern, kPrefix, kPrefixLength) != 0 ||
      murb_memcmp(pattern + length - kSuffixLength, kSuffix, kSuffixLength) != 0)
    return false;
  return IsLearnableHostName(pattern + kPrefixLength, length - kPrefixLength - kSuffixLength);
}

// ---- the learnt rules' callback ----

// Hands a request back to the owner with the client and the depth its rule
// was learnt with.  The store's rule holds it; as it goes it leaves the
// owner's table.
class AutoReferer::AutoRefererChild : public Inspector {
 public:
  AutoRefererChild(AutoReferer* parent, const LearntKey& key, uint32_t depth)
      : parent_(parent), depth_(depth), key_(key) {}
  ~AutoRefererChild() override { parent_->Forget(key_, this); }

  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    const uint32_t result = parent_->OnRequest(parent, conn, tuple, key_.client, depth_);
    if (result == kDone) parent_->NoteUse(key_);
    return result;
  }

  uint32_t depth() const { return depth_; }
  void set_depth(uint32_t depth) { depth_ = depth; }

 private:
  lyx::intrusive_ptr<AutoReferer> parent_;
  uint32_t depth_;
  LearntKey key_;
};

// ---- the learner ----

AutoReferer::AutoReferer(SyncEventId event, uint32_t depth, uint32_t expiry, int32_t protocol_id)
    : depth_(depth), expiry_(expiry), protocol_id_(protocol_id), event_(event) {
  if (event_ == SyncEventId::None) return;
  handler_registered_ = RegisterSyncHandler(event_, this);
  if (!handler_registered_)
    ZORV_LOG_WARNING(ZORV_PLACE("AutoReferer::AutoReferer"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
}

AutoReferer::~AutoReferer() {
  if (handler_registered_) ClearSyncHandler(event_, this);
}

uint32_t AutoReferer::Inspect(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const IpAddr& client = conn->GetDirection() == 0 ? tuple.src : tuple.dst;
  return OnRequest(parent, conn, tuple, client, depth_);
}

uint32_t AutoReferer::OnRequest(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const Tuple& tuple,
                                const IpAddr& client, uint32_t depth) {
  if (!conn) return kNoMatch;
  const IpAddr& opener = conn->GetDirection() == 0 ? tuple.src : tuple.dst;
  if (!(opener == client)) return kNoMatch;
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString host;
  if (web && event_ != SyncEventId::None && depth > 0 && web->GetHeader("Host", host)) {
    const lyx::string pattern = MakeRefererPattern(host);
    bool added = false;
    if (!pattern.empty() && AddRefererRule(pattern, client, depth - 1, &added)) Replicate(pattern, client, depth - 1);
  }
  conn->app_stack.Push(protocol_id_, true);
  return kDone;
}

bool AutoReferer::AddRefererRule(const lyx::string& pattern, const IpAddr& client, uint32_t depth, bool* added) {
  if (added) *added = false;
  auto* store = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (!store || !IsRefererPattern(pattern.c_str(), pattern.size())) return false;
  LearntKey key{client, pattern};
  if (key.pattern.size() != pattern.size()) return false;  // the copy was refused
  // The same page learnt again renews its rule rather than adding one more
  // callback for it.
  lyx::intrusive_ptr<AutoRefererChild> child;
  auto known = learnt_.find(key);  // the pair becomes the most recently used
  if (known != learnt_.end()) {
    child = known->second;
    if (child->depth() < depth) child->set_depth(depth);
  } else {
    while (learnt_count_ >= kMaxLearnt && !learnt_.empty()) EvictOldest(*store);
    child = new (kLocalPool) AutoRefererChild(this, key, depth);
    if (!child) {
      ThrowError(kErrorNoMemory);
      return false;
    }
    if (learnt_.insert({key, child.get()}) == learnt_.end()) return false;  // the child forgets itself as it goes
    ++learnt_count_;
    if (added) *added = true;
  }
  return store->AddRule("Referer", pattern, InspectorCallback(child.get()), kPriorityDefault, event_, expiry_,
                        kExpiryRenewOnUse);
}

void AutoReferer::Replicate(const lyx::string& pattern, const IpAddr& client, uint32_t depth) {
  const uint64_t size = kRefererEventHeader + pattern.size() + 1;
  if (size > 0xFFFFFFFFu) return;
  lyx::vector<uint8_t> payload;
  if (!payload.resize(size, 0)) return;
  murb_memcpy(payload.data(), &client, sizeof client);
  murb_memcpy(payload.data() + 16, &depth, sizeof depth);
  murb_memcpy(payload.data() + kRefererEventHeader, pattern.c_str(), pattern.size() + 1);
  PostSyncEvent(event_, payload.data(), static_cast<uint32_t>(size), true);
}

void AutoReferer::OnSyncEvent(const void* payload, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(payload);
  if (!p || size <= kRefererEventHeader || p[size - 1] != 0) return;
  IpAddr client;
  murb_memcpy(&client, p, sizeof client);
  uint32_t depth;
  murb_memcpy(&depth, p + 16, sizeof depth);
  const char* text = reinterpret_cast<const char*>(p + kRefererEventHeader);
  const lyx::string pattern(text, murb_strlen(text));
  AddRefererRule(pattern, client, depth);
}

void AutoReferer::Forget(const LearntKey& key, const AutoRefererChild* child) {
  auto node = learnt_.find(key);
  if (node == learnt_.end() || node->second != child) return;
  learnt_.erase(node);
  --learnt_count_;
}

void AutoReferer::NoteUse(const LearntKey& key) { learnt_.find(key); }

void AutoReferer::EvictOldest(KeyValueRuleStore& store) {
  auto oldest = learnt_.begin();
  const lyx::string pattern = oldest->first.pattern;
  const InspectorCallback callback(oldest->second);
  // Out of the table first: the child, released by the store, then finds
  // nothing to forget.
  learnt_.erase(oldest);
  --learnt_count_;
  ++evictions_;
  CountTableEviction("auto referer learnt pages");
  store.RemoveRule("Referer", pattern, callback);
}

}  // namespace zorv
