// The playstation plug-in against stores of the test's own: the TCP game
// hello and matching header, the UDP hellos and request and reply, and the
// web rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playstation_inspector.h"
#include "stack_names.h"
#include "testkit/flow_pieces.h"
#include "testkit/port_rule_rig.h"
#include "testkit/service_table_rig.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

// A datagram of `size` bytes opening with `head` and holding "ps3" at `tag`.
std::string Hello(const std::string& head, size_t size, size_t tag) {
  std::string d(size, '\x07');
  d.replace(0, head.size(), head);
  if (tag + 3 <= size) d.replace(tag, 3, "ps3");
  return d;
}
const std::string kHelloA = Bytes("\xff\x03\x00\x5c\xff\xfe\xff\xfe", 8);
const std::string kHelloB = Bytes("\xff\x03\x04\x5c\xff\xfe\xff\xfe", 8);
const std::string kHelloC = Bytes("\xff\x83\xff\xfe\xff\xfe", 6);

// A TCP hello of `size` bytes.
std::string TcpHello(size_t size) {
  std::string d(size, '\x00');
  d[0] = '$';
  d.replace(6, 9, Bytes("\x00\x03\x00\x00\x06\x00\x04\x01\x00", 9));
  if (size >= 20) d.replace(16, 4, Bytes("\x02\x30\x82\x02", 4));
  return d;
}
// The matching header: 11 01, the length `length`, a blank at 8.
std::string Matching(size_t size, size_t length) {
  std::string d(size, 'm');
  d[0] = '\x11';
  d[1] = '\x01';
  d[2] = static_cast<char>(length >> 8);
  d[3] = static_cast<char>(length & 0xFF);
  d[8] = ' ';
  return d;
}

class PlaystationTest : public ::testing::Test {
 protected:
  PublishedPortStore store;
  ServiceTableRig<PlaystationInspector> rig{&PlaystationInspector::InitPlugin};
};

TEST_F(PlaystationTest, TcpGameHelloAndMatchingHeader) {
  const std::vector<FlowCase> cases = {
      {"one zero byte waits", {{0, Bytes("\x00", 1)}}, kMoreData, "IP TCP"},
      {"one non-zero byte", {{0, "x"}}, kNoMatch, "IP TCP"},
      {"hello of 23 bytes", {{0, TcpHello(23)}}, kDone, "IP TCP PS3GAME"},
      {"hello of 22 bytes", {{0, TcpHello(22)}}, kNoMatch, "IP TCP"},
      {"hello from the accepting side", {{1, TcpHello(23)}}, kNoMatch, "IP TCP"},
      {"matching header", {{0, Bytes("\x00", 1)}, {0, Matching(40, 40)}}, kDone, "IP TCP PS3MATCH"},
      {"matching length one off", {{0, Bytes("\x00", 1)}, {0, Matching(40, 41)}}, kNoMatch, "IP TCP"},
      {"matching header of 8 bytes", {{0, Bytes("\x00", 1)}, {0, Matching(8, 8)}}, kNoMatch, "IP TCP"},
      {"reply after a one-byte packet", {{0, Bytes("\x00", 1)}, {1, Matching(40, 40)}}, kNoMatch, "IP TCP"},
  };
  ExpectFlowCases(kTransportTcp, 5223, cases);
}

TEST_F(PlaystationTest, UdpHellosAndExchange) {
  std::string request = Bytes("\x96\x20\x00", 3) + std::string(30, '\x01');
  std::string reply = Bytes("\x99\x1a\x00", 3) + std::string(36, '\x01');
  const std::vector<FlowCase> cases = {
      {"hello A of 96", {{0, Hello(kHelloA, 96, 32)}}, kDone, "IP UDP PS3GAME"},
      {"hello B of 1120", {{0, Hello(kHelloB, 1120, 32)}}, kDone, "IP UDP PS3GAME"},
      {"hello B of 1000", {{0, Hello(kHelloB, 1000, 32)}}, kNoMatch, "IP UDP"},
      {"hello A without the tag", {{0, Hello(kHelloA, 96, 40)}}, kNoMatch, "IP UDP"},
      {"hello C of 94", {{0, Hello(kHelloC, 94, 30)}}, kDone, "IP UDP PS3GAME"},
      {"hello C of 96", {{0, Hello(kHelloC, 96, 30)}}, kNoMatch, "IP UDP"},
      {"request and reply", {{0, request}, {1, reply}}, kDone, "IP UDP PS3GAME"},
      {"reply first", {{0, reply}}, kNoMatch, "IP UDP"},
      {"request of 34 bytes", {{0, request + "x"}}, kNoMatch, "IP UDP"},
  };
  ExpectFlowCases(kTransportUdp, 3658, cases);
}

TEST_F(PlaystationTest, WebRules) {
  EXPECT_EQ(rig.Named("Host", "a0.ww.np.dl.playstation.net"), "PSNETWRK");
  EXPECT_EQ(rig.Named("Host", "www.playstation.com"), "PSSITE");
  EXPECT_EQ(rig.Named("Referer", "https://www.playstation.com/en-us/"), "PSSITE");
  EXPECT_EQ(rig.Named("User-Agent", "PS3Update-agent/1.0.0 libhttp/1.0.0"), "PSNETWRK");
  EXPECT_EQ(rig.Named("User-Agent", "Mozilla/5.0 (PLAYSTATION 3; 1.00)"), "PSNETWRK");
  EXPECT_EQ(rig.Named("User-Agent", "PS3Application libhttp/4.5.0"), "");
  EXPECT_EQ(rig.NamedOnTopOf("PSSITE", "Host", "store.playstation.com"), "PSSITE");
  EXPECT_EQ(rig.TlsNamed("*.playstation.com"), "PSSITE");
  EXPECT_EQ(rig.TlsNamed("*.playstation.net"), "PSNETWRK");
}

TEST_F(PlaystationTest, TheTeardownRemovesEveryRule) {
  EXPECT_EQ(store.ports->RuleCount(), 10u);
  rig.own()->ExitThread();
  EXPECT_EQ(store.ports->RuleCount(), 0u);
  EXPECT_EQ(rig.http().RuleCount(), 0u);
  EXPECT_TRUE(rig.tls().rules.empty());
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// Wherever a row's first-data test refuses, the first call answers no
// match; the bodies are each form's first packet (the reply's too, which
// must never pass as a first packet).
TEST(PlaystationFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<PlaystationInspector> rig{&PlaystationInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {TcpHello(30), Matching(40, 40), Hello(kHelloA, 96, 32),
                                          Hello(kHelloC, 94, 30), Hello(Bytes("\x96\x20\x00", 3), 33, 40),
                                          Hello(Bytes("\x99\x1a\x00", 3), 39, 40)}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing
