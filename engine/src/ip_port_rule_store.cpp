// The IP and port rule store.
#include "zorv/ip_port_rule_store.h"

#include "zorv/future_flow.h"
#include "zorv/memtag_guard.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "chain_template.h"
#include "engine_internal.h"
#include "named_rule_index.h"
#include "rule_pool.h"
#include "rule_store_internal.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

struct IpPortRule : StoredRule {
  IpPortSpec spec;
  const FirstDataTest* first_test = nullptr;  // asked before the callback, when set
  uint64_t seq = 0;                    // order of addition
  IpPortRule* next_named = nullptr;  // the next rule of the same index key
};

// What a rule names, which decides where the index keeps it.
enum RuleKind : uint8_t {
  kEndpoint,    // one address, one port
  kAddress,     // one address, any port
  kPort,        // any address, one port
  kEverything,  // any address, any port
  kOther,       // a range of ports or of addresses
};

RuleKind KindOf(const IpPortSpec& s) {
  const bool any_address = s.first.IsUnspecified() && s.last.IsUnspecified();
  const bool any_port = s.low_port == 0 && s.high_port == 0;
  const bool one_address = !any_address && s.first == s.last;
  const bool one_port = s.low_port == s.high_port && s.low_port != 0;
  if (any_address) return any_port ? kEverything : one_port ? kPort : kOther;
  if (one_address) return any_port ? kAddress : one_port ? kEndpoint : kOther;
  return kOther;
}

// The index key of a rule of one endpoint, address or port.
NamedKey KeyOfSpec(const IpPortSpec& s) {
  NamedKey n;
  n.kind = KindOf(s);
  n.proto = s.proto;
  if (n.kind == kEndpoint || n.kind == kAddress) n.addr = s.first;
  if (n.kind == kEndpoint || n.kind == kPort) n.port = s.low_port;
  return n;
}
NamedKey NamedBy(const IpPortRule& r) { return KeyOfSpec(r.spec); }

bool SameSpec(const IpPortSpec& a, const IpPortSpec& b) {
  return a.first == b.first && a.last == b.last && a.low_port == b.low_port && a.high_port == b.high_port &&
         a.proto == b.proto;
}

bool AddressIn(const IpPortSpec& s, const IpAddr& a) {
  if (s.first.IsUnspecified() && s.last.IsUnspecified()) return true;
  return s.first <= a && a <= s.last;
}

bool PortIn(const IpPortSpec& s, uint16_t p) {
  if (s.low_port == 0 && s.high_port == 0) return true;
  return s.low_port <= p && p <= s.high_port;
}

// Whether rules keep their first-data tests: MURB_FIRST_DATA_TESTS=0 in the
// environment leaves them out, so that a developer can compare the reports
// of a capture with and without them (docs/first-data-tests.md).  Read
// once, when the first rule is added.
bool FirstDataTestsOn() {
  static const bool on = [] {
    const char* v = std::getenv("MURB_FIRST_DATA_TESTS");
    return !(v && std::strcmp(v, "0") == 0);
  }();
  return on;
}

void PutBig(uint8_t* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}
uint64_t GetBig(const uint8_t* in, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | in[i];
  return v;
}

// Links the matched rules into an empty chain, each callback once, with
// the template part attached: the nodes in their places among the
// template's entries (`at`), and a callback that the template holds too
// where it comes first.  False, the chain empty again, when memory runs
// out.
bool LinkOnTemplate(const std::vector<IpPortRule*>& matched, const std::vector<uint32_t>& at,
                    ChainTemplate& shared, InspectorChain& chain) {
  ChainTemplateUse* use = shared.NewUse();
  if (!use) return false;
  chain.AttachTemplate(use);
  try {
    CallbackSet in_chain(matched.size());
    for (size_t i = 0; i < matched.size(); ++i) {
      const IpPortRule& r = *matched[i];
      if (!in_chain.Insert(r.callback)) continue;
      const uint32_t k = shared.Find(r.callback);
      if (k != ChainTemplate::kNone) {
        if (at[i] > k) continue;  // the template's entry runs first
        if (BitOf(use->Live(), k)) {
          ClearBitOf(use->Live(), k);
          --use->live;
        }
      }
      PrioritizedCallback e = EntryOf(r);
      e.template_at = at[i];
      if (!chain.ListPart().push_back(e)) {
        chain.clear();
        return false;
      }
    }
  } catch (...) {
    chain.clear();
    return false;
  }
  if (use->live == 0) chain.DropTemplate();
  return true;
}

}  // namespace

