// The manolito plug-in: the datagrams of its UDP port and the TCP size
// request.
#include <gtest/gtest.h>

#include <string>

#include "manolito_inspector.h"
#include "testkit/byte_text.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

const std::string kStart = ByteText({0x3D, 0x4B, 0xD9});

class ManolitoTest : public ::testing::Test {
 protected:
  PortRuleRig<ManolitoInspector> rig{&ManolitoInspector::InitPlugin};
};

TEST_F(ManolitoTest, FirstDatagrams) {
  ExpectFirstPieces(kTransportUdp, ManolitoInspector::kUdpPort,
                    {
                        {"20 bytes", PaddedTo(kStart, 20), kDone, "IP UDP MANOLITO"},
                        {"19 bytes", PaddedTo(kStart, 19), kNoMatch, "IP UDP"},
                        {"21 bytes: waits", PaddedTo(kStart, 21), kMoreData, "IP UDP"},
                        {"40 bytes: waits", PaddedTo(kStart, 40), kMoreData, "IP UDP"},
                        {"20 bytes, another start", PaddedTo(ByteText({0x3D, 0x4B, 0xDA}), 20), kMoreData, "IP UDP"},
                    });
  // Only the port's rule looks at datagrams.
  ExpectFirstPieces(kTransportUdp, ManolitoInspector::kUdpPort + 1,
                    {{"another port", PaddedTo(kStart, 20), kNoMatch, "IP UDP"}});
}

TEST_F(ManolitoTest, UdpGivesUpAfterFifteenPackets) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, ManolitoInspector::kUdpPort);
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(w->Send(i % 2, std::string(40, 'x')), kMoreData) << i;
  EXPECT_EQ(w->Send(0, std::string(40, 'x')), StateAfter(kNoMatch));
  lyx::intrusive_ptr<Wire> late = FlowTo(kTransportUdp, ManolitoInspector::kUdpPort, 40001);
  for (int i = 1; i <= 15; ++i) late->Send(0, std::string(40, 'x'));
  EXPECT_EQ(late->Send(0, PaddedTo(kStart, 20)), kDone) << "the 16th packet is still looked at before the count";
}

TEST_F(ManolitoTest, SizeRequestOnAnyTcpPort) {
  for (uint16_t port : {uint16_t{41170}, uint16_t{80}, uint16_t{5000}}) {
    ExpectFirstPieces(kTransportTcp, port,
                      {
                          {"size request", "SIZ 4096000\r\n", kDone, "IP TCP MANOLITO"},
                          {"four bytes", "SIZ ", kDone, "IP TCP MANOLITO"},
                          {"without the space", "SIZE 4096\r\n", kNoMatch, "IP TCP"},
                          {"three bytes", "SIZ", kNoMatch, "IP TCP"},
                          {"lower case", "siz 4096\r\n", kNoMatch, "IP TCP"},
                      });
  }
}

TEST_F(ManolitoTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 2u); }

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// First data the TCP rule's test refuses is refused by the first call.
TEST(ManolitoFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<ManolitoInspector> rig{&ManolitoInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {"SIZ 1234\r\n"}}), 0u);
}

}  // namespace
}  // namespace zorv::testing
