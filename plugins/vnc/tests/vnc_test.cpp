// The vnc plug-in: the protocol-version line, the echoed 39-byte greetings
// and its web rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/classifier_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"
#include "vnc_inspector.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

class VncTest : public ::testing::Test {
 protected:
  PortRuleRig<VncInspector> rig{&VncInspector::InitPlugin};
};

// A greeting of 39 bytes whose last ten bytes are `tail`.
std::string Greeting(char fill, const std::string& tail) { return std::string(29, fill) + tail; }

TEST_F(VncTest, TheProtocolVersionLine) {
  ExpectFirstPieces(kTransportTcp, 5900,
                    {
                        {"3.8", "RFB 003.008\n", kDone, "IP TCP VNC"},
                        {"3.3", "RFB 003.003\n", kDone, "IP TCP VNC"},
                        {"thirteen bytes", "RFB 003.008\n\n", kNoMatch, "IP TCP"},
                        {"eleven bytes", "RFB 003.008", kNoMatch, "IP TCP"},
                        {"no dot at 7", "RFB 003,008\n", kNoMatch, "IP TCP"},
                        {"lower case", "rfb 003.008\n", kNoMatch, "IP TCP"},
                    });
}

TEST_F(VncTest, TheServerRepeatsTheClientsLastTenBytes) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5900);
  EXPECT_EQ(w->Send(0, Greeting('a', "0123456789")), kMoreData);
  EXPECT_EQ(w->Send(1, Greeting('b', "0123456789")), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP VNC");

  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportTcp, 5900);
  EXPECT_EQ(other->Send(0, Greeting('a', "0123456789")), kMoreData);
  EXPECT_EQ(other->Send(1, Greeting('b', "012345678X")), kDone);
  EXPECT_EQ(ProtocolNames(other->app_stack), "IP TCP");
}

TEST_F(VncTest, GreetingsOfOtherSizesOrOrders) {
  // The server speaking first, or a second client packet, is not the exchange.
  lyx::intrusive_ptr<Wire> server_first = FlowTo(kTransportTcp, 5900);
  server_first->Send(1, Greeting('b', "0123456789"));
  EXPECT_EQ(ProtocolNames(server_first->app_stack), "IP TCP");
  lyx::intrusive_ptr<Wire> forty = FlowTo(kTransportTcp, 5900);
  forty->Send(0, Greeting('a', "0123456789") + "x");
  EXPECT_EQ(ProtocolNames(forty->app_stack), "IP TCP");
}

TEST(VncWebTest, TheViewerArchiveAndTheServerHeader) {
  ClassifierRig<VncInspector> web;
  web.ExpectHeaders({
      {"GET", "/vncviewer.jar", "HTTP VNC"},
      {"GET", "/vncviewer.jar?port=5900", "HTTP VNC"},
      {"GET", "/files/vncviewer.jar", "HTTP"},
      {"Server", "RealVNC/4.0", "HTTP VNC"},
      {"Server", "Apache", "HTTP"},
  });
}

TEST_F(VncTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 1u); }

TEST_F(VncTest, MutatedGreetingsAreReadSafely) {
  EXPECT_GT(FeedMutatedSessions(kTransportTcp, 5900,
                                {{{1, "RFB 003.008\n"}, {0, "RFB 003.008\n"}},
                                 {{0, Greeting('a', "0123456789")}, {1, Greeting('b', "0123456789")}}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// First data the first-data test refuses is refused by the first call;
// the bodies are the version line and the greeting.
TEST(VncFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<VncInspector> rig{&VncInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {"RFB 003.008\n", Greeting('g', "0123456789")}}), 0u);
}

}  // namespace
}  // namespace zorv::testing
