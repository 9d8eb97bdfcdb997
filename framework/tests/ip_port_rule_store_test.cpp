// The IP and port rule store: matching, order, removal, learnt rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "rule_store_fixture.h"
#include "test_workers.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/host_services.h"
#include "zorv/memtag_guard.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace {

// The replicated event of the store under test.
constexpr SyncEventId kStoreEvent{33};

using testing::Answering;
using testing::V4;

class IpPortStoreTest : public testing::CaptureClockTest {
 protected:
  bool Add(uint8_t proto, Inspector* i, uint16_t lo, uint16_t hi, IpAddr a = {}, IpAddr b = {},
           Priority prio = kPriorityDefault, uint32_t expiry = 0, ExpiryType type = kExpiryFixed,
           uint32_t sync = 0) {
    return store->AddRule(proto, InspectorCallback(i), lo, hi, a, b, SyncEventId{sync}, expiry, type, prio);
  }
  // The chain of a new connection, as (inspector, priority) pairs.
  std::vector<std::pair<Inspector*, int32_t>> Chain(IpAddr a0, IpAddr a1, uint16_t p0, uint16_t p1, uint8_t proto) {
    InspectorChain chain;
    store->SetupInspection(a0, a1, p0, p1, proto, chain);
    std::vector<std::pair<Inspector*, int32_t>> out;
    for (auto& e : chain) out.emplace_back(e.callback.object(), e.priority);
    return out;
  }
  std::vector<Inspector*> Matched(IpAddr a0, IpAddr a1, uint16_t p0, uint16_t p1, uint8_t proto) {
    std::vector<Inspector*> out;
    for (auto& [i, prio] : Chain(a0, a1, p0, p1, proto)) out.push_back(i);
    return out;
  }

  // The store's replicated event naming a use of the rule of `spec` and `tag`.
  void Used(uint32_t tag, const IpPortSpec& spec) {
    uint8_t event[kIpPortRuleEventHostSize];
    MakeIpPortRuleEvent(tag, spec, event);
    store->OnSyncEvent(event, sizeof event);
  }
  // The deadline of the rule of `spec` whose callback is `i`.
  uint64_t Deadline(const IpPortSpec& spec, Inspector* i) const { return store->DeadlineOf(spec, InspectorCallback(i)); }

  lyx::intrusive_ptr<IpPortRuleStore> store{new (kLocalPool) IpPortRuleStore(kStoreEvent)};
};

TEST_F(IpPortStoreTest, RuleMatchesWhenOneEndpointLiesInBothRanges) {
  Inspector* web = NewInspector();     // tcp 80-81, any address
  Inspector* net = NewInspector();     // tcp any port in 10.0.0.0/8
  Inspector* host = NewInspector();    // tcp 443 at 192.0.2.1 only
  Inspector* udp = NewInspector();     // udp 53
  ASSERT_TRUE(Add(6, web, 80, 81));
  ASSERT_TRUE(Add(6, net, 0, 0, V4(10, 0, 0, 0), V4(10, 255, 255, 255)));
  ASSERT_TRUE(Add(6, host, 443, 443, V4(192, 0, 2, 1), V4(192, 0, 2, 1)));
  ASSERT_TRUE(Add(17, udp, 53, 53));
  const IpAddr client = V4(172, 16, 0, 1), inside = V4(10, 1, 2, 3), server = V4(192, 0, 2, 1);
  struct Case {
    IpAddr a0, a1;
    uint16_t p0, p1;
    uint8_t proto;
    std::vector<Inspector*> want;
  } cases[] = {
      {client, server, 40000, 80, 6, {web}},
      {client, server, 81, 40000, 6, {web}},            // either endpoint
      {client, server, 40000, 82, 6, {}},
      {client, inside, 40000, 9999, 6, {net}},
      {inside, client, 80, 9999, 6, {web, net}},
      {client, server, 40000, 443, 6, {host}},
      {client, V4(192, 0, 2, 2), 40000, 443, 6, {}},
      {server, client, 40000, 443, 6, {}},              // address and port of different endpoints
      {client, server, 40000, 80, 17, {}},              // protocol must be equal
      {client, server, 53, 40000, 17, {udp}},
  };
  for (const Case& c : cases) EXPECT_EQ(Matched(c.a0, c.a1, c.p0, c.p1, c.proto), c.want);
}

