// Referer learning: a plug-in binds its HTTP Host rules to an AutoReferer
// instead of to itself.  A hit pushes the plug-in's protocol and learns a
// rule of the HTTP header store (kModuleHttp, kIfaceKeyValueRules), key "Referer", value
// "http://" + the request's Host + "/*", bound to the client that sent the
// request, so that the requests the page causes on other hosts are named
// the same.  A learnt rule lives `expiry` seconds after its last use or
// learning (expiry type 1) and, while hops remain, learns in turn.
//
// The rule is added on the current worker thread and replicated to the
// others under the owner's SyncEventId.  The owner registers the event's
// serialisation once in InitPlugin (RegisterRefererEventSerialization),
// creates one AutoReferer per worker thread at bind, binds its Host rules
// to it with the default member and removes them at teardown; the learnt
// rules expire in the store.
//
//   referer_ = new (kLocalPool) AutoReferer(kQqEvent, 5, 30, qq_id_);
//   store->AddRule("Host", "*.example.com", InspectorCallback(referer_.get()), kPriorityDefault, ...);
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/key_functors.h"
#include "zorv/lyx/string.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"

namespace zorv {

struct FlowString;
class KeyValueRuleStore;

// The replicated event in memory: the client address (host order), the
// remaining depth, 4 bytes of alignment, then the pattern and its NUL.  On
// the wire 4 bytes shorter: the address as 16 network-order bytes, the
// depth big-endian, the pattern and NUL.
inline constexpr uint32_t kRefererEventHeader = 24;
inline constexpr uint32_t kRefererEventWireHeader = 20;

// Memory size n -> n - 4 and wire size n -> n + 4; 0 for a size that
// cannot hold a header and a NUL.
uint32_t RefererEventWireSize(uint32_t memory_size);
uint32_t RefererEventMemorySize(uint32_t wire_size);
// False, writing nothing, when the input is shorter than a header and a
// NUL, its text is not NUL-terminated, or the output does not fit it.
bool SerializeRefererEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeRefererEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
// The four functions above for the owner's event, from InitPlugin.
bool RegisterRefererEventSerialization(SyncEventId id);

// "http://" + host + "/*" when the Host value is a host name, an IPv4
// address or a bracketed IPv6 address, each optionally followed by ":" and
// a port; empty otherwise.  Anything else (a '*', blanks, a path) would
// make the learnt rule match more than the page.
lyx::string MakeRefererPattern(const char* host, uint64_t length);
lyx::string MakeRefererPattern(const FlowString& host);
// Whether a text is a pattern MakeRefererPattern can give.
bool IsRefererPattern(const char* pattern, uint64_t length);

class AutoReferer : public Inspector {
 public:
  // Learnt rules one AutoReferer holds at most; beyond them the (client,
  // page) pair used least recently gives way: its rule leaves the store
  // and the eviction is counted (docs/bounded-tables.md).
  static constexpr uint64_t kMaxLearnt = 1024;

  // Registers this object as the handler of `event` on the calling thread;
  // when that fails it logs "Unable to register sync event" and works
  // without replication.  Event None or depth 0: it only pushes.
  AutoReferer(SyncEventId event, uint32_t depth, uint32_t expiry, int32_t protocol_id);
  // Gives the handler slot back when it still names this object.
  ~AutoReferer() override;

  // A hit of one of the owner's rules: learns for the client that opened
  // the connection with the configured depth.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // One request handed over by a rule of the owner or a learnt rule: 0x40
  // when the connection's client is not `client`; otherwise learns (when
  // the parent is a web parser, the event is not None, `depth` is not 0 and
  // the request has a usable Host), pushes the protocol made current and
  // answers 0x80.
  uint32_t OnRequest(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const Tuple& tuple, const IpAddr& client,
                     uint32_t depth);
  // Adds (or renews) the Referer rule of `pattern` for `client` with the
  // remaining `depth`; false when the store is absent, the pattern is not
  // one MakeRefererPattern gives or memory runs out.
  // `added`: the rule is new on this thread.
  bool AddRefererRule(const lyx::string& pattern, const IpAddr& client, uint32_t depth, bool* added = nullptr);
  // The handler of the event on every worker thread: adds the payload's
  // rule; short payloads and texts without their NUL change nothing.
  void OnSyncEvent(const void* payload, uint32_t size);

  uint32_t depth() const { return depth_; }
  uint32_t expiry() const { return expiry_; }
  int32_t protocol_id() const { return protocol_id_; }
  SyncEventId event() const { return event_; }
  // The learnt rules whose callbacks are still in the store.
  uint64_t LearntCount() const { return learnt_.size(); }
  // Pairs that gave way to new ones.
  uint64_t Evictions() const { return evictions_; }

 private:
  class AutoRefererChild;
  friend class AutoRefererChild;

  struct LearntKey {
    IpAddr client;
    lyx::string pattern;
    bool operator<(const LearntKey& o) const { return client < o.client || (client == o.client && pattern < o.pattern); }
  };
  struct LearntKeyHash {
    uint32_t operator()(const LearntKey& k) const {
      return lyx::hash<IpAddr>()(k.client) * 31 + lyx::string_hash()(k.pattern);
    }
  };
  struct LearntKeyEqual {
    bool operator()(const LearntKey& a, const LearntKey& b) const {
      return a.client == b.client && lyx::string_equal()(a.pattern, b.pattern);
    }
  };

  // Posts the rule: every request that learns posts, and the other
  // threads add or renew it from there.
  void Replicate(const lyx::string& pattern, const IpAddr& client, uint32_t depth);
  void Forget(const LearntKey& key, const AutoRefererChild* child);
  // A hit of the pair's rule by its own client: the pair becomes the most
  // recently used.
  void NoteUse(const LearntKey& key);
  // The least recently used pair leaves the table and its rule the store.
  void EvictOldest(KeyValueRuleStore& store);

  uint32_t depth_;
  uint32_t expiry_;
  int32_t protocol_id_;
  SyncEventId event_;
  bool handler_registered_ = false;
  uint64_t learnt_count_ = 0;
  uint64_t evictions_ = 0;
  // Live children in least-recently-used order (a look-up moves a pair to
  // the back); the children are not counted.
  lyx::hash_map<LearntKey, AutoRefererChild*, LearntKeyHash, LearntKeyEqual> learnt_;
};

}  // namespace zorv
