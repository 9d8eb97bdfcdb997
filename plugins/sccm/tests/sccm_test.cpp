// The sccm plug-in bound with the real http plug-in: its HTTP rules, the
// two request methods it adds and the control-channel opening message.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/http_rig.h"
#include "sccm_inspector.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

const std::string kHandshakeText("S\0T\0A\0R\0T\0_\0H\0A\0N\0D\0S\0H\0A\0K\0E\0", 30);
// Six bytes of framing, the text and its end: 38 bytes.
std::string Opening() { return std::string("\x26\x00\x00\x00\x01\x00", 6) + kHandshakeText + std::string("\0\0", 2); }

class SccmTest : public ::testing::Test {
 protected:
  HttpRig<SCCMInspector> rig{&SCCMInspector::InitPlugin};
};

TEST_F(SccmTest, ClientRequests) {
  struct Case {
    const char* request_line;
    const char* agent;
    const char* names;
  };
  const Case cases[] = {
      {"CCM_POST /ccm_system/request HTTP/1.1", "Mozilla/5.0", "TCP HTTP SCCM"},
      {"GET /SMS_MP/.sms_aut?MPLIST HTTP/1.1", "Mozilla/5.0", "TCP HTTP SCCM"},
      {"HEAD /SMS_DP_SMSPKG$/pkg HTTP/1.1", "Mozilla/5.0", "TCP HTTP SCCM"},
      {"GET /CCM_Client/ccmsetup.cab HTTP/1.1", "Mozilla/5.0", "TCP HTTP SCCM"},
      {"HEAD /CCM_Client/ccmsetup.exe HTTP/1.1", "Mozilla/5.0", "TCP HTTP SCCM"},
      {"GET /CMApplicationCatalog/ HTTP/1.1", "Mozilla/5.0", "TCP HTTP SCCM"},
      {"POST /CMApplicationCatalogSvc/x HTTP/1.1", "Mozilla/5.0", "TCP HTTP SCCM"},
      {"GET /files/SMS_MP HTTP/1.1", "Mozilla/5.0", "TCP HTTP"},
      {"POST /SMS_MP/.sms_aut HTTP/1.1", "Mozilla/5.0", "TCP HTTP"},
      {"GET / HTTP/1.1", "ccmhttp", "TCP HTTP SCCM"},
      {"GET / HTTP/1.1", "ccmsetup", "TCP HTTP SCCM"},
      {"GET / HTTP/1.1", "SMS CCM 5.0", "TCP HTTP SCCM"},
      {"GET / HTTP/1.1", "ccmhttp/5.0", "TCP HTTP"},
      {"GET / HTTP/1.1", "Mozilla/5.0 SMS CCM", "TCP HTTP"},
      {"PROPFIND /SMS_DP_SMSPKG$/ HTTP/1.1", "Mozilla/5.0", "TCP HTTP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, std::string(c.request_line) + "\r\nHost: sccm.example\r\nUser-Agent: " + c.agent +
                   "\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.request_line << " / " << c.agent;
  }
}

TEST_F(SccmTest, TheControlChannelOpening) {
  struct Case {
    const char* what;
    std::string first;
    bool control;
  };
  std::string altered = Opening();
  altered[6 + 28] = 'X';  // the last byte compared
  const Case cases[] = {
      {"the opening message", Opening(), true},
      {"the text in a longer segment", Opening() + std::string(2, '\0'), false},
      {"one byte short", Opening().substr(0, 37), false},
      {"the last compared byte differs", altered, false},
      {"the text at another offset", std::string(3, 'x') + kHandshakeText + std::string(5, '\0'), false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, 10123);
    w->Send(0, c.first);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.control ? "IP TCP SCCM SCCMCTRL" : "IP TCP") << c.what;
    if (c.control) {
      EXPECT_EQ(w->app_stack.Current(), rig.own()->ProtocolId());
    }
  }
}

TEST_F(SccmTest, TheOpeningCountsOnlyAsTheFirstData) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 10123);
  w->Send(0, std::string(20, '\x01'));
  w->Send(0, Opening());
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
}

TEST_F(SccmTest, TheRulesLeaveWithTheInstanceAndTheMethodsStay) {
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 10u);
  const uint64_t ports = rig.ports->RuleCount();
  PluginEntries<SCCMInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 0u);
  EXPECT_EQ(rig.ports->RuleCount(), ports - 1);
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  w->Send(0, "CCM_POST /ccm_system/request HTTP/1.1\r\nHost: sccm.example\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP");
}

TEST_F(SccmTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<SCCMInspector>(rig.ports.get(), 1u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// First data the opening's test refuses is refused by the first call.
TEST(SccmFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<SCCMInspector> rig{&SCCMInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {Opening()}}), 0u);
}

}  // namespace
}  // namespace zorv::testing