TEST_F(IpPortStoreTest, ChainIsInAscendingPriorityWithEachCallbackOnce) {
  Inspector* a = NewInspector();
  Inspector* b = NewInspector();
  Inspector* c = NewInspector();
  ASSERT_TRUE(Add(6, a, 80, 80, {}, {}, kPrioritySites));
  ASSERT_TRUE(Add(6, b, 0, 0, {}, {}, kPriorityDefault));
  ASSERT_TRUE(Add(6, c, 80, 80, {}, {}, kPriorityCustom));
  ASSERT_TRUE(Add(6, b, 80, 80, {}, {}, kPriorityDefault));  // a port rule and an any-port rule, one callback
  using Entry = std::pair<Inspector*, int32_t>;
  EXPECT_EQ(Chain(V4(1, 1, 1, 1), V4(2, 2, 2, 2), 5000, 80, 6),
            (std::vector<Entry>{{c, 1}, {b, 30}, {a, 40}}));
  // At equal priority a learnt endpoint (address and port) goes before port
  // and address-range rules added earlier.
  Inspector* owner = NewInspector();
  Inspector* learnt = NewInspector();
  ASSERT_TRUE(Add(17, owner, 7001, 7001));
  ASSERT_TRUE(Add(17, b, 0, 0, V4(10, 0, 0, 0), V4(10, 255, 255, 255)));
  ASSERT_TRUE(Add(17, learnt, 7001, 7001, V4(10, 0, 0, 2), V4(10, 0, 0, 2), kPriorityDefault, 120, kExpirySingleUse));
  EXPECT_EQ(Chain(V4(10, 0, 0, 2), V4(10, 0, 0, 9), 7001, 5010, 17),
            (std::vector<Entry>{{learnt, 30}, {owner, 30}, {b, 30}}));
  // A callback already in the chain is not added again.
  InspectorChain chain;
  IpAddr x = V4(1, 1, 1, 1), y = V4(2, 2, 2, 2);
  store->SetupInspection(x, y, 5000, 80, 6, chain);
  store->SetupInspection(x, y, 5000, 80, 6, chain);
  EXPECT_EQ(chain.size(), 3u);
}

// The chain of any connection is what a walk over every rule in the order
// they were added gives (specific endpoints first at equal priority, then
// by priority, each callback once), whatever mix of port, range, any-port
// and address rules was added and removed before.
TEST_F(IpPortStoreTest, ChainIsTheSameAsAWalkOverEveryRule) {
  struct Mirror {
    Inspector* inspector;
    uint8_t proto;
    uint16_t lo, hi;
    IpAddr first, last;
    int32_t priority;
  };
  std::vector<Mirror> added;  // in the order of addition
  std::vector<Inspector*> pool;
  for (int i = 0; i < 12; ++i) pool.push_back(NewInspector());
  const Priority priorities[] = {kPriorityCustom, kPriorityDefault, kPrioritySites};
  uint32_t seed = 2024;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto port = [&] { return static_cast<uint16_t>(1 + next(6)); };
  auto address = [&] { return V4(10, 0, 0, static_cast<uint8_t>(next(4))); };
  auto expected = [&](IpAddr a0, IpAddr a1, uint16_t p0, uint16_t p1, uint8_t proto) {
    auto in = [](const Mirror& m, const IpAddr& a, uint16_t p) {
      bool any_address = m.first.IsUnspecified() && m.last.IsUnspecified();
      bool any_port = m.lo == 0 && m.hi == 0;
      return (any_address || (m.first <= a && a <= m.last)) && (any_port || (m.lo <= p && p <= m.hi));
    };
    std::vector<const Mirror*> matched;
    for (const Mirror& m : added)
      if (m.proto == proto && (in(m, a0, p0) || in(m, a1, p1))) matched.push_back(&m);
    std::stable_partition(matched.begin(), matched.end(), [](const Mirror* m) {
      return !(m->first.IsUnspecified() && m->last.IsUnspecified()) && !(m->lo == 0 && m->hi == 0);
    });
    std::stable_sort(matched.begin(), matched.end(),
                     [](const Mirror* x, const Mirror* y) { return x->priority < y->priority; });
    std::vector<std::pair<Inspector*, int32_t>> out;
    for (const Mirror* m : matched) {
      bool seen = false;
      for (auto& e : out) seen = seen || e.first == m->inspector;
      if (!seen) out.emplace_back(m->inspector, m->priority);
    }
    return out;
  };
  for (int round = 0; round < 600; ++round) {
    const uint32_t action = next(10);
    if (action < 6 || added.empty()) {
      Mirror m{pool[next(pool.size())], static_cast<uint8_t>(next(2) ? 6 : 17), 0, 0, {}, {},
               priorities[next(3)]};
      switch (next(5)) {
        case 0: m.lo = m.hi = port(); break;                  // one port
        case 1: m.lo = port(); m.hi = static_cast<uint16_t>(m.lo + next(3)); break;  // a range
        case 2: break;                                        // any port, any address
        case 3:                                               // an address range
          m.first = address();
          m.last = V4(10, 0, 0, static_cast<uint8_t>(m.first.V4() % 256 + next(3)));
          if (next(2)) m.lo = m.hi = port();
          break;
        default: m.first = m.last = address(); if (next(2)) m.lo = m.hi = port(); break;
      }
      ASSERT_TRUE(Add(m.proto, m.inspector, m.lo, m.hi, m.first, m.last, static_cast<Priority>(m.priority)));
      bool present = false;
      for (Mirror& old : added)
        if (old.inspector == m.inspector && old.proto == m.proto && old.lo == m.lo && old.hi == m.hi &&
            old.first == m.first && old.last == m.last) {
          old.priority = m.priority;  // the same rule again keeps its place
          present = true;
        }
      if (!present) added.push_back(m);
    } else {
      const size_t at = next(added.size());
      Mirror m = added[at];
      InspectorCallback cb(m.inspector);
      ASSERT_TRUE(store->RemoveRule(m.proto, cb, m.lo, m.hi, m.first, m.last));
      added.erase(added.begin() + static_cast<long>(at));
    }
    ASSERT_EQ(store->RuleCount(), added.size()) << "round " << round;
    for (int probe = 0; probe < 4; ++probe) {
      const IpAddr a0 = address(), a1 = address();
      const uint16_t p0 = port(), p1 = port();
      const uint8_t proto = next(2) ? 6 : 17;
      ASSERT_EQ(Chain(a0, a1, p0, p1, proto), expected(a0, a1, p0, p1, proto)) << "round " << round;
    }
  }
}