uint32_t IpPortRuleEventWireSize(uint32_t) { return kIpPortRuleEventWireSize; }
uint32_t IpPortRuleEventHostSize(uint32_t) { return kIpPortRuleEventHostSize; }

void MakeIpPortRuleEvent(uint32_t tag, const IpPortSpec& spec, uint8_t out[kIpPortRuleEventHostSize]) {
  // Field by field, so that the padding of the IpPortSpec is zero.
  std::memset(out, 0, kIpPortRuleEventHostSize);
  std::memcpy(out, &tag, 4);
  uint8_t* s = out + 4;
  std::memcpy(s + offsetof(IpPortSpec, first), &spec.first, sizeof spec.first);
  std::memcpy(s + offsetof(IpPortSpec, last), &spec.last, sizeof spec.last);
  std::memcpy(s + offsetof(IpPortSpec, low_port), &spec.low_port, 2);
  std::memcpy(s + offsetof(IpPortSpec, high_port), &spec.high_port, 2);
  s[offsetof(IpPortSpec, proto)] = spec.proto;
}

bool SerializeIpPortRuleEvent(const void* host, uint32_t host_size, void* wire, uint32_t wire_size) {
  if (!host || !wire || host_size != kIpPortRuleEventHostSize || wire_size != kIpPortRuleEventWireSize) return false;
  const auto* in = static_cast<const uint8_t*>(host);
  auto* out = static_cast<uint8_t*>(wire);
  uint32_t tag;
  IpPortSpec spec;
  std::memcpy(&tag, in, 4);
  std::memcpy(&spec, in + 4, sizeof spec);
  PutBig(out, tag, 4);
  spec.first.ToBytes(out + 4);
  spec.last.ToBytes(out + 20);
  PutBig(out + 36, spec.low_port, 2);
  PutBig(out + 38, spec.high_port, 2);
  out[40] = spec.proto;
  return true;
}

bool DeserializeIpPortRuleEvent(const void* wire, uint32_t wire_size, void* host, uint32_t host_size) {
  if (!wire || !host || wire_size != kIpPortRuleEventWireSize || host_size != kIpPortRuleEventHostSize) return false;
  const auto* in = static_cast<const uint8_t*>(wire);
  IpPortSpec spec;
  spec.first = IpAddr::FromIpv6(in + 4);
  spec.last = IpAddr::FromIpv6(in + 20);
  spec.low_port = static_cast<uint16_t>(GetBig(in + 36, 2));
  spec.high_port = static_cast<uint16_t>(GetBig(in + 38, 2));
  spec.proto = in[40];
  MakeIpPortRuleEvent(static_cast<uint32_t>(GetBig(in, 4)), spec, static_cast<uint8_t*>(host));
  return true;
}

