// The shoutcast plug-in on the test thread: the "icy-name" rule it adds to
// the HTTP store, and the replacement of the HTTP entry in place.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "shoutcast_inspector.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/plugin.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

class ShoutcastTest : public ::testing::Test {
 protected:
  ShoutcastTest() {
    static const bool ready = ShoutcastInspector::InitPlugin() && RegisterProtocol("ETH") && RegisterProtocol("TCP") &&
                              RegisterProtocol("X");
    EXPECT_TRUE(ready);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
    EXPECT_TRUE(PluginEntries<ShoutcastInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<ShoutcastInspector>::BindInstance());
  }
  ~ShoutcastTest() override {
    PluginEntries<ShoutcastInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
  }
  ShoutcastInspector* own() const { return ThreadInstance<ShoutcastInspector>(); }

  // The stack after the rule member ran on a connection holding `names`.
  std::vector<std::string> After(const std::vector<std::string>& names, std::string* current) {
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    for (const std::string& n : names) conn->app_stack.Push(GetProtocolId(n.c_str()), true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    EXPECT_EQ(own()->Inspect(nullptr, packet, tuple, conn), kDone);
    std::vector<std::string> out;
    for (int32_t id : conn->app_stack) out.push_back(GetProtocolName(id));
    *current = GetProtocolName(conn->app_stack.Current());
    return out;
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
};

TEST_F(ShoutcastTest, AnyIcyNameValueReachesTheMember) {
  InspectorChain chain;
  http_->SetupRule("ICY-Name", "Radio One", 9, chain);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain.begin()->callback.object(), own());
}

TEST_F(ShoutcastTest, TheFirstHttpEntryIsReplacedWhereItStands) {
  struct Case {
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {{"ETH", "TCP", "HTTP"}, {"ETH", "TCP", "SHOUTCAS"}},
      {{"ETH", "TCP", "HTTP", "X"}, {"ETH", "TCP", "SHOUTCAS", "X"}},
      {{"ETH", "TCP"}, {"ETH", "TCP"}},
      {{"HTTP", "TCP", "HTTP"}, {"SHOUTCAS", "TCP", "HTTP"}},
  };
  for (const Case& c : cases) {
    std::string current;
    EXPECT_EQ(After(c.before, &current), c.after);
    EXPECT_EQ(current, "SHOUTCAS");
  }
}

TEST_F(ShoutcastTest, TheRuleIsRemovedAtTheEnd) {
  EXPECT_EQ(http_->RuleCount(), 1u);
  PluginEntries<ShoutcastInspector>::DestroyInstance();
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_TRUE(PluginEntries<ShoutcastInspector>::CreateInstance());
  EXPECT_TRUE(PluginEntries<ShoutcastInspector>::BindInstance());
}

}  // namespace
}  // namespace zorv::testing