// A plug-in that ends removes its rules in the order it added them; the
// rest keep matching, in their order, at every step.
TEST_F(IpPortStoreTest, RulesRemovedOldestFirstLeaveTheRestInTheirOrder) {
  std::vector<Inspector*> pool;
  for (int i = 0; i < 40; ++i) pool.push_back(NewInspector());
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(Add(17, pool[i], static_cast<uint16_t>(1000 + i % 3), static_cast<uint16_t>(1000 + i % 3)));
  for (int i = 0; i < 40; ++i) {
    std::vector<Inspector*> left;
    for (int j = i; j < 40; ++j)
      if (j % 3 == 1) left.push_back(pool[j]);
    EXPECT_EQ(Matched(V4(10, 0, 0, 1), V4(10, 0, 0, 2), 40000, 1001, 17), left) << "after " << i << " removals";
    EXPECT_EQ(store->RuleCount(), static_cast<uint64_t>(40 - i));
    uint8_t udp = 17;
    uint16_t port = static_cast<uint16_t>(1000 + i % 3);
    IpAddr any{};
    InspectorCallback cb(pool[i]);
    ASSERT_TRUE(store->RemoveRule(udp, cb, port, port, any, any));
  }
  EXPECT_EQ(store->RuleCount(), 0u);
  ASSERT_TRUE(Add(17, pool[0], 1001, 1001));
  EXPECT_EQ(Matched(V4(10, 0, 0, 1), V4(10, 0, 0, 2), 40000, 1001, 17), std::vector<Inspector*>{pool[0]});
}

TEST_F(IpPortStoreTest, RemoveTakesExactlyTheRuleAddedWithTheSameSixValues) {
  Inspector* a = NewInspector();
  ASSERT_TRUE(AddPortRule(store.get(), 6, a, 1723));
  ASSERT_TRUE(AddPortRule(store.get(), 17, a, 1723));
  EXPECT_EQ(store->RuleCount(), 2u);
  EXPECT_EQ(Chain(V4(1, 1, 1, 1), V4(2, 2, 2, 2), 5000, 1723, 6), (std::vector<std::pair<Inspector*, int32_t>>{{a, 30}}));
  EXPECT_TRUE(Matched(V4(1, 1, 1, 1), V4(2, 2, 2, 2), 5000, 1724, 6).empty());
  EXPECT_FALSE(RemovePortRule(store.get(), 6, a, 1724));
  EXPECT_FALSE(RemovePortRule(store.get(), 6, InspectorCallback::Bind<&Answering::Inspect>(
                                                  static_cast<Answering*>(a)), 1723));  // another member
  EXPECT_TRUE(RemovePortRule(store.get(), 6, a, 1723));
  EXPECT_FALSE(RemovePortRule(store.get(), 6, a, 1723));
  EXPECT_EQ(store->RuleCount(), 1u);
  EXPECT_TRUE(Matched(V4(1, 1, 1, 1), V4(2, 2, 2, 2), 5000, 1723, 6).empty());
}