// Rules are indexed by what they name.  A rule of one address and one port
// (a learnt endpoint), of one address and any port (a learnt server), or of
// one port and any address (a plug-in's well-known port) is found by a hash
// look-up of that address and port, so that adding, renewing, removing and
// matching such a rule costs the same with a hundred rules as with a
// quarter of a million.  Rules for every address and port of a protocol (a
// plug-in that looks at each of its connections) take every connection of
// it and are kept apart, already in the order in which they join a chain;
// the few others (port ranges, address ranges) are walked.  Should the
// index ever fail to take a rule (no memory), set-ups walk every rule
// instead.
struct IpPortRuleStore::Impl : RuleTable<IpPortRule> {
  // A rule's place in a chain: by ascending priority; at equal priority a
  // rule that names both an address and a port (a learnt endpoint) is more
  // specific than the others and goes first; then the order of addition.
  struct Joining {
    uint64_t rank;
    uint64_t seq;
    IpPortRule* rule;
    bool operator<(const Joining& o) const { return rank != o.rank ? rank < o.rank : seq < o.seq; }
  };
  // A protocol's catch-all rules in joining order, and the template of
  // chains made of them (null when a rule of them is learnt, whose uses
  // count, or when memory ran out): the set-up of an empty chain links
  // only the other rules and attaches the template.
  struct CatchAllOrder {
    uint8_t proto;
    std::vector<Joining> joining;
    ChainTemplate* chain_template = nullptr;  // a reference held
  };
  // The indexed rules, and how many keys of each kind there are (a set-up
  // skips the kinds no rule has).
  NamedRuleIndex<IpPortRule, &NamedBy> named;
  size_t named_rules[kEverything] = {};
  StoreVector<IpPortRule*> catch_all;  // every address and port
  StoreVector<IpPortRule*> broad;      // ranges of ports or addresses
  std::vector<CatchAllOrder> catch_all_order;  // made again when stale
  bool catch_all_stale = true;
  bool index_whole = true;
  uint64_t next_seq = 0;
  // The matches of the set-up under way and their keys; kept between
  // set-ups so that a set-up allocates nothing for them.
  std::vector<IpPortRule*> matched;
  std::vector<Joining> joining;
  // With a template: how many template entries run before each match.
  std::vector<uint32_t> template_at;
  ChainTemplate* matched_template = nullptr;
  // The rules' blocks, one pool per memory tag they were added under (the
  // modules adding rules to this store), so that --stats counts each
  // module's rules under its own sub-tag.
  StoreVector<RulePool*> pools;
  size_t last_pool = 0;

  ~Impl() override {
    DropTemplates();
    // The rules end here, while their pools are still there; the table's
    // own end then finds the list empty.
    for (IpPortRule* r : rules) {
      if (!r) continue;
      expiry.Unschedule(r);
      Release(r);
    }
    rules.clear();
    for (RulePool* p : pools) delete p;
  }
  // A new rule in the pool of the memory tag of the moment; null when
  // memory runs out.
  IpPortRule* NewRule() {
    // Rules come in runs of one module (an event's servers): the pool of
    // the last rule is tried first.
    const uint32_t tag = MemTag::GetTag();
    size_t at = last_pool < pools.size() && pools[last_pool]->tag() == tag ? last_pool : 0;
    while (at < pools.size() && pools[at]->tag() != tag) ++at;
    if (at == pools.size()) {
      auto* pool = new (std::nothrow) RulePool(sizeof(IpPortRule), tag);
      if (!pool) return nullptr;
      try {
        pools.push_back(pool);
      } catch (...) {
        delete pool;
        return nullptr;
      }
    }
    last_pool = at;
    void* block = pools[at]->Take();
    if (!block) return nullptr;
    auto* rule = ::new (block) IpPortRule();
    rule->pool = static_cast<uint32_t>(at);
    return rule;
  }
  void Release(IpPortRule* r) override {
    RulePool* pool = pools[r->pool];
    r->~IpPortRule();
    pool->Give(r);
  }

  static bool CatchAll(const IpPortSpec& s) { return KindOf(s) == kEverything; }
  static bool Specific(const IpPortSpec& s) {
    return !(s.first.IsUnspecified() && s.last.IsUnspecified()) && !(s.low_port == 0 && s.high_port == 0);
  }
  static Joining KeyOf(IpPortRule* r) {
    const uint64_t rank = (static_cast<uint64_t>(static_cast<uint32_t>(r->priority) ^ 0x80000000u) << 1) |
                          (Specific(r->spec) ? 0 : 1);
    return {rank, r->seq, r};
  }
  static bool Indexed(uint8_t kind) { return kind == kEndpoint || kind == kAddress || kind == kPort; }

