// A store swept inside a replicated event's handler sweeps at the earlier
// of the handler's time and the worker's clock: a handler run at a consult,
// once the worker's own frame is further on, ends nothing that was alive
// when its event was posted, so a renewal handled after it still keeps the
// rule (as with one worker, which handles each event at its own time).
#include <gtest/gtest.h>

#include "engine_internal.h"
#include "rule_store_fixture.h"
#include "zorv/ip_port_rule_store.h"

namespace zorv {
namespace {

using testing::V4;

constexpr SyncEventId kTag{5};

// While a handler runs: now() answers the event's time.
struct InHandler {
  explicit InHandler(uint64_t sec) { SetEventClock(sec * 1000000); }
  ~InHandler() { SetEventClock(0); }
};

class SweepClockTest : public testing::CaptureClockTest {
 protected:
  bool Add(Inspector* i, uint16_t port, const IpAddr& server, ExpiryType type) {
    uint8_t proto = 17;
    IpAddr first = server, last = server;
    return store->AddRule(proto, InspectorCallback(i), port, port, first, last, kTag, 30, type, kPriorityDefault);
  }
  size_t Matches(const IpAddr& server, uint16_t port) {
    IpAddr client = V4(203, 0, 113, 9), to = server;
    InspectorChain chain;
    store->SetupInspection(client, to, 40000, port, 17, chain);
    return chain.size();
  }
  lyx::intrusive_ptr<IpPortRuleStore> store{new (kLocalPool) IpPortRuleStore(SyncEventId{33})};
};

TEST_F(SweepClockTest, AHandlerRunLateSweepsAtItsEventsTime) {
  const IpAddr server = V4(198, 51, 100, 7);
  // Learnt at 1000 for 30 s, renewed on use.
  ASSERT_TRUE(Add(NewInspector(), 5000, server, kExpiryRenewOnUse));
  // The worker's frame is at 1040; it handles, in capture order, a rule
  // learnt at 1020 on another worker, then a use of the first rule at 1025.
  At(1040);
  {
    InHandler at(1020);
    ASSERT_TRUE(Add(NewInspector(), 6000, V4(198, 51, 100, 8), kExpiryFixed));
  }
  EXPECT_EQ(store->RuleCount(), 2u) << "the handler of 1020 swept a rule alive until 1030";
  {
    InHandler at(1025);
    uint8_t event[kIpPortRuleEventHostSize];
    MakeIpPortRuleEvent(static_cast<uint32_t>(kTag), IpPortSpec(17, 5000, 5000, server, server), event);
    store->OnSyncEvent(event, sizeof event);
  }
  EXPECT_EQ(Matches(server, 5000), 1u);
  // The worker's own frames sweep at their own time: renewed until 1055
  // by the use at 1025 and again by the look-up at 1040 until 1070.
  At(1071);
  EXPECT_EQ(Matches(server, 5000), 0u);
}

}  // namespace
}  // namespace zorv