TEST_F(IpPortStoreTest, StoreHoldsItsOwnReferences) {
  lyx::intrusive_ptr<Answering> a(new (kLocalPool) Answering(0x40));
  ASSERT_TRUE(AddPortRule(store.get(), 6, a.get(), 80));
  EXPECT_EQ(a->RefCount(), 2);  // the wrapper's own reference is gone
  store.reset();
  EXPECT_EQ(a->RefCount(), 1);
}

// Asking for where a rule would lie, before or after it is there, for
// every kind of rule and for values no rule may have, neither adds,
// removes nor reorders anything.
TEST_F(IpPortStoreTest, PrefetchingARuleChangesNothing) {
  struct Spec {
    uint16_t lo, hi;
    IpAddr a, b;
  };
  const Spec specs[] = {{80, 80, {}, {}},
                        {0, 0, V4(10, 0, 0, 1), V4(10, 0, 0, 1)},
                        {5060, 5060, V4(10, 0, 0, 2), V4(10, 0, 0, 2)},
                        {0, 0, {}, {}},
                        {1000, 2000, V4(10, 0, 0, 0), V4(10, 0, 0, 255)},
                        {90, 80, V4(10, 0, 0, 9), V4(10, 0, 0, 1)}};
  for (const Spec& s : specs) store->PrefetchRule(6, s.lo, s.hi, s.a, s.b);
  EXPECT_EQ(store->RuleCount(), 0u);
  Inspector* a = NewInspector();
  Inspector* b = NewInspector();
  ASSERT_TRUE(Add(6, a, 80, 80));
  ASSERT_TRUE(Add(6, b, 0, 0, V4(10, 0, 0, 1), V4(10, 0, 0, 1), kPriorityDefault, 30, kExpiryRenewOnUse));
  for (const Spec& s : specs) store->PrefetchRule(6, s.lo, s.hi, s.a, s.b);
  EXPECT_EQ(store->RuleCount(), 2u);
  EXPECT_EQ(Matched(V4(192, 0, 2, 1), V4(10, 0, 0, 1), 40000, 80, 6), (std::vector<Inspector*>{a, b}));
}

// The rules of two modules in one store are counted under the rule
// stores' category with each module's own sub-tag, and their bytes go
// back once the rules are gone.
TEST_F(IpPortStoreTest, EachModulesRulesAreCountedUnderItsOwnTag) {
  auto bytes_of = [](uint32_t tag) {
    for (auto& [t, n] : HeapBytesByTag())
      if (t == tag) return n;
    return int64_t{0};
  };
  const uint32_t first = (kMemRuleStore << 16) | 0x0701u, second = (kMemRuleStore << 16) | 0x0702u;
  const int64_t first_before = bytes_of(first), second_before = bytes_of(second);
  Inspector* a = NewInspector();
  Inspector* b = NewInspector();
  for (uint32_t k = 0; k < 3000; ++k) {
    {
      MemTagGuard module(MemTagGuard::kSubTag, 0x0701u);
      ASSERT_TRUE(Add(6, a, 0, 0, IpAddr(0, 0x0b000000u + k), IpAddr(0, 0x0b000000u + k), kPriorityDefault, 60,
                      kExpiryRenewOnUse));
    }
    if (k % 3 == 0) {
      MemTagGuard module(MemTagGuard::kSubTag, 0x0702u);
      ASSERT_TRUE(Add(6, b, 4070, 4070, IpAddr(0, 0x0c000000u + k), IpAddr(0, 0x0c000000u + k)));
    }
  }
  const int64_t first_bytes = bytes_of(first) - first_before, second_bytes = bytes_of(second) - second_before;
  EXPECT_GT(first_bytes, 3000 * 100);
  EXPECT_GT(second_bytes, 1000 * 100);
  EXPECT_LT(second_bytes, first_bytes);
  for (uint32_t k = 0; k < 3000; ++k) {
    uint8_t proto = 6;
    uint16_t any = 0, port = 4070;
    IpAddr server(0, 0x0b000000u + k), peer(0, 0x0c000000u + k);
    InspectorCallback ca(a), cb(b);
    ASSERT_TRUE(store->RemoveRule(proto, ca, any, any, server, server));
    if (k % 3 == 0) {
      ASSERT_TRUE(store->RemoveRule(proto, cb, port, port, peer, peer));
    }
  }
  EXPECT_EQ(store->RuleCount(), 0u);
  // What is left is the index, which keeps its size.
  EXPECT_LT(bytes_of(first) - first_before, first_bytes / 2);
  EXPECT_LT(bytes_of(second) - second_before, second_bytes / 2);
}

