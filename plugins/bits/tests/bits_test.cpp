// The bits plug-in bound with the real http plug-in.
#include <gtest/gtest.h>

#include "testkit/http_rig.h"
#include "bits_inspector.h"

namespace zorv::testing {
namespace {

class BitsTest : public ::testing::Test {
 protected:
  HttpRig<BitsInspector> rig{&BitsInspector::InitPlugin};
};

TEST_F(BitsTest, BitsDownloadsReadMsbits) {
  struct Case {
    const char* agent;
    const char* names;
  };
  const Case cases[] = {
      {"Microsoft BITS/7.8", "TCP HTTP MSBITS"},
      {"microsoft bits/10.0", "TCP HTTP MSBITS"},
      {"Microsoft BITS/", "TCP HTTP MSBITS"},
      {"Microsoft BITS", "TCP HTTP"},
      {"Mozilla/5.0 Microsoft BITS/7.8", "TCP HTTP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, std::string("GET /updates/kb.cab HTTP/1.1\r\nAccept: */*\r\nRange: bytes=0-65535\r\nUser-Agent: ") +
                   c.agent + "\r\nHost: dl.example\r\n\r\n");
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.agent;
  }
}

// The agent rule is weak: a rule of the usual priority that the same
// request matches names it, whichever header comes first.
TEST_F(BitsTest, TheAgentRuleYieldsToARuleOfTheUsualPriority) {
  ASSERT_TRUE(RegisterProtocol("CLAIMED"));
  lyx::intrusive_ptr<AppPusher> host(new (kLocalPool) AppPusher(GetProtocolId("CLAIMED")));
  ASSERT_TRUE(rig.HeaderRules()->AddRule("Host", "dl.example", InspectorCallback(host.get()), kPriorityDefault,
                                         SyncEventId::None, 0, kExpiryFixed));
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  w->Send(0, "HEAD /kb.cab HTTP/1.1\r\nUser-Agent: Microsoft BITS/7.8\r\nHost: dl.example\r\n\r\n");
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP CLAIMED");
  rig.HeaderRules()->RemoveRule("Host", "dl.example", InspectorCallback(host.get()));
}

TEST_F(BitsTest, MsbitsIsNotPushedTwice) {
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  w->app_stack.Push(GetProtocolId("MSBITS"), true);
  PktInfo p(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(w.get());
  EXPECT_EQ(rig.own()->Inspect(nullptr, p, w->tuple, conn), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP MSBITS");
}

TEST_F(BitsTest, TheRuleLeavesWithTheInstance) {
  ASSERT_EQ(rig.HeaderRules()->RuleCount(), 1u);
  PluginEntries<BitsInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing
