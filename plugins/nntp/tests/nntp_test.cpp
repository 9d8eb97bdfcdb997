// The nntp plug-in on the test thread: welcome lines, first commands and
// the provider push.
#include <string>

#include "testkit/port_rule_rig.h"
#include "nntp_inspector.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

class NntpTest : public ::testing::Test {
 protected:
  int32_t Id(const char* name) const { return GetProtocolId(name); }
  PortRuleRig<NntpInspector> rig_{&NntpInspector::InitPlugin};
};

TEST_F(NntpTest, BindAddsOneRulePerPortAndTheAnyPortRule) {
  EXPECT_EQ(rig_.ports->RuleCount(), 13u);
  EXPECT_EQ(rig_.own()->PusherCount(), 4u);
  for (const NntpProviderRow* row = kNntpProviders; row->host; ++row)
    EXPECT_EQ(std::string(row->welcome).size(), row->welcome_length) << row->host;
}

TEST_F(NntpTest, Welcome) {
  struct Case {
    const char* welcome;
    const char* provider;  // null: not named by the welcome
    bool waits;            // NNTP waits for the client's first command
  };
  const Case cases[] = {
      {"200 news.giganews.com ready\r\n", "GIGANEWS", false},
      {"201 news.astraweb.com\r\n", "ASTRAWEB", false},
      {"200 Supernews server ready\r\n", "SUPRNEWS", false},
      {"200 news.example.net\r\n", nullptr, true},
      {"502 access denied\r\n", nullptr, false},
      {"200news.giganews.com\r\n", nullptr, false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 119);
    w->Send(1, c.welcome);
    if (c.provider) {
      EXPECT_EQ(w->app_stack.Top(), Id(c.provider)) << c.welcome;
      EXPECT_TRUE(w->app_stack.Contains(Id("NNTP"))) << c.welcome;
    } else {
      EXPECT_FALSE(w->app_stack.Contains(Id("NNTP"))) << c.welcome;
      // Only a waiting check names the connection on the client's GROUP.
      w->Send(0, "GROUP a\r\n");
      EXPECT_EQ(w->app_stack.Contains(Id("NNTP")), c.waits) << c.welcome;
    }
  }
}

TEST_F(NntpTest, FirstCommand) {
  struct Case {
    const char* command;
    bool nntp;
  };
  const Case cases[] = {
      {"GROUP comp.lang.c\r\n", true}, {"mode reader\r\n", true}, {"AUTHINFO USER a\r\n", true},
      {"auth", true},  // fewer than 8 bytes: compared over what is there
      {"HELP\r\n", false},             {"LIST\r\n", true},        {"BODY 1\r\n", true},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 119);
    w->Send(1, "200 news.example.net\r\n");
    w->Send(0, c.command);
    EXPECT_EQ(w->app_stack.Contains(Id("NNTP")), c.nntp) << c.command;
  }
  // A client that speaks before the server has sent four bytes.
  lyx::intrusive_ptr<Wire> early = FlowTo(kTransportTcp, 119);
  early->Send(0, "GROUP a\r\n");
  early->Send(1, "200 news.example.net\r\n");
  early->Send(0, "GROUP b\r\n");
  EXPECT_FALSE(early->app_stack.Contains(Id("NNTP")));
}

}  // namespace
}  // namespace zorv::testing
