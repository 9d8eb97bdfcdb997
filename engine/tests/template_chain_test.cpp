// Chains with a template part against the plain chains of the same rules:
// the same entries in the same order, the same calls, answers and stops
// walk after walk, whether the template part stays or becomes nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "zorv/conn.h"
#include "zorv/first_data_test.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/parent_dpi.h"

namespace zorv {
namespace {

constexpr uint8_t kUdp = 17;

// Answers by its number and the packet's: the same answer in either chain.
struct Scripted : Inspector {
  Scripted(int id, std::vector<int>* log, const uint32_t* packet) : id(id), log(log), packet(packet) {}
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override {
    log->push_back(id);
    const uint32_t h = (static_cast<uint32_t>(id) * 2654435761u) ^ (*packet * 40503u);
    const uint32_t pick = (h >> 7) % 20;
    return pick < 9 ? kNoMatch : pick < 19 ? kMoreData : kDone;
  }
  void OnEvent(lyx::intrusive_ptr<Conn>&, int event) override {
    if (event == Inspector::Stop) log->push_back(-1 - id);
  }
  int id;
  std::vector<int>* log;
  const uint32_t* packet;
};

constexpr FirstDataTest kTests[] = {
    FirstDataTest::Sizes(4),
    FirstDataTest::Sizes(1, 8),
    FirstDataTest{}.FirstBytes(0x00, 0x01, 0x16),
    FirstDataTest::Sizes(2, 64).FirstByteRange(0x80, 0xFF),
    FirstDataTest::Sizes(20).FirstByteRange('A', 'Z'),
};

struct Connection {
  IpAddr a, b;
  uint16_t pa, pb;
};

class TemplateChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = new (kLocalPool) IpPortRuleStore(SyncEventId{});
    for (int i = 0; i < 90; ++i) inspectors.emplace_back(new (kLocalPool) Scripted(i, &log, &packet));
  }
  void TearDown() override {
    store.reset();
    inspectors.clear();
  }

  // A rule of a random kind: catch-all most often, else a port, an
  // address, an endpoint or a range; priorities that tie often.
  struct Rule {
    uint16_t low, high;
    IpAddr first, last;
    int inspector;
    int32_t priority;
    const FirstDataTest* test;
  };
  Rule RandomRule() {
    Rule r{};
    const int kind = static_cast<int>(rng() % 8);
    const uint16_t port = static_cast<uint16_t>(5000 + rng() % 4);
    const IpAddr address = IpAddr(0, 0x0A000000 + static_cast<uint32_t>(rng() % 4));
    if (kind == 1 || kind == 3) r.low = r.high = port;
    if (kind == 4) r.low = port, r.high = static_cast<uint16_t>(port + 2);
    if (kind == 2 || kind == 3) r.first = r.last = address;
    if (kind == 5) r.first = address, r.last = IpAddr(0, 0x0A000002);
    if (kind == 5 && r.last < r.first) std::swap(r.first, r.last);
    r.inspector = static_cast<int>(rng() % (inspectors.size() - 1));  // the last one is the placeholder
    r.priority = static_cast<int32_t>(10 * (1 + rng() % 4));
    const uint32_t t = static_cast<uint32_t>(rng() % 8);
    r.test = t < 5 ? &kTests[t] : nullptr;
    return r;
  }
  void Add(Rule r) {
    uint8_t proto = kUdp;
    ASSERT_TRUE(store->AddRule(proto, InspectorCallback(inspectors[r.inspector].get()), r.low, r.high, r.first,
                               r.last, SyncEventId::None, 0, kExpiryFixed, static_cast<Priority>(r.priority), r.test));
    rules.push_back(r);
  }
  void RemoveOne() {
    if (rules.empty()) return;
    const size_t at = rng() % rules.size();
    Rule r = rules[at];
    rules.erase(rules.begin() + static_cast<long>(at));
    uint8_t proto = kUdp;
    InspectorCallback cb(inspectors[r.inspector].get());
    store->RemoveRule(proto, cb, r.low, r.high, r.first, r.last);
  }
  Connection RandomConnection() {
    return {IpAddr(0, 0x0A000000 + static_cast<uint32_t>(rng() % 5)),
            IpAddr(0, 0x0A000000 + static_cast<uint32_t>(rng() % 5)), static_cast<uint16_t>(5000 + rng() % 5),
            static_cast<uint16_t>(5000 + rng() % 5)};
  }
  // The chain as the set-up of an empty chain makes it.
  void SetUp(const Connection& c, InspectorChain& chain) {
    IpAddr a = c.a, b = c.b;
    store->SetupInspection(a, b, c.pa, c.pb, kUdp, chain);
  }
  // The same rules linked as plain nodes: a set-up of a chain that is not
  // empty links every rule as a node; the placeholder then leaves.
  void SetUpPlain(const Connection& c, InspectorChain& chain) {
    const InspectorCallback placeholder(inspectors.back().get());
    chain.LinkByPriority(PrioritizedCallback(placeholder, INT32_MIN));
    SetUp(c, chain);
    chain.Remove(placeholder);
    ASSERT_EQ(chain.TemplatePart(), nullptr);
  }
  static std::vector<std::string> Entries(const InspectorChain& chain) {
    std::vector<std::string> out;
    for (const PrioritizedCallback& e : chain)
      out.push_back(std::to_string(static_cast<Scripted*>(e.callback.object())->id) + "/" +
                    std::to_string(e.priority) + "/" + std::to_string(e.first_test ? e.first_test - kTests : -1));
    return out;
  }
  std::string RandomPayload() {
    static constexpr uint8_t kFirsts[] = {0x00, 0x01, 0x16, 0x90, 'A', 'x'};
    std::string p(1 + rng() % 30, 'z');
    p[0] = static_cast<char>(kFirsts[rng() % sizeof kFirsts]);
    return p;
  }
  // One packet through a chain: the answer, with the calls and stops of
  // the walk appended to `trace`.
  uint32_t Walk(InspectorChain& chain, lyx::intrusive_ptr<Conn>& conn, const std::string& payload,
                std::vector<int>& trace) {
    if (!payload.empty()) EXPECT_TRUE(conn->DirectionBuffer().Append(payload.data(), payload.size()));
    log.clear();
    PktInfo pkt;
    Tuple tuple;
    const uint32_t r = ParentDpi::Handoff(nullptr, chain, pkt, tuple, conn);
    trace.insert(trace.end(), log.begin(), log.end());
    return r;
  }