  // Calls `visit` with every rule that could have this spec (every rule
  // when the index is not whole) until it returns true.
  template <typename Visit>
  void ForEachCandidate(const IpPortSpec& spec, Visit visit) const {
    auto walk = [&](const StoreVector<IpPortRule*>& list) {
      for (IpPortRule* r : list)
        if (r && visit(r)) return;
    };
    if (!index_whole) return walk(rules);
    const uint8_t kind = KindOf(spec);
    if (kind == kEverything) return walk(catch_all);
    if (kind == kOther) return walk(broad);
    for (IpPortRule* r = named.Find(KeyOfSpec(spec)); r; r = r->next_named)
      if (visit(r)) return;
  }
  IpPortRule* Find(const IpPortSpec& spec, const InspectorCallback& cb) const {
    IpPortRule* found = nullptr;
    ForEachCandidate(spec, [&](IpPortRule* r) {
      if (r->callback == cb && SameSpec(r->spec, spec)) found = r;
      return found != nullptr;
    });
    return found;
  }
  // The armed rule of this spec added with the tag `tag` (the first added
  // of several).
  IpPortRule* FindTagged(const IpPortSpec& spec, uint32_t tag) const {
    IpPortRule* found = nullptr;
    ForEachCandidate(spec, [&](IpPortRule* r) {
      if (r->sync_event == tag && SameSpec(r->spec, spec) && expiry.IsScheduled(r) &&
          (!found || r->seq < found->seq))
        found = r;
      return false;
    });
    return found;
  }
  void Added(IpPortRule* r) override {
    r->seq = next_seq++;
    if (!index_whole) return;
    const uint8_t kind = KindOf(r->spec);
    try {
      if (Indexed(kind)) {
        named.Insert(r);
        ++named_rules[kind];
      } else {
        (kind == kEverything ? catch_all : broad).push_back(r);
      }
    } catch (...) {
      index_whole = false;
    }
    if (kind == kEverything) catch_all_stale = true;
  }
  void Dropped(IpPortRule* r) override {
    if (!index_whole) return;
    const uint8_t kind = KindOf(r->spec);
    if (Indexed(kind)) {
      named.Remove(r);
      --named_rules[kind];
      return;
    }
    StoreVector<IpPortRule*>& list = kind == kEverything ? catch_all : broad;
    list.erase(std::remove(list.begin(), list.end(), r), list.end());
    if (kind == kEverything) catch_all_stale = true;
  }
  void DropTemplates() {
    for (CatchAllOrder& o : catch_all_order)
      if (o.chain_template) o.chain_template->Release();
    catch_all_order.clear();
  }
  // Whether a set-up uses a catch-all rule (renews or ends it).
  bool Learnt(const IpPortRule* r) const { return r->type != 0 && expiry.IsScheduled(r); }
  void MakeTemplate(CatchAllOrder& o) {
    std::vector<PrioritizedCallback> entries;
    entries.reserve(o.joining.size());
    for (const Joining& j : o.joining) {
      if (Learnt(j.rule)) return;
      entries.push_back(EntryOf(*j.rule));
    }
    o.chain_template = ChainTemplate::Make(entries);
    if (o.chain_template) o.chain_template->AddRef();
  }
  // The catch-all rules of `proto` in joining order, or null when it has
  // none.  Throws when the order cannot be made (no memory).
  const CatchAllOrder* CatchAllOrderOf(uint8_t proto) {
    if (catch_all_stale) {
      DropTemplates();
      for (IpPortRule* r : catch_all) {
        auto it = std::find_if(catch_all_order.begin(), catch_all_order.end(),
                               [&](const CatchAllOrder& o) { return o.proto == r->spec.proto; });
        if (it == catch_all_order.end()) it = catch_all_order.insert(catch_all_order.end(), {r->spec.proto, {}});
        it->joining.push_back(KeyOf(r));
      }
      for (CatchAllOrder& o : catch_all_order) {
        std::sort(o.joining.begin(), o.joining.end());
        MakeTemplate(o);
      }
      catch_all_stale = false;
    }
    for (const CatchAllOrder& o : catch_all_order)
      if (o.proto == proto) return &o;
    return nullptr;
  }
  // Adds the rules that name this key to the joining keys.
  void TakeNamed(uint8_t kind, const IpAddr& addr, uint16_t port, uint8_t proto) {
    if (named_rules[kind] == 0) return;
    NamedKey n;
    n.addr = addr;
    n.port = port;
    n.proto = proto;
    n.kind = kind;
    for (IpPortRule* r = named.Find(n); r; r = r->next_named) joining.push_back(KeyOf(r));
  }
  // Fills `matched` with the rules whose addresses and ports take the
  // connection, in the order in which they join its chain.  With
  // `with_template`, when the protocol's catch-all rules have a template,
  // `matched` holds only the other rules, `template_at` their places among
  // the template's entries and `matched_template` the template.  Throws
  // when memory runs out.
  void Match(const IpAddr& addr0, const IpAddr& addr1, uint16_t port0, uint16_t port1, uint8_t proto,
             bool with_template) {
    matched.clear();
    joining.clear();
    template_at.clear();
    matched_template = nullptr;
    auto consider = [&](IpPortRule* r) {
      const IpPortSpec& s = r->spec;
      if (s.proto == proto &&
          ((AddressIn(s, addr0) && PortIn(s, port0)) || (AddressIn(s, addr1) && PortIn(s, port1))))
        joining.push_back(KeyOf(r));
    };
    const std::vector<Joining>* every = nullptr;
    if (index_whole) {
      for (IpPortRule* r : broad) consider(r);
      // Each indexed rule lies under one key; an endpoint, address or port
      // that both sides share is looked up once.  No indexed rule names the
      // unspecified address or port 0.
      if (!named.empty()) {
        const bool two_ports = port1 != port0;
        const bool two_addresses = addr1 != addr0;
        if (port0 != 0) TakeNamed(kPort, IpAddr(), port0, proto);
        if (port1 != 0 && two_ports) TakeNamed(kPort, IpAddr(), port1, proto);
        if (!addr0.IsUnspecified()) {
          TakeNamed(kAddress, addr0, 0, proto);
          if (port0 != 0) TakeNamed(kEndpoint, addr0, port0, proto);
        }
        if (!addr1.IsUnspecified()) {
          if (two_addresses) TakeNamed(kAddress, addr1, 0, proto);
          if (port1 != 0 && (two_addresses || two_ports)) TakeNamed(kEndpoint, addr1, port1, proto);
        }
      }
      if (const CatchAllOrder* order = CatchAllOrderOf(proto)) {
        every = &order->joining;
        if (with_template) matched_template = order->chain_template;
      }
    } else {
      for (IpPortRule* r : rules)
        if (r) consider(r);
    }
    std::sort(joining.begin(), joining.end());
    if (!every) {
      for (const Joining& j : joining) matched.push_back(j.rule);
      return;
    }
    if (matched_template) {
      matched.reserve(joining.size());
      template_at.reserve(joining.size());
      auto b = every->begin();
      for (const Joining& j : joining) {
        while (b != every->end() && *b < j) ++b;
        matched.push_back(j.rule);
        template_at.push_back(static_cast<uint32_t>(b - every->begin()));
      }
      return;
    }
    matched.reserve(joining.size() + every->size());
    auto a = joining.begin();
    auto b = every->begin();
    while (a != joining.end() || b != every->end()) {
      if (b == every->end() || (a != joining.end() && *a < *b)) {
        matched.push_back((a++)->rule);
      } else {
        matched.push_back((b++)->rule);
      }
    }
  }
};

