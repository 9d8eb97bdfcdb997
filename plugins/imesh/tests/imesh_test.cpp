// The imesh plug-in: the fixed headers of TCP 1863 and of the UDP ports,
// the two-byte exchange on every TCP port, and its web rules with the real
// http plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imesh_inspector.h"
#include "testkit/byte_text.h"
#include "testkit/http_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

// A TCP 1863 header: the first byte, filler, then the four bytes at 10.
std::string PortHeader(uint8_t first, std::initializer_list<uint8_t> tail, size_t size = 14) {
  std::string h = ByteText({first}) + std::string(9, '\x01') + ByteText(tail);
  return PaddedTo(h, size, '\x02');
}

std::string DatagramHead(std::initializer_list<uint8_t> head, std::initializer_list<uint8_t> tail,
                         size_t size = 40) {
  std::string d = PaddedTo(ByteText(head), 24, '\x03') + ByteText(tail);
  return PaddedTo(d, size, '\x03');
}

class iMeshTest : public ::testing::Test {
 protected:
  PortRuleRig<iMeshInspector> rig{&iMeshInspector::InitPlugin};
};

TEST_F(iMeshTest, Port1863Headers) {
  const uint16_t port = iMeshInspector::kMessengerPort;
  ExpectFirstPieces(kTransportTcp, port,
                    {
                        {"first form", PortHeader(0x1C, {0xFC, 0xFF, 0x07, 0x80}), kDone, "IP TCP IMESH"},
                        {"second form", PortHeader(0x40, {0xFC, 0xFF, 0x04, 0x80}), kDone, "IP TCP IMESH"},
                        {"longer", PortHeader(0x1C, {0xFC, 0xFF, 0x07, 0x80}, 200), kDone, "IP TCP IMESH"},
                        {"13 bytes", PortHeader(0x1C, {0xFC, 0xFF, 0x07, 0x80}).substr(0, 13), kNoMatch,
                         "IP TCP"},
                        {"forms crossed", PortHeader(0x1C, {0xFC, 0xFF, 0x04, 0x80}), kNoMatch, "IP TCP"},
                        {"other first byte", PortHeader(0x1D, {0xFC, 0xFF, 0x07, 0x80}), kNoMatch, "IP TCP"},
                        {"messenger text", "VER 1 MSNP21 CVR0\r\n", kNoMatch, "IP TCP"},
                    });
}

TEST_F(iMeshTest, TheTwoByteExchange) {
  struct Step {
    uint8_t direction;
    std::string bytes;
    uint32_t state;
  };
  const std::string poll = ByteText({0x06, 0x00});
  const std::string answer = ByteText({0x04, 0x00});
  const uint32_t m = kMoreData;
  const uint32_t gone = StateAfter(kNoMatch);
  const std::vector<std::vector<Step>> exchanges = {
      {{0, poll, m}, {1, answer, kDone}},
      {{0, poll, m}, {1, answer + "more", kDone}},
      {{0, poll, m}, {1, poll, m}, {0, poll, kDone}},
      {{0, poll, m}, {1, poll, m}, {0, poll + "x", kDone}},
      {{0, poll, m}, {1, poll, m}, {0, answer, gone}},
      {{0, poll + ByteText({0x00}), gone}},
      {{0, answer, gone}},
      {{0, ByteText({0x06}), gone}},
      {{0, poll, m}, {1, ByteText({0x04}), gone}},
      {{0, poll, m}, {1, ByteText({0x05, 0x00}), gone}},
  };
  uint16_t client = 41000;
  for (size_t e = 0; e < exchanges.size(); ++e) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5555, client++);
    for (size_t i = 0; i < exchanges[e].size(); ++i)
      EXPECT_EQ(w->Send(exchanges[e][i].direction, exchanges[e][i].bytes), exchanges[e][i].state)
          << "exchange " << e << " step " << i;
  }
}

TEST_F(iMeshTest, UdpHeads) {
  for (uint16_t port = iMeshInspector::kFirstUdpPort; port < iMeshInspector::kFirstUdpPort + 4; ++port) {
    ExpectFirstPieces(
        kTransportUdp, port,
        {
            {"first form", DatagramHead({2, 0, 0, 0, 1}, {0x40, 0, 0, 0}), kDone, "IP UDP IMESH"},
            {"second form", DatagramHead({2, 0, 0, 0, 0}, {0x08, 0xFD, 0x01, 0x00}), kDone, "IP UDP IMESH"},
            {"ends at 28", DatagramHead({2, 0, 0, 0, 1}, {0x40, 0, 0, 0}, 28), kDone, "IP UDP IMESH"},
            {"27 bytes", DatagramHead({2, 0, 0, 0, 1}, {0x40, 0, 0, 0}, 28).substr(0, 27), kNoMatch, "IP UDP"},
            {"forms crossed", DatagramHead({2, 0, 0, 0, 1}, {0x08, 0xFD, 0x01, 0x00}), kNoMatch, "IP UDP"},
            {"other head", DatagramHead({2, 0, 0, 0, 2}, {0x40, 0, 0, 0}), kNoMatch, "IP UDP"},
        });
  }
  ExpectFirstPieces(kTransportUdp, iMeshInspector::kFirstUdpPort + 4,
                    {{"port 64780", DatagramHead({2, 0, 0, 0, 1}, {0x40, 0, 0, 0}), kNoMatch, "IP UDP"}});
}

TEST_F(iMeshTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 6u); }

TEST(iMeshWeb, HostAndRefererRules) {
  HttpRig<iMeshInspector> rig{&iMeshInspector::InitPlugin};
  struct Case {
    const char* request;
    const char* names;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: www.imesh.com\r\n\r\n", "TCP HTTP IMESH"},
      {"GET /ad.gif HTTP/1.1\r\nHost: ads.example\r\nReferer: http://www.imesh.com/music\r\n\r\n",
       "TCP HTTP IMESH"},
      {"GET / HTTP/1.1\r\nHost: imesh.com.example\r\n\r\n", "TCP HTTP"},
      {"GET / HTTP/1.1\r\nHost: a.example\r\nReferer: https://www.imesh.com/music\r\n\r\n", "TCP HTTP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, c.request);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.request;
  }
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 2u);
  PluginEntries<iMeshInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// First data the TCP rule's test refuses is refused by the first call;
// the bodies are the poll and the answer.
TEST(ImeshFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<iMeshInspector> rig{&iMeshInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {std::string("\x06\x00", 2), std::string("\x04\x00", 2)}}), 0u);
}

}  // namespace
}  // namespace zorv::testing
