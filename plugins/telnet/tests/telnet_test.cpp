// The telnet plug-in on the test thread, bound against an IP and port
// store of the test's own: the opening negotiation and the terminal-type
// watcher.
#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "stack_names.h"
#include "telnet_inspector.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}
// IAC SB TERMINAL-TYPE IS <name> IAC SE
std::string TerminalIs(const std::string& name) { return Bytes({0xFF, 0xFA, 0x18, 0x00}) + name + Bytes({0xFF, 0xF0}); }

class TelnetTest : public ::testing::Test {
 protected:
  PortRuleRig<TelnetInspector> rig_{&TelnetInspector::InitPlugin};
};

TEST_F(TelnetTest, TheOpeningSegment) {
  struct Case {
    const char* what;
    std::string first;
    uint32_t result;
    const char* stack;
  };
  const Case cases[] = {
      {"DO TERMINAL-TYPE starts a watcher", Bytes({0xFF, 0xFD, 0x18}), kKeep, "IP TCP TELNET"},
      {"WILL ECHO, DO TN3270E", Bytes({0xFF, 0xFB, 0x01, 0xFF, 0xFD, 0x28}), kDone, "IP TCP TELNET TN3270"},
      {"WILL TN3270E only", Bytes({0xFF, 0xFB, 0x28}), kDone, "IP TCP TELNET"},
      {"a server's usual offers", Bytes({0xFF, 0xFD, 0x20, 0xFF, 0xFD, 0x23, 0xFF, 0xFB, 0x03}), kDone,
       "IP TCP TELNET"},
      {"four bytes", Bytes({0xFF, 0xFD, 0x18, 0xFF}), kNoMatch, "IP TCP"},
      {"IAC IAC", Bytes({0xFF, 0xFF, 0x01}), kNoMatch, "IP TCP"},
      {"IAC and no command", Bytes({0xFF, 0x20, 0x01}), kNoMatch, "IP TCP"},
      {"a command after text", Bytes({0x41, 0x42, 0x43, 0xFF, 0xFD, 0x18}), kNoMatch, "IP TCP"},
      {"a login prompt", "login: ", kNoMatch, "IP TCP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 23);
    const uint32_t result = w->Send(1, c.first);
    if (c.result != kNoMatch) EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(ProtocolNames(w->app_stack), c.stack) << c.what;
  }
}

TEST_F(TelnetTest, AnEmptySegmentIsNoNegotiation) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 23);
  PktInfo p;
  lyx::intrusive_ptr<Conn> c(w.get());
  EXPECT_EQ(rig_.own()->Inspect(w.get(), p, w->tuple, c), kNoMatch);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
}

TEST_F(TelnetTest, BothRulesLeadToTheInspectorAndLeaveWithIt) {
  for (uint16_t port : {23, 2323}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    EXPECT_EQ(w->Send(1, Bytes({0xFF, 0xFB, 0x01})), kDone) << port;
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP TELNET") << port;
  }
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  PluginEntries<TelnetInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
}

TEST_F(TelnetTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<TelnetInspector>(rig_.ports.get(), 2u);
}

TEST_F(TelnetTest, TheWatcherFindsAnIbm3270TerminalInEitherDirection) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 23);
  EXPECT_EQ(w->Send(1, Bytes({0xFF, 0xFD, 0x18})), kKeep);
  EXPECT_EQ(w->Send(0, Bytes({0xFF, 0xFB, 0x18})), kKeep);
  EXPECT_EQ(w->Send(1, Bytes({0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0})), kKeep);  // SEND
  EXPECT_EQ(w->Send(0, TerminalIs("IBM-3278-2")), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP TELNET TN3270");
}

TEST_F(TelnetTest, TheWatcherStopsAtOtherTerminalsAndOtherData) {
  struct Case {
    const char* what;
    std::string next;
  };
  const Case cases[] = {
      {"another terminal, then text", TerminalIs("XTERM") + "login: "},
      {"text", "login: "},
      {"negotiation without the terminal type", Bytes({0xFF, 0xFB, 0x01})},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 23);
    w->Send(1, Bytes({0xFF, 0xFD, 0x18}));
    EXPECT_EQ(w->Send(0, c.next), kDone) << c.what;
    // The watcher of this direction is gone: a later IBM terminal is not read.
    w->Send(0, TerminalIs("IBM-3279-2"));
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP TELNET") << c.what;
  }
}

TEST_F(TelnetTest, TheWatcherRenewsItselfSixTimes) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 23);
  w->Send(1, Bytes({0xFF, 0xFD, 0x18}));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w->Send(0, Bytes({0xFF, 0xFB, 0x18})), kKeep) << i;
  EXPECT_EQ(w->Send(0, Bytes({0xFF, 0xFB, 0x18})), kDone);
  w->Send(0, TerminalIs("IBM-3278-2"));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP TELNET");
}

TEST_F(TelnetTest, AnUnendedSubnegotiationEndsTheSegment) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 23);
  w->Send(1, Bytes({0xFF, 0xFD, 0x18}));
  EXPECT_EQ(w->Send(0, Bytes({0xFF, 0xFA, 0x18, 0x00, 'X', 'T'})), kKeep);
  EXPECT_EQ(w->Send(0, TerminalIs("IBM-3278-2")), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP TELNET TN3270");
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data test of the any-port row: wherever it refuses a
// connection's first data, the first call refuses it too and changes
// nothing; the port table's ports keep entries without it.
TEST(TelnetInspectorFirstData, TheAnyPortRowRefusesOnlyWhatTheFirstCallRefuses) {
  ExpectAnyPortRowTestedBesideThePortTable<TelnetInspector>({std::string("\xff\xfd\x18\xff\xfb\x1f\xff\xfd\x28", 9)},
                                                            {23});
}

}  // namespace
}  // namespace zorv::testing
