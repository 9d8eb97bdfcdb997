// The IP and port rule store.
#include "zorv/ip_port_rule_store.h"

#include "zorv/future_flow.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine_internal.h"
#include "rule_store_internal.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

struct IpPortRule : StoredRule {
  IpPortSpec spec;
  uint64_t seq = 0;  // order of addition
};

bool SingleValuedPort(const IpPortSpec& s) { return s.low_port == s.high_port && s.low_port != 0; }
uint32_t PortKey(uint8_t proto, uint16_t port) { return uint32_t{proto} << 16 | port; }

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

void PutBig(uint8_t* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}
uint64_t GetBig(const uint8_t* in, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | in[i];
  return v;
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

// Rules for one port are found by their port; rules for every address
// and port of a protocol (a plug-in that looks at each of its connections)
// take every connection of it and are kept apart, already in the order in
// which they join a chain; the others (port ranges, any port of an
// address) are found by a walk.  A connection's set-up thus tests the
// rules of its two ports and the few other broad ones, and merges them
// with its protocol's catch-all rules, instead of testing and sorting
// every rule of every plug-in.  Each list keeps the order of addition.
// Should the index ever fail to take a rule (no memory), set-ups walk every
// rule instead.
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
  // A protocol's catch-all rules in joining order.
  struct CatchAllOrder {
    uint8_t proto;
    std::vector<Joining> joining;
  };

  std::unordered_map<uint32_t, std::vector<IpPortRule*>> by_port;  // PortKey -> single-port rules
  std::vector<IpPortRule*> catch_all;  // every address and port
  std::vector<IpPortRule*> broad;      // the other rules of several ports
  std::vector<CatchAllOrder> catch_all_order;  // made again when stale
  bool catch_all_stale = true;
  bool index_whole = true;
  uint64_t next_seq = 0;
  // The matches of the set-up under way and their keys; kept between
  // set-ups so that a set-up allocates nothing for them.
  std::vector<IpPortRule*> matched;
  std::vector<Joining> joining;

  static bool CatchAll(const IpPortSpec& s) {
    return s.first.IsUnspecified() && s.last.IsUnspecified() && s.low_port == 0 && s.high_port == 0;
  }
  static bool Specific(const IpPortSpec& s) {
    return !(s.first.IsUnspecified() && s.last.IsUnspecified()) && !(s.low_port == 0 && s.high_port == 0);
  }
  static Joining KeyOf(IpPortRule* r) {
    const uint64_t rank = (static_cast<uint64_t>(static_cast<uint32_t>(r->priority) ^ 0x80000000u) << 1) |
                          (Specific(r->spec) ? 0 : 1);
    return {rank, r->seq, r};
  }

  // The rules among which one of `spec` would be: its port's, the
  // catch-all or the other broad ones, or every rule when the index is not
  // whole; null when none can be.
  const std::vector<IpPortRule*>* CandidatesFor(const IpPortSpec& spec) const {
    if (!index_whole) return &rules;
    if (CatchAll(spec)) return &catch_all;
    if (!SingleValuedPort(spec)) return &broad;
    auto bucket = by_port.find(PortKey(spec.proto, spec.low_port));
    return bucket == by_port.end() ? nullptr : &bucket->second;
  }
  IpPortRule* Find(const IpPortSpec& spec, const InspectorCallback& cb) const {
    if (const std::vector<IpPortRule*>* candidates = CandidatesFor(spec)) {
      for (IpPortRule* r : *candidates)
        if (r && r->callback == cb && SameSpec(r->spec, spec)) return r;
    }
    return nullptr;
  }
  std::vector<IpPortRule*>& ListOf(const IpPortRule* r) {
    if (CatchAll(r->spec)) return catch_all;
    return SingleValuedPort(r->spec) ? by_port[PortKey(r->spec.proto, r->spec.low_port)] : broad;
  }
  void Added(IpPortRule* r) override {
    r->seq = next_seq++;
    if (!index_whole) return;
    try {
      ListOf(r).push_back(r);
    } catch (...) {
      index_whole = false;
    }
    if (CatchAll(r->spec)) catch_all_stale = true;
  }
  void Dropped(IpPortRule* r) override {
    if (!index_whole) return;
    if (SingleValuedPort(r->spec)) {
      auto bucket = by_port.find(PortKey(r->spec.proto, r->spec.low_port));
      if (bucket == by_port.end()) return;
      auto& list = bucket->second;
      list.erase(std::remove(list.begin(), list.end(), r), list.end());
      if (list.empty()) by_port.erase(bucket);
      return;
    }
    const bool every_connection = CatchAll(r->spec);
    std::vector<IpPortRule*>& list = every_connection ? catch_all : broad;
    list.erase(std::remove(list.begin(), list.end(), r), list.end());
    if (every_connection) catch_all_stale = true;
  }
  // The catch-all rules of `proto` in joining order, or null when it has
  // none.  Throws when the order cannot be made (no memory).
  const std::vector<Joining>* CatchAllOrderOf(uint8_t proto) {
    if (catch_all_stale) {
      catch_all_order.clear();
      for (IpPortRule* r : catch_all) {
        auto it = std::find_if(catch_all_order.begin(), catch_all_order.end(),
                               [&](const CatchAllOrder& o) { return o.proto == r->spec.proto; });
        if (it == catch_all_order.end()) it = catch_all_order.insert(catch_all_order.end(), {r->spec.proto, {}});
        it->joining.push_back(KeyOf(r));
      }
      for (CatchAllOrder& o : catch_all_order) std::sort(o.joining.begin(), o.joining.end());
      catch_all_stale = false;
    }
    for (const CatchAllOrder& o : catch_all_order)
      if (o.proto == proto) return &o.joining;
    return nullptr;
  }
  // Fills `matched` with the rules whose addresses and ports take the
  // connection, in the order in which they join its chain.  Throws when
  // memory runs out.
  void Match(const IpAddr& addr0, const IpAddr& addr1, uint16_t port0, uint16_t port1, uint8_t proto) {
    matched.clear();
    joining.clear();
    auto consider = [&](IpPortRule* r) {
      const IpPortSpec& s = r->spec;
      if (s.proto == proto &&
          ((AddressIn(s, addr0) && PortIn(s, port0)) || (AddressIn(s, addr1) && PortIn(s, port1))))
        joining.push_back(KeyOf(r));
    };
    const std::vector<Joining>* every = nullptr;
    if (index_whole) {
      for (IpPortRule* r : broad) consider(r);
      auto add_bucket = [&](uint16_t port) {
        auto bucket = by_port.find(PortKey(proto, port));
        if (bucket == by_port.end()) return;
        for (IpPortRule* r : bucket->second) consider(r);
      };
      if (port0 != 0) add_bucket(port0);
      if (port1 != 0 && port1 != port0) add_bucket(port1);
      every = CatchAllOrderOf(proto);
    } else {
      for (IpPortRule* r : rules)
        if (r) consider(r);
    }
    std::sort(joining.begin(), joining.end());
    if (!every) {
      for (const Joining& j : joining) matched.push_back(j.rule);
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

uint64_t IpPortRuleStore::Purge() { return impl_ ? impl_->Purge(own_clock_sec()) : 0; }

uint64_t IpPortRuleStore::DeadlineOf(const IpPortSpec& spec, const InspectorCallback& callback) const {
  IpPortRule* r = impl_ ? impl_->Find(spec, callback) : nullptr;
  return r ? impl_->expiry.DeadlineOf(r) : 0;
}

bool IpPortRuleStore::AddRule(uint8_t& proto, InspectorCallback callback, uint16_t& low_port, uint16_t& high_port,
                              IpAddr& first, IpAddr& last, SyncEventId sync_event, uint32_t expiry, ExpiryType type,
                              Priority priority) {
  if (!impl_ || callback.empty() || low_port > high_port || last < first) return false;
  Purge();
  const IpPortSpec spec(proto, low_port, high_port, first, last);
  IpPortRule* rule = impl_->Find(spec, callback);
  const bool fresh = rule == nullptr;
  if (fresh) {
    rule = new (std::nothrow) IpPortRule();
    if (!rule) return false;
    rule->spec = spec;
    rule->callback = callback;
  }
  // A catch-all rule's priority may change with its new arguments.
  if (Impl::CatchAll(spec)) impl_->catch_all_stale = true;
  return impl_->Settle(rule, fresh, static_cast<uint32_t>(sync_event), expiry, type, priority);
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
  try {
    impl_->Match(addr0, addr1, port0, port1, proto);
  } catch (...) {
    return;
  }
  LinkMatched(matched, chain);
  // Uses of learnt rules: renew type 1, end type 2, here and on the others.
  impl_->UseAll(matched, [this](const IpPortRule& r) {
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
  IpPortRule* rule = nullptr;
  if (const std::vector<IpPortRule*>* candidates = impl_->CandidatesFor(spec)) {
    for (IpPortRule* r : *candidates) {
      if (r && r->sync_event == tag && SameSpec(r->spec, spec) && impl_->expiry.IsScheduled(r)) {
        rule = r;
        break;
      }
    }
  }
  impl_->OnEvent(rule);
}

void IpPortRuleStore::HandleSyncEvent(void* store, const void* payload, uint32_t size) {
  if (store) static_cast<IpPortRuleStore*>(store)->OnSyncEvent(payload, size);
}

}  // namespace zorv