TEST_F(IpPortStoreTest, RefusesEmptyRangesAndEmptyCallbacks) {
  Inspector* a = NewInspector();
  EXPECT_FALSE(Add(6, a, 81, 80));
  EXPECT_FALSE(Add(6, a, 0, 0, V4(10, 0, 0, 9), V4(10, 0, 0, 1)));
  EXPECT_FALSE(Add(6, nullptr, 80, 80));
  EXPECT_EQ(store->RuleCount(), 0u);
}

TEST_F(IpPortStoreTest, LearntRulesExpireOnTheCaptureClock) {
  Inspector* fixed = NewInspector();
  Inspector* renew = NewInspector();
  Inspector* once = NewInspector();
  const IpAddr srv = V4(198, 51, 100, 7), cli = V4(203, 0, 113, 9);
  ASSERT_TRUE(Add(17, fixed, 5000, 5000, srv, srv, kPriorityDefault, 10, kExpiryFixed));
  ASSERT_TRUE(Add(17, renew, 5000, 5000, srv, srv, kPriorityDefault, 10, kExpiryRenewOnUse));
  ASSERT_TRUE(Add(17, once, 5000, 5000, srv, srv, kPriorityDefault, 10, kExpirySingleUse));
  At(1008);
  EXPECT_EQ(Matched(cli, srv, 40000, 5000, 17), (std::vector<Inspector*>{fixed, renew, once}));
  // The single-use rule is gone; the renewed one now lives until 1018.
  EXPECT_EQ(Matched(cli, srv, 40001, 5000, 17), (std::vector<Inspector*>{fixed, renew}));
  At(1011);
  EXPECT_EQ(Matched(cli, srv, 40002, 5000, 17), (std::vector<Inspector*>{renew}));
  At(1022);
  EXPECT_TRUE(Matched(cli, srv, 40003, 5000, 17).empty());
  EXPECT_EQ(store->RuleCount(), 0u);
}

TEST_F(IpPortStoreTest, AddingAPresentRuleRearmsIt) {
  Inspector* a = NewInspector();
  const IpAddr srv = V4(198, 51, 100, 7);
  ASSERT_TRUE(Add(6, a, 21, 21, srv, srv, kPriorityDefault, 10, kExpiryFixed));
  At(1005);
  ASSERT_TRUE(Add(6, a, 21, 21, srv, srv, kPriorityDefault, 10, kExpiryFixed));
  EXPECT_EQ(store->RuleCount(), 1u);
  EXPECT_EQ(store->DeadlineOf(IpPortSpec(6, 21, 21, srv, srv), InspectorCallback(a)), 1015u);
  ASSERT_TRUE(Add(6, a, 21, 21, srv, srv));  // now a rule that stays
  EXPECT_EQ(store->DeadlineOf(IpPortSpec(6, 21, 21, srv, srv), InspectorCallback(a)), 0u);
  At(2000);
  store->Purge();
  EXPECT_EQ(store->RuleCount(), 1u);
}

