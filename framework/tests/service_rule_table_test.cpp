// The service rule table walkers against stores of the test's own: every
// mask bit, both row forms and both end rows; the bind adds exactly the
// table's rules and the teardown takes exactly them out again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testkit/recording_tls_names.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/inspector_chain.h"
#include "framework/service_rule_table.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

constexpr ServiceStoreId kThirdId{264, 8};

// A base before Inspector, so that the callbacks need their adjustment.
struct Ballast {
  virtual ~Ballast() = default;
  int64_t filler = 0;
};

class Owner : public Ballast, public Inspector {
 public:
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  uint32_t OnChat(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
    ++chat_calls;
    return kDone;
  }
  uint32_t OnVoice(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
    ++voice_calls;
    return kDone | kKeepFollow;
  }
  int chat_calls = 0;
  int voice_calls = 0;
};

constexpr auto kChat = ServiceCall<&Owner::OnChat>;
constexpr auto kVoice = ServiceCall<&Owner::OnVoice>;

// One row per mask, then a row after the end that must never be seen.
const ServiceRule<Owner> kTable[] = {
    {StoreHttp, "User-Agent", "ChatClient/*", kChat, kPriorityWeak},
    {StoreTls, "Host", "tls-only.example", kChat},
    {StoreHttp | StoreTls, "Host", "both.example", kVoice},
    {StoreThird, "User-Agent", "ChatPhone*", kVoice},
    {AlsoSubdomains, "Host", "nowhere.example", kChat},
    {StoreHttp | AlsoSubdomains, "Host", "web.example", kChat},
    {StoreTls | AlsoSubdomains, "Host", "secure.example", kChat},
    {StoreHttp | StoreTls | AlsoSubdomains, "Host", "all.example", kVoice},
    {StoreThird | AlsoSubdomains, "Via", "sip.example", kChat},
    {StoreHttp | StoreTls | StoreThird | AlsoSubdomains, "Host", "every.example", kChat},
    ServiceRuleEnd<Owner>(),
    {StoreHttp | StoreTls | StoreThird, "Host", "after-the-end.example", kChat},
};

const ServiceRuleShort<Owner> kShortTable[] = {
    {StoreHttp, "Referer", "*.chat.example/*", kChat},
    {StoreHttp | StoreTls | AlsoSubdomains, "Host", "short.example", kVoice},
    {StoreThird, "User-Agent", "ShortPhone", kChat},
    {},
    {StoreHttp | StoreTls, "Host", "after-the-end.example", kChat},
};

const ServiceRule<Owner> kEmptyTable[] = {
    ServiceRuleEnd<Owner>(),
    {StoreHttp | StoreTls | StoreThird, "Host", "after-the-end.example", kChat},
};

// The callbacks that `store` offers for one field, with their priorities.
std::vector<int32_t> PrioritiesFor(KeyValueRuleStore* store, const char* key, const char* value) {
  InspectorChain chain;
  store->SetupRule(key, value, std::strlen(value), chain);
  std::vector<int32_t> out;
  for (const PrioritizedCallback& e : chain) out.push_back(e.priority);
  chain.clear();
  return out;
}

// Runs what `store` offers for one field on a connection.
uint32_t RunFirst(KeyValueRuleStore* store, const char* key, const char* value) {
  InspectorChain chain;
  store->SetupRule(key, value, std::strlen(value), chain);
  if (chain.empty()) return 0;
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn;
  const uint32_t r = chain.begin()->callback(nullptr, packet, tuple, conn);
  chain.clear();
  return r;
}

class ServiceRuleTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = new (kLocalPool) Owner;
    base_refs = owner->RefCount();
  }
  void TearDown() override {
    Unpublish();
    http.reset();
    third.reset();
  }
  void Publish(bool with_tls = true, bool with_third = true) {
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get()));
    if (with_tls)
      ASSERT_TRUE(
          InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls)));
    if (with_third) ASSERT_TRUE(InterfaceBroker::RegisterInterface(kThirdId.module, kThirdId.iface, third.get()));
  }
  void Unpublish() {
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get());
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls));
    InterfaceBroker::UnregisterInterface(kThirdId.module, kThirdId.iface, third.get());
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> third{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls;
  lyx::intrusive_ptr<Owner> owner;
  int32_t base_refs = 0;
};

