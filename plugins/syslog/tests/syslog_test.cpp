// The syslog plug-in against its own UDP port rule.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recogniser_test_support.h"
#include "syslog_inspector.h"

namespace zorv::testing {
namespace {

class SyslogTest : public ::testing::Test {
 protected:
  PortRuleRig<SyslogInspector> rig{&SyslogInspector::InitPlugin};
};

TEST_F(SyslogTest, MessagesToTheCollector) {
  ExpectFirstPieces(
      kTransportUdp, 514,
      {
          {"BSD message", "<34>Oct 11 22:14:15 mymachine su: 'su root' failed", kDone, "IP UDP SYSLOG"},
          {"RFC 5424 message", "<165>1 2003-10-11T22:14:15.003Z host app - ID47 - hello", kDone, "IP UDP SYSLOG"},
          {"one digit", "<7>kernel: boot", kDone, "IP UDP SYSLOG"},
          {"the priority after other text", "host: <13>message", kDone, "IP UDP SYSLOG"},
          {"no less-than sign", "Oct 11 22:14:15 mymachine su: failed", kNoMatch, "IP UDP"},
          {"empty brackets, no other greater-than sign", "<>Oct 11 22:14:15", kNoMatch, "IP UDP"},
          {"a letter in the brackets", "<3a>Oct 11 22:14:15", kNoMatch, "IP UDP"},
          {"empty brackets, then digits and a greater-than sign", "<>34>Oct", kNoMatch, "IP UDP"},
          {"never closed", "<34 Oct 11 22:14:15", kNoMatch, "IP UDP"},
          {"a less-than sign at the end", "message <", kNoMatch, "IP UDP"},
      });
}

TEST_F(SyslogTest, OnlyDatagramsToPort514) {
  // The rule matches either port; the collector's answer from 514 is not a
  // message, nor is the second direction of a conversation.
  lyx::intrusive_ptr<Wire> from_collector = FlowTo(kTransportUdp, 40000, 514);
  from_collector->Send(0, "<34>Oct 11 22:14:15 host su: failed");
  EXPECT_EQ(ProtocolNames(from_collector->app_stack), "IP UDP");

  lyx::intrusive_ptr<Wire> reply = FlowTo(kTransportUdp, 514);
  reply->Send(1, "<34>Oct 11 22:14:15 host su: failed");
  EXPECT_EQ(ProtocolNames(reply->app_stack), "IP UDP");
}

TEST_F(SyslogTest, ARefusalLeavesTheCurrentNameAlone) {
  EXPECT_TRUE(CurrentSurvivesRefusal(kTransportUdp, 514, "no priority here", rig.own()->protocol_id()));
}

TEST_F(SyslogTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 1u); }

}  // namespace
}  // namespace zorv::testing