TEST_F(IpPortStoreTest, EventNamingARuleRenewsOrEndsIt) {
  Inspector* a = NewInspector();
  Inspector* b = NewInspector();
  Inspector* c = NewInspector();
  const IpAddr srv = V4(198, 51, 100, 7);
  ASSERT_TRUE(Add(17, a, 7000, 7000, srv, srv, kPriorityDefault, 30, kExpiryRenewOnUse, 5));
  ASSERT_TRUE(Add(17, b, 7001, 7001, srv, srv, kPriorityDefault, 30, kExpirySingleUse, 5));
  ASSERT_TRUE(Add(17, c, 7002, 7002, srv, srv, kPriorityDefault, 0, kExpiryRenewOnUse, 5));
  uint8_t event[kIpPortRuleEventHostSize];
  At(1010);
  MakeIpPortRuleEvent(5, IpPortSpec(17, 7000, 7000, srv, srv), event);
  store->OnSyncEvent(event, sizeof event);
  EXPECT_EQ(store->DeadlineOf(IpPortSpec(17, 7000, 7000, srv, srv), InspectorCallback(a)), 1040u);
  MakeIpPortRuleEvent(6, IpPortSpec(17, 7001, 7001, srv, srv), event);  // another tag: not this rule
  store->OnSyncEvent(event, sizeof event);
  EXPECT_EQ(store->RuleCount(), 3u);
  MakeIpPortRuleEvent(5, IpPortSpec(17, 7001, 7001, srv, srv), event);
  store->OnSyncEvent(event, sizeof event);
  EXPECT_EQ(store->RuleCount(), 2u);
  MakeIpPortRuleEvent(5, IpPortSpec(17, 7002, 7002, srv, srv), event);  // never armed: unchanged
  store->OnSyncEvent(event, sizeof event);
  EXPECT_EQ(store->RuleCount(), 2u);
  store->OnSyncEvent(event, 43);  // short payloads are ignored
  At(1020);
  MakeIpPortRuleEvent(5, IpPortSpec(17, 7000, 7000, srv, srv), event);
  uint8_t longer[kIpPortRuleEventHostSize + 1] = {};
  std::memcpy(longer, event, sizeof event);
  store->OnSyncEvent(longer, sizeof longer);  // and longer ones: the rule is not renewed
  EXPECT_EQ(store->DeadlineOf(IpPortSpec(17, 7000, 7000, srv, srv), InspectorCallback(a)), 1040u);
  store->OnSyncEvent(nullptr, 44);
  EXPECT_EQ(store->RuleCount(), 2u);
}

// Rules over a port range, or of the same ports on another transport, are
// found by an event too, and only by the one that names their own spec.
TEST_F(IpPortStoreTest, EventNamingARuleOfAPortRangeRenewsItAlone) {
  Inspector* a = NewInspector();
  Inspector* b = NewInspector();
  const IpAddr srv = V4(198, 51, 100, 7);
  const IpPortSpec udp_range(17, 5000, 5100, srv, srv), tcp_range(6, 5000, 5100, srv, srv);
  ASSERT_TRUE(Add(17, a, 5000, 5100, srv, srv, kPriorityDefault, 30, kExpiryRenewOnUse, 5));
  ASSERT_TRUE(Add(6, b, 5000, 5100, srv, srv, kPriorityDefault, 30, kExpiryRenewOnUse, 5));
  At(1010);
  Used(5, udp_range);
  EXPECT_EQ(Deadline(udp_range, a), 1040u);
  EXPECT_EQ(Deadline(tcp_range, b), 1030u);
  At(1015);
  Used(5, IpPortSpec(17, 5000, 5000, srv, srv));  // one port of the range: another spec
  EXPECT_EQ(Deadline(udp_range, a), 1040u);
}

TEST(IpPortRuleEvent, WireFormIs41BytesWithBigEndianFields) {
  IpPortSpec spec(6, 0x1234, 0x5678, IpAddr(0, 0x0A000001), IpAddr(0x20010DB800000000ull, 0x0000000000000001ull));
  uint8_t host[kIpPortRuleEventHostSize];
  MakeIpPortRuleEvent(0x01020304, spec, host);
  EXPECT_EQ(IpPortRuleEventWireSize(44), 41u);
  EXPECT_EQ(IpPortRuleEventHostSize(41), 44u);
  uint8_t wire[41];
  ASSERT_TRUE(SerializeIpPortRuleEvent(host, sizeof host, wire, sizeof wire));
  const uint8_t tag[] = {1, 2, 3, 4};
  const uint8_t v4[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 1};
  const uint8_t v6_head[] = {0x20, 0x01, 0x0D, 0xB8};
  EXPECT_EQ(std::memcmp(wire, tag, 4), 0);
  EXPECT_EQ(std::memcmp(wire + 4, v4, 16), 0);
  EXPECT_EQ(std::memcmp(wire + 20, v6_head, 4), 0);
  EXPECT_EQ(wire[35], 1);
  EXPECT_EQ(wire[36], 0x12);
  EXPECT_EQ(wire[37], 0x34);
  EXPECT_EQ(wire[38], 0x56);
  EXPECT_EQ(wire[39], 0x78);
  EXPECT_EQ(wire[40], 6);
  uint8_t back[kIpPortRuleEventHostSize];
  ASSERT_TRUE(DeserializeIpPortRuleEvent(wire, sizeof wire, back, sizeof back));
  EXPECT_EQ(std::memcmp(back, host, sizeof host), 0);
  EXPECT_FALSE(SerializeIpPortRuleEvent(host, 43, wire, sizeof wire));
  EXPECT_FALSE(DeserializeIpPortRuleEvent(wire, 40, back, sizeof back));
  // Nor a record of any other size: only the two forms' own sizes are copied.
  uint8_t longer_host[kIpPortRuleEventHostSize + 4] = {};
  uint8_t longer_wire[kIpPortRuleEventWireSize + 4] = {};
  EXPECT_FALSE(SerializeIpPortRuleEvent(longer_host, sizeof longer_host, wire, sizeof wire));
  EXPECT_FALSE(SerializeIpPortRuleEvent(host, sizeof host, longer_wire, sizeof longer_wire));
  EXPECT_FALSE(DeserializeIpPortRuleEvent(longer_wire, sizeof longer_wire, back, sizeof back));
  EXPECT_FALSE(DeserializeIpPortRuleEvent(wire, sizeof wire, longer_host, sizeof longer_host));
}