IpPortRuleStore::IpPortRuleStore(SyncEventId sync_event) : impl_(new (std::nothrow) Impl()), sync_event_(sync_event) {}

IpPortRuleStore::~IpPortRuleStore() { delete impl_; }

uint64_t IpPortRuleStore::RuleCount() const { return impl_ ? impl_->Count() : 0; }

uint64_t IpPortRuleStore::Purge() { return impl_ ? impl_->Purge(sweep_clock_sec()) : 0; }

uint64_t IpPortRuleStore::DeadlineOf(const IpPortSpec& spec, const InspectorCallback& callback) const {
  IpPortRule* r = impl_ ? impl_->Find(spec, callback) : nullptr;
  return r ? impl_->expiry.DeadlineOf(r) : 0;
}

bool IpPortRuleStore::AddRule(uint8_t& proto, InspectorCallback callback, uint16_t& low_port, uint16_t& high_port,
                              IpAddr& first, IpAddr& last, SyncEventId sync_event, uint32_t expiry, ExpiryType type,
                              Priority priority, const FirstDataTest* first_test) {
  if (!impl_ || callback.empty() || low_port > high_port || last < first) return false;
  Purge();
  MemTagGuard category = MemCategory(kMemRuleStore);
  const IpPortSpec spec(proto, low_port, high_port, first, last);
  IpPortRule* rule = impl_->Find(spec, callback);
  const bool fresh = rule == nullptr;
  if (fresh) {
    rule = impl_->NewRule();
    if (!rule) return false;
    rule->spec = spec;
    rule->callback = callback;
  }
  rule->first_test = FirstDataTestsOn() ? first_test : nullptr;
  // A catch-all rule's priority and test may change with its new arguments.
  if (Impl::CatchAll(spec)) impl_->catch_all_stale = true;
  return impl_->Settle(rule, fresh, static_cast<uint32_t>(sync_event), expiry, type, priority);
}

