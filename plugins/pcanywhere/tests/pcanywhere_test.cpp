// The pcanywhere plug-in: the openings of TCP sessions and UDP status
// queries among a flow's first packets, and its certificate name.
#include <gtest/gtest.h>

#include <string>

#include "pcanywhere_inspector.h"
#include "testkit/classifier_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"

namespace zorv::testing {
namespace {

const std::string kTcpOpening("\x00\x58\x08\x00\x7d", 5);
const std::string kUdpOpening("ST\x00\x01" "C", 5);

class PcanywhereTest : public ::testing::Test {
 protected:
  PortRuleRig<PcanywhereInspector> rig{&PcanywhereInspector::InitPlugin};
};

TEST_F(PcanywhereTest, FirstPackets) {
  ExpectFirstPieces(kTransportTcp, 5631,
                    {
                        {"session opening", kTcpOpening + "more", kDone, "IP TCP PCANYWHR"},
                        {"the status query's bytes over TCP", kUdpOpening, kMoreData, "IP TCP"},
                        {"four bytes", kTcpOpening.substr(0, 4), kMoreData, "IP TCP"},
                    });
  ExpectFirstPieces(kTransportUdp, 5632,
                    {
                        {"status query", kUdpOpening + "xyz", kDone, "IP UDP PCANYWHR"},
                        {"the session's bytes over UDP", kTcpOpening, kMoreData, "IP UDP"},
                    });
}

TEST_F(PcanywhereTest, TheOpeningMayComeInTheThirdPacket) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5631);
  EXPECT_EQ(w->Send(0, "hello"), kMoreData);
  EXPECT_EQ(w->Send(1, "there"), kMoreData);
  EXPECT_EQ(w->Send(0, kTcpOpening), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP PCANYWHR");
}

TEST_F(PcanywhereTest, GivesUpAfterFivePackets) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5631);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w->Send(i % 2, "nothing here"), kMoreData) << i;
  EXPECT_EQ(w->Send(0, kTcpOpening), kDone);  // the chain is empty: done
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
}

TEST(PcanywhereTlsTest, TheCertificateName) {
  ClassifierRig<PcanywhereInspector> tls(false, true);
  EXPECT_EQ(tls.NamedByServerName("pcAnywhere host"), "SSL PCANYWHR");
  EXPECT_EQ(tls.NamedByServerName("PCANYWHERE-7"), "SSL PCANYWHR");  // names are matched in any case
  EXPECT_EQ(tls.NamedByServerName("my-pcAnywhere"), "SSL");
}

TEST_F(PcanywhereTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 2u); }

TEST_F(PcanywhereTest, MutatedOpeningsAreReadSafely) {
  for (uint8_t proto : {kTransportTcp, kTransportUdp})
    EXPECT_GT(FeedMutatedSessions(proto, 5631, {{{1, "greeting"}, {0, kTcpOpening + "xy"}, {0, kUdpOpening}}}), 0u);
}

}  // namespace
}  // namespace zorv::testing