TEST_F(IpPortStoreTest, LearntEndpointsMustBeSpecified) {
  Inspector* a = NewInspector();
  InspectorCallback cb(a);
  EXPECT_FALSE(AddLearntRule(store.get(), 6, cb, IpAddr(), 2000, SyncEventId::None, 60, kExpirySingleUse));
  EXPECT_FALSE(AddLearntRule(store.get(), 6, cb, V4(192, 0, 2, 1), 0, SyncEventId::None, 60, kExpirySingleUse));
  EXPECT_FALSE(AddLearntRule(nullptr, 6, cb, V4(192, 0, 2, 1), 2000, SyncEventId::None, 60, kExpirySingleUse));
  EXPECT_EQ(store->RuleCount(), 0u);
  EXPECT_TRUE(AddLearntRule(store.get(), 6, cb, V4(192, 0, 2, 1), 2000, SyncEventId::None, 60, kExpirySingleUse));
  EXPECT_EQ(Matched(V4(198, 51, 100, 1), V4(192, 0, 2, 1), 40000, 2000, 6), (std::vector<Inspector*>{a}));
  EXPECT_TRUE(Matched(V4(198, 51, 100, 1), V4(192, 0, 2, 2), 40000, 2000, 6).empty());
}

TEST(IpPortRuleReplication, AUseOnOneWorkerRenewsOrEndsTheRuleOnEveryWorker) {
  constexpr unsigned kWorkers = 3;
  constexpr SyncEventId kLearntBy{150};  // the event the learning plug-in posted
  struct Worker {
    lyx::intrusive_ptr<IpPortRuleStore> store;
    lyx::intrusive_ptr<Answering> once, renew;
  } w[kWorkers];
  const IpAddr srv = V4(198, 51, 100, 7), cli = V4(203, 0, 113, 9);
  testing::TestWorkers pool(kWorkers);
  pool.RunOnAll([&](unsigned i) {
    SetThreadClock(uint64_t{1000} * 1000000);
    w[i].store = new (kLocalPool) IpPortRuleStore(kStoreEvent);
    ASSERT_TRUE(RegisterSyncHandler(kStoreEvent, w[i].store.get()));
    w[i].once = new (kLocalPool) Answering(0x80);
    w[i].renew = new (kLocalPool) Answering(0x80);
    IpAddr a = srv, b = srv;
    uint8_t udp = 17;
    uint16_t p1 = 5000, p2 = 5001;
    ASSERT_TRUE(w[i].store->AddRule(udp, InspectorCallback(w[i].once.get()), p1, p1, a, b, kLearntBy, 60,
                                    kExpirySingleUse, kPriorityDefault));
    ASSERT_TRUE(w[i].store->AddRule(udp, InspectorCallback(w[i].renew.get()), p2, p2, a, b, kLearntBy, 60,
                                    kExpiryRenewOnUse, kPriorityDefault));
  });
  // Every worker's clock moves on before the use: a worker may handle the
  // use's event before it runs the job that follows, at its own clock.
  pool.RunOnAll([&](unsigned) { SetThreadClock(uint64_t{1010} * 1000000); });
  pool.RunOnAll([&](unsigned i) {
    if (i != 1) return;
    IpAddr a = cli, b = srv;
    InspectorChain first, second;
    w[i].store->SetupInspection(a, b, 40000, 5000, 17, first);
    w[i].store->SetupInspection(a, b, 40001, 5001, 17, second);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
  });
  for (int round = 0; round < 3; ++round) pool.RunOnAll([](unsigned) {});
  pool.RunOnAll([&](unsigned i) {
    EXPECT_EQ(w[i].store->RuleCount(), 1u) << "worker " << i;
    EXPECT_EQ(w[i].store->DeadlineOf(IpPortSpec(17, 5001, 5001, srv, srv), InspectorCallback(w[i].renew.get())),
              1070u)
        << "worker " << i;
    EXPECT_TRUE(ClearSyncHandler(kStoreEvent, w[i].store.get()));
    w[i] = Worker();
    SetThreadClock(0);
  });
}