void IpPortRuleStore::PrefetchRule(uint8_t proto, uint16_t low_port, uint16_t high_port, const IpAddr& first,
                                   const IpAddr& last) const {
  if (!impl_ || !impl_->index_whole) return;
  const IpPortSpec spec(proto, low_port, high_port, first, last);
  if (Impl::Indexed(KindOf(spec))) impl_->named.Prefetch(KeyOfSpec(spec));
}

bool IpPortRuleStore::RemoveRule(uint8_t& proto, InspectorCallback& callback, uint16_t& low_port, uint16_t& high_port,
                                 IpAddr& first, IpAddr& last) {
  if (!impl_) return false;
  IpPortRule* rule = impl_->Find(IpPortSpec(proto, low_port, high_port, first, last), callback);
  if (!rule) return false;
  impl_->Drop(rule);
  return true;
}

void IpPortRuleStore::SetupInspection(IpAddr& addr0, IpAddr& addr1, uint16_t port0, uint16_t port1, uint8_t proto,
                                      InspectorChain& chain) {
  if (!impl_) return;
  if (future_flow_) FutureFlow::Claim(addr0, addr1, port0, port1, proto, chain);
  Purge();
  std::vector<IpPortRule*>& matched = impl_->matched;
  bool linked = false;
  try {
    impl_->Match(addr0, addr1, port0, port1, proto, chain.empty());
    if (impl_->matched_template) {
      linked = LinkOnTemplate(matched, impl_->template_at, *impl_->matched_template, chain);
      if (!linked) impl_->Match(addr0, addr1, port0, port1, proto, false);
    }
  } catch (...) {
    return;
  }
  if (!linked) LinkMatched(matched, chain);
  // Uses of learnt rules: renew type 1, end type 2, here and on the others.
  // Renewals are the store's memory, the posted events are not.
  const uint32_t outer_tag = MemTag::GetTag();
  MemTagGuard category = MemCategory(kMemRuleStore);
  impl_->UseAll(matched, [this, outer_tag](const IpPortRule& r) {
    MemTagGuard outer(MemTagGuard::kWholeTag, outer_tag);
    uint8_t event[kIpPortRuleEventHostSize];
    MakeIpPortRuleEvent(r.sync_event, r.spec, event);
    PostRuleStoreEvent(sync_event_, event, sizeof event);
  });
}

void IpPortRuleStore::OnSyncEvent(const void* payload, uint32_t size) {
  if (!impl_ || !payload || size != kIpPortRuleEventHostSize) return;
  uint32_t tag;
  IpPortSpec spec;
  std::memcpy(&tag, payload, 4);
  std::memcpy(&spec, static_cast<const uint8_t*>(payload) + 4, sizeof spec);
  MemTagGuard category = MemCategory(kMemRuleStore);
  impl_->OnEvent(impl_->FindTagged(spec, tag));
}

void IpPortRuleStore::HandleSyncEvent(void* store, const void* payload, uint32_t size) {
  if (store) static_cast<IpPortRuleStore*>(store)->OnSyncEvent(payload, size);
}

}  // namespace zorv