TEST_F(ServiceRuleTableTest, BindAddsOneRulePerRowStoreAndPattern) {
  Publish();
  const ServiceRuleStores stores = FetchServiceRuleStores(kThirdId);
  AddServiceRules(owner.get(), kTable, stores);

  // HTTP: masks 1, 3, 9 (x2), 11 (x2), 15 (x2).
  EXPECT_EQ(http->RuleCount(), 8u);
  // TLS: masks 2, 3, 10 (x2), 11 (x2), 15 (x2); the key is not passed.
  const std::vector<std::string> names = {"tls-only.example", "both.example",     "secure.example",
                                          "*.secure.example", "all.example",      "*.all.example",
                                          "every.example",    "*.every.example"};
  EXPECT_EQ(tls.Patterns(), names);
  // Third store: masks 4, 12 (x2), 15 (x2).
  EXPECT_EQ(third->RuleCount(), 5u);
  // Each rule holds one reference on the owner.
  EXPECT_EQ(owner->RefCount(), base_refs + 8 + 8 + 5);

  // Priorities: the row's own, 30 when it gives none.
  EXPECT_EQ(PrioritiesFor(http.get(), "User-Agent", "ChatClient/2.1"), std::vector<int32_t>{kPriorityWeak});
  EXPECT_EQ(PrioritiesFor(http.get(), "Host", "both.example"), std::vector<int32_t>{kPriorityDefault});
  EXPECT_EQ(tls.rules[0].priority, kPriorityDefault);
  // The value as written and its sub-domains, nothing wider.
  EXPECT_EQ(PrioritiesFor(http.get(), "Host", "web.example").size(), 1u);
  EXPECT_EQ(PrioritiesFor(http.get(), "Host", "a.b.web.example").size(), 1u);
  EXPECT_TRUE(PrioritiesFor(http.get(), "Host", "otherweb.example").empty());
  EXPECT_EQ(PrioritiesFor(third.get(), "Via", "proxy.sip.example").size(), 1u);
  // Bit 8 alone selects no store; rows after the end row are not read.
  EXPECT_TRUE(PrioritiesFor(http.get(), "Host", "nowhere.example").empty());
  EXPECT_TRUE(PrioritiesFor(http.get(), "Host", "after-the-end.example").empty());

  // The callbacks reach the owner's members through the adjustment.
  EXPECT_EQ(RunFirst(http.get(), "Host", "both.example"), uint32_t{kDone | kKeepFollow});
  EXPECT_EQ(RunFirst(third.get(), "Via", "sip.example"), uint32_t{kDone});
  EXPECT_EQ(owner->voice_calls, 1);
  EXPECT_EQ(owner->chat_calls, 1);

  RemoveServiceRules(owner.get(), kTable, StillPublished(stores));
  EXPECT_EQ(http->RuleCount(), 0u);
  EXPECT_TRUE(tls.rules.empty());
  EXPECT_EQ(tls.removals, 8);
  EXPECT_EQ(third->RuleCount(), 0u);
  EXPECT_EQ(owner->RefCount(), base_refs);
}

TEST_F(ServiceRuleTableTest, ShortRowsGoInAtThirtyAndEndAtTheZeroRow) {
  Publish();
  const ServiceRuleStores stores = FetchServiceRuleStores(kThirdId);
  AddServiceRules(owner.get(), kShortTable, stores);
  EXPECT_EQ(http->RuleCount(), 3u);
  EXPECT_EQ(tls.Patterns(), (std::vector<std::string>{"short.example", "*.short.example"}));
  EXPECT_EQ(third->RuleCount(), 1u);
  EXPECT_EQ(PrioritiesFor(http.get(), "Referer", "http://www.chat.example/room"),
            std::vector<int32_t>{kPriorityDefault});
  EXPECT_EQ(PrioritiesFor(third.get(), "User-Agent", "ShortPhone"), std::vector<int32_t>{kPriorityDefault});
  EXPECT_TRUE(PrioritiesFor(http.get(), "Host", "after-the-end.example").empty());

  RemoveServiceRules(owner.get(), kShortTable, StillPublished(stores));
  EXPECT_EQ(http->RuleCount(), 0u);
  EXPECT_TRUE(tls.rules.empty());
  EXPECT_EQ(third->RuleCount(), 0u);
  EXPECT_EQ(owner->RefCount(), base_refs);
}

