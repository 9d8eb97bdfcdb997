// A new connection's chain: every matched rule's callback once, whatever
// the connections set up before it on the same thread linked.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine_fixture.h"
#include "zorv/app_pusher.h"
#include "zorv/ip_port_rule_store.h"

namespace zorv {
namespace {

constexpr uint8_t kTcp = 6;

IpAddr V4(uint32_t v) { return IpAddr(0, v); }

class ChainLinkingTest : public ::testing::Test {
 protected:
  void SetUp() override { store = new (kLocalPool) IpPortRuleStore(SyncEventId{}); }
  void TearDown() override {
    store.reset();
    pushers.clear();
  }
  // A rule for `port` whose callback names `id`; the same pusher for the
  // same id.
  void AddPortRule(uint16_t port, int32_t id) {
    while (pushers.size() <= static_cast<size_t>(id)) pushers.emplace_back(new (kLocalPool) AppPusher(static_cast<int32_t>(pushers.size())));
    uint8_t proto = kTcp;
    uint16_t low = port, high = port;
    IpAddr first = V4(0), last = V4(0xFFFFFFFF);
    ASSERT_TRUE(store->AddRule(proto, InspectorCallback(pushers[id].get()), low, high, first, last, SyncEventId::None,
                               0, kExpiryFixed, kPriorityDefault));
  }
  std::vector<int32_t> Linked(uint16_t port, InspectorChain& chain) {
    IpAddr a = V4(0x0A000001), b = V4(0x0A000002);
    store->SetupInspection(a, b, 40000, port, kTcp, chain);
    std::vector<int32_t> ids;
    for (auto& e : chain)
      if (auto* pusher = dynamic_cast<AppPusher*>(e.callback.object())) ids.push_back(pusher->id());
    return ids;
  }
  lyx::intrusive_ptr<IpPortRuleStore> store;
  std::vector<lyx::intrusive_ptr<AppPusher>> pushers;
};

TEST_F(ChainLinkingTest, EachConnectionGetsEveryMatchedCallbackOnce) {
  // More callbacks than a first table holds, some of them on two rules.
  for (int32_t id = 0; id < 300; ++id) AddPortRule(8080, id);
  for (int32_t id = 0; id < 300; id += 7) AddPortRule(8080, id);
  for (int32_t id = 300; id < 310; ++id) AddPortRule(9090, id);
  for (int round = 0; round < 3; ++round) {
    InspectorChain big, small;
    const std::vector<int32_t> many = Linked(8080, big);
    EXPECT_EQ(many.size(), 300u) << "round " << round;
    EXPECT_EQ(std::set<int32_t>(many.begin(), many.end()).size(), 300u) << "round " << round;
    const std::vector<int32_t> few = Linked(9090, small);
    EXPECT_EQ(std::set<int32_t>(few.begin(), few.end()), (std::set<int32_t>{300, 301, 302, 303, 304, 305, 306, 307, 308, 309}))
        << "round " << round;
  }
}

TEST_F(ChainLinkingTest, CallbacksAlreadyInTheChainAreNotLinkedAgain) {
  for (int32_t id = 0; id < 40; ++id) AddPortRule(8080, id);
  InspectorChain chain;
  ASSERT_EQ(Linked(8080, chain).size(), 40u);
  EXPECT_EQ(Linked(8080, chain).size(), 40u) << "a second set-up of the same chain adds nothing";
}

}  // namespace
}  // namespace zorv