  std::mt19937 rng{20261219};
  lyx::intrusive_ptr<IpPortRuleStore> store;
  std::vector<lyx::intrusive_ptr<Scripted>> inspectors;
  std::vector<Rule> rules;
  std::vector<int> log;
  uint32_t packet = 0;
};

TEST_F(TemplateChainTest, TheTemplateChainHoldsThePlainChainsEntriesInItsOrder) {
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 12; ++i) Add(RandomRule());
    if (round % 3 == 2)
      for (int i = 0; i < 5; ++i) RemoveOne();
    for (int c = 0; c < 8; ++c) {
      const Connection conn = RandomConnection();
      InspectorChain with, plain;
      SetUp(conn, with);
      SetUpPlain(conn, plain);
      const std::vector<std::string> expected = Entries(plain);
      ASSERT_EQ(with.size(), expected.size()) << "round " << round;
      ASSERT_EQ(with.empty(), expected.empty());
      for (const auto& inspector : inspectors)
        ASSERT_EQ(with.Contains(InspectorCallback(inspector.get())), plain.Contains(InspectorCallback(inspector.get())));
      EXPECT_EQ(Entries(with), expected) << "round " << round;  // reading it makes it nodes
      EXPECT_EQ(with.TemplatePart(), nullptr);
    }
  }
}

TEST_F(TemplateChainTest, WalksCallAnswerAndStopAsThePlainChainDoes) {
  int with_template = 0;
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < 10; ++i) Add(RandomRule());
    if (round % 4 == 3)
      for (int i = 0; i < 6; ++i) RemoveOne();
    const Connection c = RandomConnection();
    InspectorChain with, plain;
    SetUp(c, with);
    SetUpPlain(c, plain);
    with_template += with.TemplatePart() != nullptr;
    lyx::intrusive_ptr<Conn> conn_with(new (kLocalPool) Conn());
    lyx::intrusive_ptr<Conn> conn_plain(new (kLocalPool) Conn());
    // Some connections' first call has no data; some chains become nodes
    // between two walks (a plug-in iterating them).
    const bool bare_first = rng() % 4 == 0;
    const int materialise_after = static_cast<int>(rng() % 5);
    for (int step = 0; step < 4; ++step) {
      packet = static_cast<uint32_t>(round * 16 + step);
      const std::string payload = step == 0 && bare_first ? std::string() : RandomPayload();
      std::vector<int> trace_with, trace_plain;
      const uint32_t r_with = Walk(with, conn_with, payload, trace_with);
      const uint32_t r_plain = Walk(plain, conn_plain, payload, trace_plain);
      ASSERT_EQ(r_with, r_plain) << "round " << round << " step " << step;
      ASSERT_EQ(trace_with, trace_plain) << "round " << round << " step " << step;
      ASSERT_EQ(with.size(), plain.size());
      if (step == materialise_after) ASSERT_EQ(Entries(with), Entries(plain));
      if (plain.empty()) break;
    }
  }
  EXPECT_GT(with_template, 30);
}

TEST_F(TemplateChainTest, ACopyOrAMoveKeepsTheEntries) {
  for (int i = 0; i < 30; ++i) Add(RandomRule());
  const Connection c{IpAddr(0, 0x0A000001), IpAddr(0, 0x0A000002), 5000, 5001};
  InspectorChain plain;
  SetUpPlain(c, plain);
  InspectorChain with;
  SetUp(c, with);
  ASSERT_NE(with.TemplatePart(), nullptr);
  InspectorChain moved(std::move(with));
  EXPECT_TRUE(with.empty());
  InspectorChain copy(moved);
  EXPECT_EQ(Entries(copy), Entries(plain));
  EXPECT_EQ(Entries(moved), Entries(plain));
  InspectorChain assigned;
  SetUp(c, assigned);
  assigned = std::move(copy);
  EXPECT_EQ(Entries(assigned), Entries(plain));
}

TEST_F(TemplateChainTest, AClearedChainHoldsNothing) {
  for (int i = 0; i < 30; ++i) Add(RandomRule());
  InspectorChain with;
  SetUp({IpAddr(0, 0x0A000001), IpAddr(0, 0x0A000002), 5000, 5001}, with);
  ASSERT_FALSE(with.empty());
  with.clear();
  EXPECT_TRUE(with.empty());
  EXPECT_EQ(with.size(), 0u);
  EXPECT_EQ(with.TemplatePart(), nullptr);
}

}  // namespace
}  // namespace zorv