TEST_F(ServiceRuleTableTest, AnEndRowFirstInstallsNothing) {
  Publish();
  AddServiceRules(owner.get(), kEmptyTable, FetchServiceRuleStores(kThirdId));
  EXPECT_EQ(http->RuleCount(), 0u);
  EXPECT_TRUE(tls.rules.empty());
  EXPECT_EQ(third->RuleCount(), 0u);
  EXPECT_EQ(owner->RefCount(), base_refs);
}

TEST_F(ServiceRuleTableTest, AbsentStoresAreSkippedAtBothEnds) {
  // No third store, no TLS registry at the bind.
  Publish(false, false);
  const ServiceRuleStores stores = FetchServiceRuleStores(kThirdId);
  EXPECT_EQ(stores.tls, nullptr);
  EXPECT_EQ(stores.third, nullptr);
  AddServiceRules(owner.get(), kTable, stores);
  EXPECT_EQ(http->RuleCount(), 8u);

  // Both are published before the teardown: neither holds a rule of the
  // table, and the teardown leaves them alone.
  ASSERT_TRUE(
      InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls)));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kThirdId.module, kThirdId.iface, third.get()));
  const ServiceRuleStores now = StillPublished(stores);
  EXPECT_EQ(now.tls, nullptr);
  EXPECT_EQ(now.third, nullptr);
  RemoveServiceRules(owner.get(), kTable, now);
  EXPECT_EQ(tls.removals, 0);
  EXPECT_EQ(http->RuleCount(), 0u);
  EXPECT_EQ(owner->RefCount(), base_refs);
}

TEST_F(ServiceRuleTableTest, AStoreThatEndedBeforeTheTeardownIsNotTouched) {
  Publish();
  const ServiceRuleStores stores = FetchServiceRuleStores(kThirdId);
  AddServiceRules(owner.get(), kTable, stores);
  // The header store's plug-in ends its thread first.
  InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get());
  const ServiceRuleStores now = StillPublished(stores);
  EXPECT_EQ(now.http, nullptr);
  EXPECT_EQ(now.tls, stores.tls);
  EXPECT_EQ(now.third, stores.third);
  RemoveServiceRules(owner.get(), kTable, now);
  EXPECT_EQ(http->RuleCount(), 8u);  // left with the store, released with it
  EXPECT_TRUE(tls.rules.empty());
  EXPECT_EQ(third->RuleCount(), 0u);
  http.reset();
  EXPECT_EQ(owner->RefCount(), base_refs);
}

TEST_F(ServiceRuleTableTest, RowsWithoutKeyOrValueInstallNothingTheyCannotName) {
  // A short table ends at its zero mask only: a TLS row may leave the key
  // out, and a row without a value names nothing at all.
  const ServiceRuleShort<Owner> table[] = {
      {StoreTls | StoreHttp, nullptr, "keyless.example", kChat},
      {StoreHttp | StoreTls, "Host", nullptr, kChat},
      {},
  };
  Publish();
  const ServiceRuleStores stores = FetchServiceRuleStores(kThirdId);
  AddServiceRules(owner.get(), table, stores);
  EXPECT_EQ(http->RuleCount(), 0u);
  EXPECT_EQ(tls.Patterns(), std::vector<std::string>{"keyless.example"});
  RemoveServiceRules(owner.get(), table, StillPublished(stores));
  EXPECT_TRUE(tls.rules.empty());
  EXPECT_EQ(owner->RefCount(), base_refs);
}

}  // namespace
}  // namespace zorv::testing
