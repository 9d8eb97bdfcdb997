// The key and value rule store: keys, patterns, order, learnt rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "rule_store_fixture.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "framework/rule_helpers.h"

namespace zorv {
namespace {

// The replicated event of the store under test.
constexpr SyncEventId kStoreEvent{29};

TEST(GlobMatch, Table) {
  struct Case {
    const char* pattern;
    const char* value;
    bool match;
  } cases[] = {
      {"*.example.com", "a.example.com", true},
      {"*.example.com", "b.a.EXAMPLE.com", true},
      {"*.example.com", "example.org", false},
      {"*.example.com", "example.com", false},  // "*." asks for a sub-domain
      {"*.example.com", "a.example.com.evil", false},
      {"www.example.*", "www.example.net", true},
      {"www.example.*", "www.example", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"exact", "EXACT", true},
      {"exact", "exact.", false},
      {"exact", "exac", false},
      {"/search?q=*", "/search?q=cats", true},
      {"/search?q=*", "/searchXq=cats", false},  // '?' stands for itself
      {"*mid*", "a-mid-b", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXcYYb", false},
      {"", "", true},
      {"", "x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GlobMatch(c.pattern, c.value, std::strlen(c.value)), c.match) << c.pattern << " ~ " << c.value;
  // Values are bytes: a NUL inside does not end them.
  EXPECT_FALSE(GlobMatch("ab", "a\0b", 3));
  EXPECT_TRUE(GlobMatch("a*b", "a\0b", 3));
  EXPECT_FALSE(GlobMatch("a", nullptr, 1));
}

class KeyValueStoreTest : public testing::CaptureClockTest {
 protected:
  bool Add(const char* key, const char* pattern, Inspector* i, Priority prio = kPriorityDefault,
           uint32_t expiry = 0, ExpiryType type = kExpiryFixed, uint32_t sync = 0) {
    return AddKeyValueRule(store.get(), key, pattern, i, prio, SyncEventId{sync}, expiry, type);
  }
  void Offer(const char* key, const char* value, InspectorChain& chain) {
    store->SetupRule(key, value, std::strlen(value), chain);
  }
  std::vector<Inspector*> Matched(const char* key, const char* value) {
    InspectorChain chain;
    Offer(key, value, chain);
    return Objects(chain);
  }
  // Runs the chain's entry `at`: its answer.
  static uint32_t Take(InspectorChain& chain, size_t at) {
    auto it = chain.begin();
    for (size_t i = 0; i < at && it != chain.end(); ++i) ++it;
    if (it == chain.end()) return 0;
    PktInfo packet;
    Tuple tuple;
    lyx::intrusive_ptr<Conn> conn;
    return it->callback(nullptr, packet, tuple, conn);
  }
  // Offers the value and runs every entry of the chain it gives: their
  // answers.
  std::vector<uint32_t> Request(const char* key, const char* value) {
    InspectorChain chain;
    Offer(key, value, chain);
    std::vector<uint32_t> answers;
    for (size_t i = 0; i < chain.size(); ++i) answers.push_back(Take(chain, i));
    return answers;
  }
  static std::vector<Inspector*> Objects(const InspectorChain& chain) {
    std::vector<Inspector*> out;
    for (auto& e : chain) out.push_back(e.callback.object());
    return out;
  }

  lyx::intrusive_ptr<KeyValueRuleStore> store{new (kLocalPool) KeyValueRuleStore(kStoreEvent)};
};

TEST_F(KeyValueStoreTest, KeysCompareWithoutCase) {
  Inspector* lower = NewInspector();
  Inspector* upper = NewInspector();
  ASSERT_TRUE(Add("host", "*.example.com", lower));
  ASSERT_TRUE(Add("Host", "www.example.com", upper));
  // Both match; at equal priority the exact name goes first.
  EXPECT_EQ(Matched("Host", "www.example.com"), (std::vector<Inspector*>{upper, lower}));
  EXPECT_EQ(Matched("HOST", "a.example.com"), (std::vector<Inspector*>{lower}));
  EXPECT_TRUE(Matched("Hostx", "www.example.com").empty());
  EXPECT_TRUE(Matched("User-Agent", "www.example.com").empty());
}

TEST_F(KeyValueStoreTest, AtEqualPriorityTheMoreSpecificPatternGoesFirst) {
  Inspector* domain = NewInspector();
  Inspector* service = NewInspector();
  Inspector* prefix = NewInspector();
  Inspector* weak = NewInspector();
  ASSERT_TRUE(Add("Host", "*.qq.com", domain));  // added first
  ASSERT_TRUE(Add("Host", "*.weixin.qq.com", service));
  ASSERT_TRUE(Add("Host", "long*", prefix));
  ASSERT_TRUE(Add("Host", "*.weixin.qq.com", weak, kPriorityWeak));  // narrower than "*.qq.com": a normal rule, first
  EXPECT_EQ(Matched("Host", "long.weixin.qq.com"), (std::vector<Inspector*>{weak, service, domain, prefix}));
  EXPECT_EQ(Matched("Host", "im.qq.com"), (std::vector<Inspector*>{domain}));
}

// The chain of any value is what a walk over every rule in the order they
// were added gives (matched with GlobMatch, the more literal characters
// first, then by priority, each callback once), whatever mix of exact,
// value-end and other patterns was added and removed before.
TEST_F(KeyValueStoreTest, ChainIsTheSameAsAWalkOverEveryRule) {
  struct Mirror {
    Inspector* inspector;
    std::string key, pattern;
    int32_t priority;
  };
  std::vector<Mirror> added;  // in the order of addition
  std::vector<Inspector*> pool;
  for (int i = 0; i < 10; ++i) pool.push_back(NewInspector());
  const Priority priorities[] = {kPriorityCustom, kPriorityDefault, kPrioritySites};
  const char* const keys[] = {"host", "Host", "user-agent"};
  const char* const pieces[] = {"a", "B", ".", "ab", "*", "*", "x\0y"};
  uint32_t seed = 35;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto text = [&](size_t most) {
    std::string t;
    for (size_t i = 0, n = 1 + next(static_cast<uint32_t>(most)); i < n; ++i) {
      const char* p = pieces[next(7)];
      t.append(p, p[0] == 'x' ? 3 : std::strlen(p));
    }
    return t;
  };
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  auto expected = [&](const std::string& key, const std::string& value) {
    std::vector<const Mirror*> matched;
    for (const Mirror& m : added)
      if (lower(m.key) == lower(key) && GlobMatch(lower(m.pattern).c_str(), value.data(), value.size()))
        matched.push_back(&m);
    auto literal = [&](const Mirror* m) {
      const std::string p = lower(m->pattern);
      return p.size() - std::count(p.begin(), p.end(), '*');
    };
    std::stable_sort(matched.begin(), matched.end(),
                     [&](const Mirror* x, const Mirror* y) { return literal(x) > literal(y); });
    std::stable_sort(matched.begin(), matched.end(),
                     [](const Mirror* x, const Mirror* y) { return x->priority < y->priority; });
    std::vector<Inspector*> out;
    for (const Mirror* m : matched)
      if (std::find(out.begin(), out.end(), m->inspector) == out.end()) out.push_back(m->inspector);
    return out;
  };
  for (int round = 0; round < 500; ++round) {
    if (next(10) < 6 || added.empty()) {
      Mirror m{pool[next(10)], keys[next(3)], text(3), priorities[next(3)]};
      if (next(3) == 0) m.pattern = "*" + m.pattern;  // a value end, mostly
      if (next(4) == 0) m.pattern += "*";             // a value start, mostly
      ASSERT_TRUE(AddKeyValueRule(store.get(), lyx::string(m.key.data(), m.key.size()),
                                  lyx::string(m.pattern.data(), m.pattern.size()), m.inspector,
                                  static_cast<Priority>(m.priority), SyncEventId{0}, 0, kExpiryFixed));
      bool present = false;
      for (Mirror& old : added)
        if (old.inspector == m.inspector && lower(old.key) == lower(m.key) && lower(old.pattern) == lower(m.pattern)) {
          old.priority = m.priority;  // the same rule again keeps its place
          present = true;
        }
      if (!present) added.push_back(m);
    } else {
      const size_t at = next(static_cast<uint32_t>(added.size()));
      const Mirror& m = added[at];
      ASSERT_TRUE(RemoveKeyValueRule(store.get(), lyx::string(m.key.data(), m.key.size()),
                                     lyx::string(m.pattern.data(), m.pattern.size()), m.inspector));
      added.erase(added.begin() + static_cast<long>(at));
    }
    ASSERT_EQ(store->RuleCount(), added.size()) << "round " << round;
    for (int probe = 0; probe < 6; ++probe) {
      const std::string key = keys[next(3)];
      const std::string value = probe == 0 ? std::string() : text(5);
      InspectorChain chain;
      store->SetupRule(key.c_str(), value.data(), value.size(), chain);
      ASSERT_EQ(Objects(chain), expected(key, value)) << "round " << round << " value " << value;
    }
  }
  EXPECT_EQ(store->RuleCount(), added.size());
}

TEST_F(KeyValueStoreTest, MethodRulesMatchTheUri) {
  Inspector* get = NewInspector();
  ASSERT_TRUE(Add("GET", "/index*", get));
  EXPECT_EQ(Matched("GET", "/index.html"), (std::vector<Inspector*>{get}));
  EXPECT_TRUE(Matched("POST", "/index.html").empty());
  EXPECT_TRUE(Matched("GET", "/other").empty());
}

TEST_F(KeyValueStoreTest, ChainOrderIsByPriorityAcrossOffersAndEachCallbackOnce) {
  Inspector* weak = NewInspector();
  Inspector* site = NewInspector();
  Inspector* custom = NewInspector();
  Inspector* host = NewInspector();
  ASSERT_TRUE(Add("User-Agent", "Mozilla*", weak, kPriorityWeak));
  ASSERT_TRUE(Add("Host", "*.cdn.net", site, kPrioritySites));
  ASSERT_TRUE(Add("Host", "a.cdn.net", custom, kPriorityCustom));
  ASSERT_TRUE(Add("Host", "a.cdn.*", host));
  InspectorChain chain;
  Offer("Host", "a.cdn.net", chain);   // the bare host ...
  Offer("Host", "a.cdn.net.", chain);  // ... and the host as sent: site matches again, once in the chain
  Offer("User-Agent", "Mozilla/5.0", chain);
  EXPECT_EQ(Objects(chain), (std::vector<Inspector*>{custom, host, site, weak}));

  KeyValueRuleStore::FilterChainByPriority(1, 2, chain);
  EXPECT_EQ(Objects(chain), (std::vector<Inspector*>{custom}));
}

TEST_F(KeyValueStoreTest, CustomBandFilterLeavesAChainWithoutCustomRulesAsItIs) {
  Inspector* weak = NewInspector();
  Inspector* site = NewInspector();
  ASSERT_TRUE(Add("Host", "*.cdn.net", site, kPrioritySites));
  ASSERT_TRUE(Add("Host", "a.cdn.*", weak, kPriorityWeak));
  InspectorChain chain;
  Offer("Host", "a.cdn.net", chain);
  KeyValueRuleStore::FilterChainByPriority(1, 2, chain);
  EXPECT_EQ(Objects(chain), (std::vector<Inspector*>{weak, site}));
  InspectorChain empty;
  KeyValueRuleStore::FilterChainByPriority(1, 2, empty);
  EXPECT_TRUE(empty.empty());
}

// The rank of a request's matches: custom rules first, then normal ones,
// then the site and delivery tables, weak ones last, whichever field
// offered them first; a weak pattern narrower than a normal pattern of
// the same field, or matched with a table pattern of it, runs as a normal
// rule.
TEST_F(KeyValueStoreTest, RankOfARequestsMatches) {
  struct Rule {
    const char* key;
    const char* pattern;
    Priority priority;
  };
  struct Offered {
    const char* key;
    const char* value;
  };
  struct Case {
    const char* what;
    std::vector<Rule> rules;
    std::vector<Offered> offers;
    std::vector<size_t> order;  // indices into rules, in chain order
  } cases[] = {
      {"a weak User-Agent behind a normal Host, the agent offered first",
       {{"Host", "*.analytics.example", kPriorityDefault}, {"User-Agent", "GameClient/*", kPriorityWeak}},
       {{"User-Agent", "GameClient/2.1"}, {"Host", "www.analytics.example"}},
       {0, 1}},
      {"a weak Referer behind a normal Host",
       {{"Referer", "http://www.sister.example/*", kPriorityWeak}, {"Host", "*.portal.example", kPriorityDefault}},
       {{"Host", "news.portal.example"}, {"Referer", "http://www.sister.example/a"}},
       {1, 0}},
      {"a weak rule behind a table rule",
       {{"User-Agent", "Vendor *", kPriorityWeak}, {"SOAPAction", "*", kPrioritySites}},
       {{"User-Agent", "Vendor 7"}, {"SOAPAction", "urn:x"}},
       {1, 0}},
      {"a custom rule before every other",
       {{"Host", "*.cdn.example", kPrioritySites},
        {"Host", "a.cdn.example", kPriorityDefault},
        {"User-Agent", "Mine", kPriorityCustom}},
       {{"Host", "a.cdn.example"}, {"User-Agent", "Mine"}},
       {2, 1, 0}},
      {"a normal rule before a table rule of the same host",
       {{"Host", "*.cdn.example", kPrioritySites}, {"Host", "*.cdn.example", kPriorityDefault}},
       {{"Host", "v.cdn.example"}},
       {1, 0}},
      {"a service's own hosts on a delivery domain: the narrower weak pattern first",
       {{"Host", "*.cdn.example", kPrioritySites},
        {"Host", "*.cdn.example", kPriorityDefault},
        {"Host", "*.svc.cdn.example", kPriorityWeak}},
       {{"Host", "v1.svc.cdn.example"}},
       {2, 1, 0}},
      {"a service's prefix on a delivery domain: a weak pattern before the table rule",
       {{"Host", "*.cdn.example", kPrioritySites}, {"Host", "svc-*", kPriorityWeak}},
       {{"Host", "svc-7.cdn.example"}},
       {1, 0}},
      {"a weak pattern no narrower than the normal one stays behind it",
       {{"Host", "a.cdn.*", kPriorityWeak}, {"Host", "*.cdn.net", kPriorityDefault}},
       {{"Host", "a.cdn.net"}},
       {1, 0}},
  };
  for (const Case& c : cases) {
    store = new (kLocalPool) KeyValueRuleStore(kStoreEvent);
    std::vector<Inspector*> by_rule;
    for (const Rule& r : c.rules) {
      by_rule.push_back(NewInspector());
      ASSERT_TRUE(Add(r.key, r.pattern, by_rule.back(), r.priority)) << c.what;
    }
    InspectorChain chain;
    for (const Offered& o : c.offers) Offer(o.key, o.value, chain);
    std::vector<Inspector*> expected;
    for (size_t i : c.order) expected.push_back(by_rule[i]);
    EXPECT_EQ(Objects(chain), expected) << c.what;
  }
}

TEST_F(KeyValueStoreTest, RemoveNeedsKeyPatternAndCallback) {
  Inspector* a = NewInspector();
  Inspector* b = NewInspector();
  ASSERT_TRUE(Add("Host", "a*", a));
  ASSERT_TRUE(Add("Host", "a*", a));  // the same rule again: kept once
  EXPECT_EQ(store->RuleCount(), 1u);
  EXPECT_FALSE(RemoveKeyValueRule(store.get(), "Host", "a*", b));
  EXPECT_FALSE(RemoveKeyValueRule(store.get(), "Host", "b*", a));
  EXPECT_TRUE(RemoveKeyValueRule(store.get(), "HOST", "A*", a));
  EXPECT_FALSE(RemoveKeyValueRule(store.get(), "Host", "a*", a));
  EXPECT_EQ(store->RuleCount(), 0u);
  EXPECT_FALSE(Add("", "a*", a));
  EXPECT_FALSE(Add("Host", "", a));
  EXPECT_FALSE(AddKeyValueRule(nullptr, "Host", "a*", a));
}

TEST_F(KeyValueStoreTest, LearntRulesExpireOnTheCaptureClock) {
  Inspector* fixed = NewInspector();
  Inspector* renew = NewInspector();
  Inspector* once = NewInspector();
  ASSERT_TRUE(Add("Name", "media.example.com", fixed, kPriorityDefault, 10, kExpiryFixed));
  ASSERT_TRUE(Add("Name", "media.example.com", renew, kPriorityDefault, 10, kExpiryRenewOnUse));
  ASSERT_TRUE(Add("Name", "media.example.com", once, kPriorityDefault, 10, kExpirySingleUse));
  At(1008);
  InspectorChain chain;
  Offer("Name", "media.example.com", chain);
  ASSERT_EQ(chain.size(), 3u);
  // The single-use rule ends when its callback takes the data.
  static_cast<testing::Answering*>(once)->answer = kDone;
  EXPECT_EQ(Take(chain, 2), kDone);
  EXPECT_EQ(static_cast<testing::Answering*>(once)->calls, 1);
  EXPECT_EQ(Matched("Name", "media.example.com"), (std::vector<Inspector*>{fixed, renew}));
  EXPECT_EQ(store->DeadlineOf("name", "MEDIA.example.com", InspectorCallback(renew)), 1018u);
  At(1011);
  EXPECT_EQ(Matched("Name", "media.example.com"), (std::vector<Inspector*>{renew}));
  At(1022);
  EXPECT_TRUE(Matched("Name", "media.example.com").empty());
  EXPECT_EQ(store->RuleCount(), 0u);
}

TEST_F(KeyValueStoreTest, FieldsInAFlowBufferMatchLikeTexts) {
  Inspector* host = NewInspector();
  ASSERT_TRUE(Add("Host", "*.example.com", host));
  FlowBuffer buffer;
  const char block[] = "Host: www.example.com\r\nHost: example.org\r\n";
  ASSERT_TRUE(buffer.Append(block, sizeof block - 1));
  const uint64_t b = buffer.Begin();
  InspectorChain chain;
  store->SetupRule(buffer, b + 23, b + 27, b + 29, b + 40, chain);  // the second line: no match
  EXPECT_TRUE(chain.empty());
  store->SetupRule(buffer, b, b + 4, b + 6, b + 21, chain);
  EXPECT_EQ(Objects(chain), (std::vector<Inspector*>{host}));
  chain.clear();
  store->SetupRule("HOST", FlowString(&buffer, b + 6, 15), chain);
  EXPECT_EQ(Objects(chain), (std::vector<Inspector*>{host}));
  // Windows that are not wholly buffered, or reversed, match nothing.
  chain.clear();
  store->SetupRule(buffer, b, b + 4, b + 6, b + 4000, chain);
  store->SetupRule(buffer, b, b + 4, b + 21, b + 6, chain);
  store->SetupRule("Host", FlowString(&buffer, b + 6, ~uint64_t{0}), chain);
  store->SetupRule("Host", FlowString(nullptr, 0, 3), chain);
  EXPECT_TRUE(chain.empty());
}

std::string Event(uint32_t value, const char* key, const char* pattern) {
  std::string e(4, '\0');
  std::memcpy(&e[0], &value, 4);
  e.append(key).push_back('\0');
  e.append(pattern).push_back('\0');
  return e;
}

TEST_F(KeyValueStoreTest, EventNamingARuleRenewsOrEndsIt) {
  Inspector* a = NewInspector();
  Inspector* b = NewInspector();
  ASSERT_TRUE(Add("Host", "r.example", a, kPriorityDefault, 30, kExpiryRenewOnUse, 7));
  ASSERT_TRUE(Add("Host", "s.example", b, kPriorityDefault, 30, kExpirySingleUse, 7));
  At(1010);
  std::string e = Event(7, "host", "R.example");
  store->OnSyncEvent(e.data(), static_cast<uint32_t>(e.size()));
  EXPECT_EQ(store->DeadlineOf("Host", "r.example", InspectorCallback(a)), 1040u);
  e = Event(8, "Host", "s.example");  // another value: not this rule
  store->OnSyncEvent(e.data(), static_cast<uint32_t>(e.size()));
  EXPECT_EQ(store->RuleCount(), 2u);
  // Hostile payloads: texts without their NUL inside the payload.
  e = Event(7, "Host", "s.example");
  for (uint32_t cut : {0u, 3u, 4u, 8u, static_cast<uint32_t>(e.size() - 1)}) store->OnSyncEvent(e.data(), cut);
  EXPECT_EQ(store->RuleCount(), 2u);
  store->OnSyncEvent(e.data(), static_cast<uint32_t>(e.size()));
  EXPECT_EQ(store->RuleCount(), 1u);
}

// Two single-use rules of one key and pattern (two transfers through one
// relay host): a request ends only the rule whose callback took it; one
// that no callback took ends none, and is posted to no other thread.
TEST_F(KeyValueStoreTest, ASingleUseRuleEndsWhenItsOwnCallbackTakesTheData) {
  auto* first = static_cast<testing::Answering*>(NewInspector());
  auto* second = static_cast<testing::Answering*>(NewInspector());
  ASSERT_TRUE(Add("Host", "relay.example.net", first, kPriorityDefault, 20, kExpirySingleUse, 90));
  ASSERT_TRUE(Add("Host", "relay.example.net", second, kPriorityDefault, 20, kExpirySingleUse, 90));
  using Answers = std::vector<uint32_t>;
  EXPECT_EQ(Request("Host", "relay.example.net"), (Answers{kNoMatch, kNoMatch}));
  EXPECT_EQ(store->RuleCount(), 2u);

  second->answer = kDone;
  InspectorChain request;
  Offer("Host", "relay.example.net", request);
  EXPECT_EQ(Take(request, 0), kNoMatch);
  EXPECT_EQ(Take(request, 1), kDone);
  EXPECT_EQ(store->RuleCount(), 1u);
  EXPECT_EQ(store->DeadlineOf("Host", "relay.example.net", InspectorCallback(second)), 0u);
  EXPECT_NE(store->DeadlineOf("Host", "relay.example.net", InspectorCallback(first)), 0u);
  // An entry run again after its rule ended changes nothing.
  EXPECT_EQ(Take(request, 1), kDone);
  EXPECT_EQ(store->RuleCount(), 1u);

  first->answer = kDone;
  EXPECT_EQ(Request("Host", "relay.example.net"), (Answers{kDone}));
  EXPECT_EQ(first->calls, 3);
  EXPECT_EQ(store->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv
