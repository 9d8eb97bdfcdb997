// The directconnect plug-in: the first commands of TCP connections and
// datagrams, the reserved sender ports and the complete-command wait.
#include <gtest/gtest.h>

#include <string>

#include "directconnect_inspector.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

// A first piece of direction 0 from `sport`.
uint32_t FirstPiece(uint8_t proto, uint16_t sport, const std::string& bytes, std::string* names) {
  lyx::intrusive_ptr<Wire> w = FlowTo(proto, 5000, sport);
  const uint32_t state = w->Send(0, bytes);
  *names = ProtocolNames(w->app_stack);
  return state;
}

class DirectConnectTest : public ::testing::Test {
 protected:
  PortRuleRig<DirectConnectInspector> rig{&DirectConnectInspector::InitPlugin};
};

struct Case {
  const char* what;
  uint16_t sport;
  std::string bytes;
  uint32_t answer;  // kDone, kNoMatch or kMoreData
};

// Each case as the first piece of a flow from its sender port.
template <size_t N>
void ExpectCases(uint8_t proto, const Case (&cases)[N]) {
  const std::string below = proto == kTransportTcp ? "IP TCP" : "IP UDP";
  for (const Case& c : cases) {
    std::string names;
    EXPECT_EQ(FirstPiece(proto, c.sport, c.bytes, &names), StateAfter(c.answer)) << c.what;
    EXPECT_EQ(names, c.answer == kDone ? below + " DRCTCONN" : below) << c.what;
  }
}

TEST_F(DirectConnectTest, TcpFirstCommands) {
  const Case cases[] = {
      {"hub challenge from 411", 411, "$Lock EXTENDEDPROTOCOLABCABCABC Pk=DCPLUSPLUS0.868|", kDone},
      {"the same from 410", 410, "$Lock EXTENDEDPROTOCOLABCABCABC Pk=DCPLUSPLUS0.868|", kNoMatch},
      {"from port 1", 1, "$Lock x|", kNoMatch},
      {"lock alone", 1500, "$Lock", kDone},
      {"nickname to a peer", 1500, "$MyNick alice|$Lock EXTENDEDPROTOCOL Pk=x|", kDone},
      {"nickname without the space", 1500, "$MyNickalice|", kMoreData},
      {"lower case", 1500, "$lock x|", kMoreData},
      {"another complete command", 1500, "$Supports UserCommand NoGetINFO|", kMoreData},
      {"another command, incomplete", 1500, "$Supports UserCommand NoGetINFO", kNoMatch},
      {"a bar alone", 1500, "|", kMoreData},
      {"text", 1500, "GET / HTTP/1.1\r\n\r\n", kNoMatch},
  };
  ExpectCases(kTransportTcp, cases);
}

TEST_F(DirectConnectTest, CompleteCommandsWaitForTheFirstCommandThatNames) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5000, 1500);
  EXPECT_EQ(w->Send(0, "$Supports TTHF|"), kMoreData);
  EXPECT_EQ(w->Send(1, "$Direction Download 1234|"), kMoreData);
  EXPECT_EQ(w->Send(0, "$Lock EXTENDEDPROTOCOL Pk=x|"), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP DRCTCONN");
}

TEST_F(DirectConnectTest, Datagrams) {
  const Case cases[] = {
      {"search result", 5000, "$SR alice file.mp3\x05" "1234 1/3\x05TTH:ABC (192.0.2.1:411)|", kDone},
      {"ping", 5000, "$Ping 192.0.2.1:411|", kDone},
      {"up", 5000, "$Up|", kDone},
      {"search", 5000, "$Search Hub:alice F?T?0?9?song|", kDone},
      {"connect to me", 5000, "$ConnectToMe bob 192.0.2.1:412|", kDone},
      {"result from 410", 410, "$SR alice file|", kNoMatch},
      {"result from 411", 411, "$SR alice file|", kDone},
      {"without the dollar", 5000, "SR alice file|", kNoMatch},
      {"dollar alone", 5000, "$", kNoMatch},
      {"one letter short", 5000, "$S", kNoMatch},
      {"another command", 5000, "$Lock x|", kNoMatch},
      {"lower case", 5000, "$sr alice|", kNoMatch},
  };
  ExpectCases(kTransportUdp, cases);
}

TEST_F(DirectConnectTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 2u); }

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// A datagram the first-data test refuses is refused by the first call,
// from a high port too; the bodies are the datagram commands.
TEST(DirectConnectFirstData, RefusedDatagramsAreNoMatch) {
  FirstCallRig<DirectConnectInspector> rig{&DirectConnectInspector::InitPlugin};
  FirstDataSweep sweep;
  sweep.bodies = {"$SR a|", "$Up", "$Ping x|", "$Search Hub:x F?T?0?9?a|"};
  sweep.ports = {411, 4000};
  EXPECT_GT(rig.SweepRow(0, sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
