// The netware plug-in against its own TCP port rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "netware_inspector.h"
#include "stack_names.h"

namespace zorv::testing {
namespace {

const std::string kRequest = std::string("DmdT") + std::string("\0\0\0\x17\0\0\0\x01\0\0\0\0\x11\x11\0\xff\x01\xff\x04", 19);
const std::string kReply = std::string("tNcP") + std::string("\0\0\0\x10\x33\x33\0\0\0\0\0\0", 12);

class NetwareTest : public ::testing::Test {
 protected:
  PortRuleRig<NetwareInspector> rig{&NetwareInspector::InitPlugin};
};

TEST_F(NetwareTest, RequestThenReplyOnEachPortReadsNetware) {
  for (const PortRuleRow& rule : NetwareInspector::kPortRules) {
    const uint16_t port = rule.port;
    lyx::intrusive_ptr<Wire> w = FlowTo(rule.transport, port);
    EXPECT_EQ(w->Send(0, kRequest), kKeep) << port;
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP") << port;
    EXPECT_EQ(w->Send(1, kReply), kDone) << port;
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP NETWARE") << port;
  }
}

TEST_F(NetwareTest, EitherSignatureMissingIsRefused) {
  struct Case {
    const char* what;
    std::string client;
    std::string server;  // empty: only the client speaks
  };
  const Case cases[] = {
      {"client without the request signature", "Dmdt" + kRequest.substr(4), ""},
      {"client shorter than the signature", "Dmd", ""},
      {"client sends the reply signature", kReply, ""},
      {"server without the reply signature", kRequest, "tNcp" + kReply.substr(4)},
      {"server shorter than the signature", kRequest, "tN"},
      {"server answers with the request signature", kRequest, kRequest},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 524);
    w->Send(0, c.client);
    if (!c.server.empty()) w->Send(1, c.server);
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP") << c.what;
  }
}

TEST_F(NetwareTest, NetwareIsNotPushedTwice) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 524);
  w->app_stack.Push(rig.own()->netware_id(), true);
  w->Send(0, kRequest);
  EXPECT_EQ(w->Send(1, kReply), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP NETWARE");
}

TEST_F(NetwareTest, TheRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig.ports->RuleCount(), 3u);
  PluginEntries<NetwareInspector>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
}

TEST_F(NetwareTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<NetwareInspector>(rig.ports.get(), 3u);
}

}  // namespace
}  // namespace zorv::testing