// A worker further on in the capture teaches a rule: each worker learns it
// from the poster's time, and keeps its own rules and clock until its own
// frames reach that time.
struct LearningWorker {
  lyx::intrusive_ptr<IpPortRuleStore> store;
  lyx::intrusive_ptr<Answering> own, taught;
};

void LearnTaughtRule(void* context, const void*, uint32_t) {
  auto* w = static_cast<LearningWorker*>(context);
  IpAddr a = V4(198, 51, 100, 7), b = a;
  uint16_t port = 6000;
  uint8_t udp = 17;
  EXPECT_TRUE(w->store->AddRule(udp, InspectorCallback(w->taught.get()), port, port, a, b, SyncEventId{151}, 60,
                                kExpiryFixed, kPriorityDefault));
}

TEST(IpPortRuleReplication, ARuleTaughtFromLaterInTheCaptureLeavesTheLearnersOwnRulesAndClock) {
  constexpr unsigned kWorkers = 3;
  constexpr SyncEventId kTaught{151};
  constexpr uint64_t kSecond = 1000000;
  // Worker 0 is behind the poster, worker 1 posts, worker 2 has had no frame.
  const uint64_t clocks[kWorkers] = {1000, 5000, 0};
  LearningWorker w[kWorkers];
  const IpAddr srv = V4(198, 51, 100, 7), cli = V4(203, 0, 113, 9);
  testing::TestWorkers pool(kWorkers);
  pool.RunOnAll([&](unsigned i) {
    SetThreadClock(clocks[i] * kSecond);
    w[i].store = new (kLocalPool) IpPortRuleStore(kStoreEvent);
    w[i].own = new (kLocalPool) Answering(0x80);
    w[i].taught = new (kLocalPool) Answering(0x80);
    ASSERT_TRUE(RegisterSyncHandler(kTaught, &w[i], &LearnTaughtRule));
    IpAddr a = srv, b = srv;
    uint16_t port = 5000;
    uint8_t udp = 17;
    ASSERT_TRUE(w[i].store->AddRule(udp, InspectorCallback(w[i].own.get()), port, port, a, b, SyncEventId{152}, 60,
                                    kExpiryFixed, kPriorityDefault));
  });
  pool.RunOnAll([&](unsigned i) {
    if (i == 1) EXPECT_TRUE(PostSyncEvent(kTaught, "x", 1));
  });
  for (int round = 0; round < 3; ++round) pool.RunOnAll([](unsigned) {});
  pool.RunOnAll([&](unsigned i) {
    EXPECT_EQ(now_sec(), clocks[i]) << "worker " << i;
    EXPECT_EQ(w[i].store->RuleCount(), 2u) << "worker " << i;
    EXPECT_EQ(w[i].store->DeadlineOf(IpPortSpec(17, 6000, 6000, srv, srv), InspectorCallback(w[i].taught.get())),
              5060u)
        << "worker " << i;
    InspectorChain own, taught;
    IpAddr a = cli, b = srv;
    w[i].store->SetupInspection(a, b, 40000, 5000, 17, own);
    EXPECT_EQ(own.size(), 1u) << "worker " << i;
    SetThreadClock(5030 * kSecond);
    a = cli, b = srv;
    w[i].store->SetupInspection(a, b, 40001, 6000, 17, taught);
    EXPECT_EQ(taught.size(), 1u) << "worker " << i;
    EXPECT_TRUE(ClearSyncHandler(kTaught, &w[i]));
    w[i] = LearningWorker();
    SetThreadClock(0);
  });
}

}  // namespace
}  // namespace zorv
