// The metacafe plug-in on the test thread, bound against an HTTP header
// store of the test's own: what its four rules name, that one message
// matching several of them is named once, and the rules' removal.
#include <gtest/gtest.h>

#include <string>

#include "metacafe_classifier.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/inspector_chain.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

class MetaCafeTest : public ::testing::Test {
 protected:
  MetaCafeTest() {
    static const bool ready = MetaCafeClassifier::InitPlugin() && RegisterProtocol("HTTP");
    EXPECT_TRUE(ready);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
    EXPECT_TRUE(PluginEntries<MetaCafeClassifier>::CreateInstance());
    EXPECT_TRUE(PluginEntries<MetaCafeClassifier>::BindInstance());
  }
  ~MetaCafeTest() override {
    PluginEntries<MetaCafeClassifier>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
  }
  // The connection's list after every rule that the message's Host and
  // Referer reach ran on it, as names separated by spaces.
  std::string Named(const std::string& host, const std::string& referer) {
    InspectorChain chain;
    http_->SetupRule("Host", host.data(), host.size(), chain);
    if (!referer.empty()) http_->SetupRule("Referer", referer.data(), referer.size(), chain);
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    conn->app_stack.Push(GetProtocolId("HTTP"), true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    for (const PrioritizedCallback& p : chain) EXPECT_EQ(p.callback(nullptr, packet, tuple, conn), kDone);
    std::string names;
    for (int32_t id : conn->app_stack) names += (names.empty() ? "" : " ") + std::string(GetProtocolName(id));
    return names;
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
};

TEST_F(MetaCafeTest, TheSiteItsContentAndItsPages) {
  struct Case {
    const char* host;
    const char* referer;
    const char* names;
  };
  const Case cases[] = {
      {"www.metacafe.com", "", "HTTP METACAFE"},
      {"s4.mcstatic.com", "", "HTTP METACAFE"},
      {"akvideos.metacafe.com", "", "HTTP METACAFE"},  // matches two rows, named once
      {"metacafe.com", "", "HTTP"},                    // the bare domain
      {"metacafe.com", "http://www.metacafe.com/watch/123/", "HTTP METACAFE"},
      {"ads.example.net", "http://www.metacafe.com/", "HTTP METACAFE"},
      {"ads.example.net", "http://www.metacafe.com", "HTTP"},  // no "/"
      {"www.metacafe.com", "http://www.metacafe.com/watch/1/", "HTTP METACAFE"},
      {"notmetacafe.com", "https://www.metacafe.com/", "HTTP"},
  };
  for (const Case& c : cases) EXPECT_EQ(Named(c.host, c.referer), c.names) << c.host << " " << c.referer;
}

TEST_F(MetaCafeTest, EveryRuleHoldsThePusherUntilItIsRemoved) {
  MetaCafeClassifier* own = ThreadInstance<MetaCafeClassifier>();
  ASSERT_NE(own, nullptr);
  lyx::intrusive_ptr<AppPusher> pusher(own->pusher());
  ASSERT_TRUE(pusher);
  EXPECT_EQ(pusher->id(), GetProtocolId("METACAFE"));
  EXPECT_EQ(http_->RuleCount(), 4u);
  PluginEntries<MetaCafeClassifier>::DestroyInstance();
  EXPECT_EQ(http_->RuleCount(), 0u);
  // The test's reference is the last one now.
  EXPECT_EQ(pusher->id(), GetProtocolId("METACAFE"));
  EXPECT_TRUE(PluginEntries<MetaCafeClassifier>::CreateInstance());
  EXPECT_TRUE(PluginEntries<MetaCafeClassifier>::BindInstance());
}

TEST_F(MetaCafeTest, WithoutTheHttpStoreNothingIsAdded) {
  PluginEntries<MetaCafeClassifier>::DestroyInstance();
  InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
  EXPECT_TRUE(PluginEntries<MetaCafeClassifier>::CreateInstance());
  EXPECT_TRUE(PluginEntries<MetaCafeClassifier>::BindInstance());
  EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
  EXPECT_EQ(http_->RuleCount(), 0u);
  PluginEntries<MetaCafeClassifier>::DestroyInstance();  // leaves the later store alone
  EXPECT_TRUE(PluginEntries<MetaCafeClassifier>::CreateInstance());
  EXPECT_TRUE(PluginEntries<MetaCafeClassifier>::BindInstance());
  EXPECT_EQ(http_->RuleCount(), 4u);
}

}  // namespace
}  // namespace zorv::testing
