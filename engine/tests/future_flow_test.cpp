// Announced connections: named at once when they come, once, within their
// lifetime on the capture clock, and only where the store has them on.
#include <gtest/gtest.h>

#include "zorv/host_services.h"
#include "engine_fixture.h"
#include "zorv/app_pusher.h"
#include "zorv/future_flow.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"

namespace zorv {
namespace {

IpAddr V4(uint32_t v) { return IpAddr(0, v); }

class FutureFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FutureFlow::Clear();
    SetThreadClock(1000ull * 1000000);
    ASSERT_TRUE(RegisterProtocol("FTPDATA"));
    data_id = GetProtocolId("FTPDATA");
    store = new (kLocalPool) IpPortRuleStore(SyncEventId{});
    store->SetFutureFlow(true);
  }
  void TearDown() override {
    store.reset();
    FutureFlow::Clear();
  }
  // The names the store gives a new connection.
  std::vector<int32_t> Named(IpAddr a, uint16_t pa, IpAddr b, uint16_t pb, uint8_t proto = 6) {
    InspectorChain chain;
    store->SetupInspection(a, b, pa, pb, proto, chain);
    std::vector<int32_t> ids;
    for (auto& e : chain) {
      auto* pusher = dynamic_cast<AppPusher*>(e.callback.object());
      if (pusher) ids.push_back(pusher->id());
    }
    return ids;
  }
  Tuple Expected(uint32_t src, uint32_t dst, uint16_t dport) {
    Tuple t;
    t.src = V4(src);
    t.dst = V4(dst);
    t.dport = dport;
    t.proto = 6;
    return t;
  }
  int32_t data_id = 0;
  lyx::intrusive_ptr<IpPortRuleStore> store;
};

TEST_F(FutureFlowTest, TheAnnouncedConnectionIsNamedOnceFromEitherSide) {
  ASSERT_TRUE(FutureFlow::Dispatch(Expected(0x0A000001, 0x0A000002, 2121), 1, data_id));
  EXPECT_TRUE(Named(V4(0x0A000001), 40000, V4(0x0A000003), 2121).empty());  // another server
  EXPECT_EQ(Named(V4(0x0A000002), 2121, V4(0x0A000001), 40001), std::vector<int32_t>{data_id});
  EXPECT_TRUE(Named(V4(0x0A000001), 40002, V4(0x0A000002), 2121).empty());  // used up
}

TEST_F(FutureFlowTest, AnAnnouncementMayNameItsConnectionWithItsOwnCallback) {
  lyx::intrusive_ptr<AppPusher> namer(new (kLocalPool) AppPusher(data_id + 1000));
  ASSERT_TRUE(FutureFlow::Dispatch(Expected(0, 0x0A000002, 30000), 1, data_id, InspectorCallback(namer.get())));
  InspectorChain chain;
  IpAddr a = V4(0x0B000001), b = V4(0x0A000002);
  store->SetupInspection(a, b, 7000, 30000, 6, chain);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain.begin()->callback.object(), namer.get());
  EXPECT_EQ(chain.begin()->priority, 0);
}

TEST_F(FutureFlowTest, AnyAddressMatchesButTheTransportMustAgree) {
  ASSERT_TRUE(FutureFlow::Dispatch(Expected(0, 0x0A000002, 5060), 1, data_id));
  EXPECT_TRUE(Named(V4(0x0B000001), 1, V4(0x0A000002), 5060, 17).empty());
  EXPECT_EQ(Named(V4(0x0B000001), 1, V4(0x0A000002), 5060), std::vector<int32_t>{data_id});
}

TEST_F(FutureFlowTest, AnnouncementsExpireAndAreBounded) {
  ASSERT_TRUE(FutureFlow::Dispatch(Expected(0x0A000001, 0x0A000002, 2121), 1, data_id));
  SetThreadClock((1000ull + FutureFlow::kLifetimeSec + 1) * 1000000);
  EXPECT_TRUE(Named(V4(0x0A000001), 40000, V4(0x0A000002), 2121).empty());
  const uint64_t evicted = TotalTableEvictions();
  for (uint32_t i = 0; i < FutureFlow::kMaxPending + 10; ++i)
    ASSERT_TRUE(FutureFlow::Dispatch(Expected(0x0A000001, 0x0A000002, static_cast<uint16_t>(1000 + i)), 1, data_id));
  EXPECT_EQ(FutureFlow::Pending(), FutureFlow::kMaxPending);
  // The oldest gave way, counted; the newest is expected.
  EXPECT_EQ(TotalTableEvictions() - evicted, 10u);
  EXPECT_FALSE(Named(V4(0x0A000001), 40000, V4(0x0A000002), 1000 + FutureFlow::kMaxPending + 9).empty());
}

TEST_F(FutureFlowTest, AnAnnouncementMayWaitLessThanTheDefault) {
  lyx::intrusive_ptr<AppPusher> namer(new (kLocalPool) AppPusher(data_id));
  const InspectorCallback cb(namer.get());
  ASSERT_TRUE(FutureFlow::Dispatch(Expected(0x0A000001, 0x0A000002, 2121), 1, data_id, cb, 10));
  ASSERT_TRUE(FutureFlow::Dispatch(Expected(0x0A000001, 0x0A000002, 2122), 1, data_id, cb, 10));
  ASSERT_TRUE(FutureFlow::Dispatch(Expected(0x0A000001, 0x0A000002, 2123), 1, data_id, cb, 0));  // the default
  SetThreadClock((1000ull + 10) * 1000000);
  EXPECT_EQ(Named(V4(0x0A000001), 40000, V4(0x0A000002), 2121), std::vector<int32_t>{data_id});
  SetThreadClock((1000ull + 11) * 1000000);
  EXPECT_TRUE(Named(V4(0x0A000001), 40001, V4(0x0A000002), 2122).empty());
  EXPECT_EQ(Named(V4(0x0A000001), 40002, V4(0x0A000002), 2123), std::vector<int32_t>{data_id});
}

TEST_F(FutureFlowTest, RefusedAnnouncementsAndAStoreWithFutureFlowsOff) {
  EXPECT_FALSE(FutureFlow::Dispatch(Expected(1, 2, 0), 1, data_id));   // no port
  EXPECT_FALSE(FutureFlow::Dispatch(Expected(1, 2, 21), 1, 0));        // no name
  Tuple no_transport = Expected(1, 2, 21);
  no_transport.proto = 0;
  EXPECT_FALSE(FutureFlow::Dispatch(no_transport, 1, data_id));
  ASSERT_TRUE(FutureFlow::Dispatch(Expected(0x0A000001, 0x0A000002, 2121), 1, data_id));
  store->SetFutureFlow(false);
  EXPECT_TRUE(Named(V4(0x0A000001), 40000, V4(0x0A000002), 2121).empty());
  EXPECT_EQ(FutureFlow::Pending(), 1u);
}

}  // namespace
}  // namespace zorv
