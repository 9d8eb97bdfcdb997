// The stores a plug-in hosts: creation with the event registration, the
// rule-use event's serialisers, and the hand-off to a hosted IP and port
// store's callbacks.
#include <gtest/gtest.h>

#include "answering_inspector.h"
#include "engine_fixture.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/hosted_rule_store.h"
#include "framework/module_ids.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "zorv/types.h"

namespace zorv {
namespace {

constexpr SyncEventId kOwnEvent{151};

struct OwnParent : ParentDpi {};

TEST(HostedRuleStore, EachKindIsCreatedForItsEventAndRegisteredAsItsHandler) {
  lyx::intrusive_ptr<IpPortRuleStore> ports;
  ASSERT_TRUE(InitHostedIpPortStore(kOwnEvent, ports));
  ASSERT_TRUE(ports);
  EXPECT_EQ(ports->sync_event(), kOwnEvent);
  EXPECT_TRUE(ClearSyncHandler(kOwnEvent, ports.get()));  // it was the handler
  lyx::intrusive_ptr<KeyValueRuleStore> names;
  ASSERT_TRUE(InitHostedKeyValueStore(kOwnEvent, names));
  EXPECT_TRUE(ClearSyncHandler(kOwnEvent, names.get()));
}

TEST(HostedRuleStore, NoStoreWithoutMemory) {
  lyx::intrusive_ptr<IpPortRuleStore> ports;
  {
    testing::HeapExhausted exhausted;
    EXPECT_FALSE(InitHostedIpPortStore(kOwnEvent, ports));
  }
  EXPECT_FALSE(ports);
}

TEST(HostedRuleStore, TheRuleUseEventTravelsAs41Bytes) {
  EXPECT_TRUE(RegisterIpPortRuleEventSerialization(kOwnEvent));
  EXPECT_EQ(IpPortRuleEventWireSize(kIpPortRuleEventHostSize), kIpPortRuleEventWireSize);
}

TEST(HostedRuleStore, HandoffToStoreRunsTheRulesOfThePacketsTuple) {
  lyx::intrusive_ptr<IpPortRuleStore> store(new (kLocalPool) IpPortRuleStore(SyncEventId::None));
  lyx::intrusive_ptr<testing::Answering> child(new (kLocalPool) testing::Answering(kDone));
  uint8_t udp = 17;
  uint16_t port = 3478;
  IpAddr any, any_last;
  ASSERT_TRUE(store->AddRule(udp, InspectorCallback(child.get()), port, port, any, any_last, SyncEventId::None, 0,
                             kExpiryFixed, kPriorityDefault));
  OwnParent parent;
  PktInfo packet(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn;
  Tuple hit;
  hit.src = IpAddr(0, 0x0A000001);
  hit.dst = IpAddr(0, 0x0A000002);
  hit.sport = 40000;
  hit.dport = 3478;
  hit.proto = 17;
  EXPECT_EQ(HandoffToStore(&parent, store.get(), packet, hit, conn), kDone);
  EXPECT_EQ(child->calls, 1);
  EXPECT_EQ(child->parent_seen, &parent);
  Tuple miss = hit;
  miss.dport = 3479;
  EXPECT_EQ(HandoffToStore(&parent, store.get(), packet, miss, conn), kNoMatch);
  EXPECT_EQ(HandoffToStore(&parent, nullptr, packet, hit, conn), kNoMatch);
  EXPECT_EQ(child->calls, 1);
  EXPECT_EQ(store->RuleCount(), 1u);  // the rule stays; the chain was the call's own
}

TEST(HostedIpPortStore, PublishedUntilWithdrawnAndHandlingItsEventMeanwhile) {
  constexpr uint32_t kOwnModule = 400;
  HostedIpPortStore hosted(kOwnModule, kOwnEvent);
  EXPECT_FALSE(hosted.Publish());  // nothing to publish before the start
  ASSERT_TRUE(hosted.Start());
  ASSERT_TRUE(hosted.Publish());
  EXPECT_EQ(InterfaceBroker::Get<IpPortRuleStore>(kOwnModule, kIfaceIpPortRules), hosted.get());
  EXPECT_EQ(hosted.get()->sync_event(), kOwnEvent);
  lyx::intrusive_ptr<IpPortRuleStore> consumer(hosted.get());  // a consumer's reference
  hosted.Withdraw();
  EXPECT_EQ(InterfaceBroker::Get<IpPortRuleStore>(kOwnModule, kIfaceIpPortRules), nullptr);
  // The handler went with the publication: no event reaches the store now.
  EXPECT_FALSE(ClearSyncHandler(kOwnEvent, consumer.get()));
}

TEST(HostedIpPortStore, AWithdrawalLeavesAnotherStorePublishedUnderTheSameNumbers) {
  constexpr uint32_t kOwnModule = 401;
  lyx::intrusive_ptr<IpPortRuleStore> other(new (kLocalPool) IpPortRuleStore(SyncEventId::None));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kOwnModule, kIfaceIpPortRules, other.get()));
  {
    HostedIpPortStore hosted(kOwnModule, kOwnEvent);
    ASSERT_TRUE(hosted.Start());
    EXPECT_FALSE(hosted.Publish());  // taken
    hosted.Withdraw();
    EXPECT_EQ(InterfaceBroker::Get<IpPortRuleStore>(kOwnModule, kIfaceIpPortRules), other.get());
  }
  EXPECT_TRUE(InterfaceBroker::UnregisterInterface(kOwnModule, kIfaceIpPortRules, other.get()));
}

TEST(HostedIpPortStore, TheEndOfTheHostClearsTheHandlerOfAStoreNeverWithdrawn) {
  lyx::intrusive_ptr<IpPortRuleStore> kept;
  {
    HostedIpPortStore hosted(402, kOwnEvent);
    ASSERT_TRUE(hosted.Start());
    kept = hosted.get();
  }
  EXPECT_FALSE(ClearSyncHandler(kOwnEvent, kept.get()));
  EXPECT_EQ(kept->sync_event(), kOwnEvent);  // the store itself lives on
}

}  // namespace
}  // namespace zorv
