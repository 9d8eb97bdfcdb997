// The hosted store on two workers: a consumer's learnt rule reaches both
// through the consumer's event, and the store's own event keeps the
// rule's fate alike on both (renewed while used, or gone after its use).
#include <gtest/gtest.h>

#include <cstring>

#include "answering_inspector.h"
#include "openvpn_inspector.h"
#include "testkit/worker_rig.h"
#include "zorv/host_services.h"
#include "zorv/inspector_chain.h"
#include "zorv/sync_events.h"

namespace zorv::openvpn {
namespace {

// The event of a consumer of the store, as securitykiss's or spotflux's.
constexpr SyncEventId kLearntServerEvent{250};
constexpr uint32_t kLifetime = 30;

struct LearntServer {
  IpAddr address;
  uint16_t port;
  ExpiryType type;
};

const IpAddr kServer(0, 0xC6336407);  // 198.51.100.7
const IpAddr kClient(0, 0x0A000001);

IpPortRuleStore* HostedStore() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleOpenvpn, kIfaceIpPortRules); }

// The consumer's handler: the learnt server becomes a rule of the hosted
// store of the worker it runs on.
void AddLearntServer(void*, const void* payload, uint32_t size) {
  LearntServer s;
  if (size != sizeof s) return;
  std::memcpy(&s, payload, sizeof s);
  IpPortRuleStore* store = HostedStore();
  if (!store) return;
  // The consumer's callback, held by the rule alone.
  lyx::intrusive_ptr<Inspector> consumer(new (kLocalPool) testing::Answering(kDone));
  uint8_t udp = kTransportUdp;
  IpAddr first = s.address;
  IpAddr last = s.address;
  store->AddRule(udp, InspectorCallback(consumer.get()), s.port, s.port, first, last, kLearntServerEvent, kLifetime,
                 s.type, kPriorityDefault);
}

class OpenvpnStoreOnTwoWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.ready());
    for (unsigned i = 0; i < Rig::kWorkers; ++i)
      rig.RunOn(i, [] { EXPECT_TRUE(RegisterSyncHandler(kLearntServerEvent, nullptr, &AddLearntServer)); });
    AllAt(1000);
  }
  void TearDown() override {
    for (unsigned i = 0; i < Rig::kWorkers; ++i)
      rig.RunOn(i, [] {
        ClearSyncHandler(kLearntServerEvent, nullptr);
        SetThreadClock(0);
      });
  }
  using Rig = testing::WorkerRig<OpenvpnInspector>;

  void AllAt(uint64_t sec) {
    for (unsigned i = 0; i < Rig::kWorkers; ++i) rig.RunOn(i, [sec] { SetThreadClock(sec * 1000000); });
  }
  void Learn(ExpiryType type) {
    rig.RunOn(0, [type] {
      LearntServer s{kServer, 1194, type};
      EXPECT_TRUE(PostSyncEvent(kLearntServerEvent, &s, sizeof s));
    });
    rig.Settle();
  }
  // A new connection to the server on worker i: whether a rule took it.
  bool Connect(unsigned i) {
    bool taken = false;
    rig.RunOn(i, [&] {
      InspectorChain chain;
      IpAddr client = kClient;
      IpAddr server = kServer;
      HostedStore()->SetupInspection(client, server, 40000, 1194, kTransportUdp, chain);
      taken = !chain.empty();
    });
    rig.Settle();
    return taken;
  }
  uint64_t Rules(unsigned i) {
    uint64_t n = 0;
    rig.RunOn(i, [&] {
      HostedStore()->Purge();
      n = HostedStore()->RuleCount();
    });
    return n;
  }

  Rig rig{&OpenvpnInspector::InitPlugin};
};

TEST_F(OpenvpnStoreOnTwoWorkers, TheStoreIsPublishedOnEachWorker) {
  IpPortRuleStore* stores[Rig::kWorkers] = {};
  for (unsigned i = 0; i < Rig::kWorkers; ++i) rig.RunOn(i, [&] { stores[i] = HostedStore(); });
  EXPECT_NE(stores[0], nullptr);
  EXPECT_NE(stores[1], nullptr);
  EXPECT_NE(stores[0], stores[1]);
}

TEST_F(OpenvpnStoreOnTwoWorkers, AnEventPostedOnOneAddsTheRuleOnBoth) {
  Learn(kExpiryFixed);
  EXPECT_EQ(Rules(0), 1u);
  EXPECT_EQ(Rules(1), 1u);
}

TEST_F(OpenvpnStoreOnTwoWorkers, ASingleUseRuleHitOnTheSecondGoesOnBoth) {
  Learn(kExpirySingleUse);
  ASSERT_EQ(Rules(0), 1u);
  EXPECT_TRUE(Connect(1));
  EXPECT_EQ(Rules(1), 0u);
  EXPECT_EQ(Rules(0), 0u);
  EXPECT_FALSE(Connect(0));
}

TEST_F(OpenvpnStoreOnTwoWorkers, ARenewedRuleOutlivesItsLifetimeWhileItIsUsed) {
  Learn(kExpiryRenewOnUse);
  // Used on worker 1 every 20 s, the rule lives on both past its 30 s.
  for (uint64_t t = 1020; t <= 1100; t += 20) {
    AllAt(t);
    EXPECT_TRUE(Connect(1)) << t;
    EXPECT_EQ(Rules(0), 1u) << t;
  }
  // Unused, it goes at its deadline on both.
  AllAt(1100 + kLifetime + 1);
  EXPECT_EQ(Rules(0), 0u);
  EXPECT_EQ(Rules(1), 0u);
}

TEST_F(OpenvpnStoreOnTwoWorkers, AFixedRuleGoesAtItsFirstDeadlineWhateverItsUse) {
  Learn(kExpiryFixed);
  AllAt(1020);
  EXPECT_TRUE(Connect(1));
  AllAt(1000 + kLifetime + 1);
  EXPECT_EQ(Rules(0), 0u);
  EXPECT_EQ(Rules(1), 0u);
}

}  // namespace
}  // namespace zorv::openvpn
