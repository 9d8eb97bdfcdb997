// The winmx plug-in: the handshake step by step, its deviations, the
// handshakes it keeps, and the web host rule with the real http plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/http_rig.h"
#include "testkit/keeping_neighbour.h"
#include "testkit/recogniser_test_support.h"
#include "winmx_inspector.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

constexpr uint16_t kPort = 6699;

struct Packet {
  uint8_t direction;
  size_t length;
};
// The whole handshake: "1" from the accepting side, then the sizes.
const std::vector<Packet> kHandshake = {{1, 1}, {0, 16}, {1, 16}, {0, 19}, {1, 6}, {0, 25}};

std::string Bytes(size_t length) { return length == 1 ? "1" : std::string(length, '\x5C'); }

class WinMXTest : public ::testing::Test {
 protected:
  WinMXInspector* own() const { return rig.own(); }
  PortRuleRig<WinMXInspector> rig{&WinMXInspector::InitPlugin};
};

TEST_F(WinMXTest, TheWholeHandshake) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kPort);
  for (size_t i = 0; i + 1 < kHandshake.size(); ++i) {
    EXPECT_EQ(w->Send(kHandshake[i].direction, Bytes(kHandshake[i].length)), kMoreData) << i;
    EXPECT_EQ(own()->HandshakeCount(), 1u);
  }
  EXPECT_EQ(w->Send(0, Bytes(25)), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP WINMX");
  EXPECT_EQ(own()->HandshakeCount(), 0u);
}

TEST_F(WinMXTest, TheHandshakeIsReadPacketByPacketWhateverANeighbourKeeps) {
  KeepingNeighbourRule keeper(rig.ports.get(), kTransportTcp);
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kPort);
  for (const Packet& p : kHandshake) w->Send(p.direction, Bytes(p.length));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP WINMX");
}

TEST_F(WinMXTest, EveryDeviationGivesUpAndForgets) {
  // At each step, the wrong length and the wrong direction.
  for (size_t at = 1; at < kHandshake.size(); ++at) {
    for (bool wrong_direction : {false, true}) {
      lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kPort, static_cast<uint16_t>(41000 + at * 2 + wrong_direction));
      for (size_t i = 0; i < at; ++i) w->Send(kHandshake[i].direction, Bytes(kHandshake[i].length));
      const uint8_t d = wrong_direction ? kHandshake[at].direction ^ 1 : kHandshake[at].direction;
      const size_t n = wrong_direction ? kHandshake[at].length : kHandshake[at].length + 1;
      EXPECT_EQ(w->Send(d, Bytes(n)), StateAfter(kNoMatch)) << at << " " << wrong_direction;
      EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP") << at;
      EXPECT_EQ(own()->HandshakeCount(), 0u) << at;
    }
  }
}

TEST_F(WinMXTest, FirstPackets) {
  struct Case {
    const char* what;
    uint8_t direction;
    std::string bytes;
    uint32_t state;
  };
  const Case cases[] = {
      {"greeting", 1, "1", kMoreData},
      {"greeting from the opening side", 0, "1", StateAfter(kNoMatch)},
      {"two bytes", 1, "11", StateAfter(kNoMatch)},
      {"another byte", 1, "2", StateAfter(kNoMatch)},
  };
  uint16_t client = 42000;
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kPort, client++);
    EXPECT_EQ(w->Send(c.direction, c.bytes), c.state) << c.what;
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP") << c.what;
    EXPECT_EQ(own()->HandshakeCount(), c.state == kMoreData ? 1u : 0u) << c.what;
    lyx::intrusive_ptr<Conn> conn(w.get());
    own()->OnEvent(conn, 0);
  }
}

TEST_F(WinMXTest, AWebRequestAfterTheGreeting) {
  struct Case {
    std::string request;
    bool named;
  };
  const Case cases[] = {
      {"GET /file.mp3 HTTP/1.0\r\n\r\n", true},
      {"GET", true},
      {"GE", false},
      {"POST /file HTTP/1.0\r\n\r\n", false},
      {"get /file HTTP/1.0\r\n\r\n", false},
      {std::string(17, 'x'), false},
  };
  uint16_t client = 43000;
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kPort, client++);
    EXPECT_EQ(w->Send(1, "1"), kMoreData);
    EXPECT_EQ(w->Send(0, c.request), c.named ? kDone : StateAfter(kNoMatch)) << c.request;
    EXPECT_EQ(own()->HandshakeCount(), 0u);
  }
  // A request from the accepting side is no step of the handshake.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kPort, client++);
  w->Send(1, "1");
  EXPECT_EQ(w->Send(1, "GET / HTTP/1.0\r\n\r\n"), StateAfter(kNoMatch));
}

TEST_F(WinMXTest, AConnectionEventForgetsTheHandshake) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kPort);
  w->Send(1, "1");
  ASSERT_EQ(own()->HandshakeCount(), 1u);
  lyx::intrusive_ptr<Conn> conn(w.get());
  own()->OnEvent(conn, 0);
  EXPECT_EQ(own()->HandshakeCount(), 0u);
}

// Past the bound a new greeting takes the place of the handshake that
// moved least recently: a whole handshake that starts then is still found,
// and the handshakes that gave way are counted.
TEST_F(WinMXTest, PastTheBoundTheNextHandshakeIsStillFoundAndTheEvictionsCounted) {
  std::vector<lyx::intrusive_ptr<Wire>> flows;
  constexpr uint64_t kPast = 5;
  for (uint64_t i = 0; i < WinMXInspector::kMaxHandshakes + kPast; ++i) {
    flows.push_back(FlowTo(kTransportTcp, kPort, static_cast<uint16_t>(1000 + i)));
    ASSERT_EQ(flows.back()->Send(1, "1"), kMoreData) << i;
  }
  EXPECT_EQ(own()->HandshakeCount(), WinMXInspector::kMaxHandshakes);
  EXPECT_EQ(own()->HandshakeEvictions(), kPast);
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kPort, 60000);
  for (size_t i = 0; i + 1 < kHandshake.size(); ++i)
    ASSERT_EQ(w->Send(kHandshake[i].direction, Bytes(kHandshake[i].length)), kMoreData) << i;
  EXPECT_EQ(w->Send(0, Bytes(25)), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP WINMX");
  EXPECT_EQ(own()->HandshakeEvictions(), kPast + 1);
  // The most recent of the open handshakes is still followed; the first gave way.
  EXPECT_EQ(flows.back()->Send(0, Bytes(16)), kMoreData);
  EXPECT_EQ(flows.front()->Send(0, Bytes(16)), StateAfter(kNoMatch));
}

TEST_F(WinMXTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 1u); }

TEST(WinMXWeb, RequestsToTheNetworksHost) {
  HttpRig<WinMXInspector> rig{&WinMXInspector::InitPlugin};
  struct Case {
    const char* request;
    const char* names;
  };
  const Case cases[] = {
      {"GET /patch HTTP/1.1\r\nHost: www.winmx.com\r\n\r\n", "TCP HTTP WINMX"},
      {"GET / HTTP/1.1\r\nHost: update.winmx.com\r\n\r\n", "TCP HTTP WINMX"},
      {"GET / HTTP/1.1\r\nHost: winmx.com.example\r\n\r\n", "TCP HTTP"},
      {"GET / HTTP/1.1\r\nHost: notwinmx.com\r\n\r\n", "TCP HTTP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, c.request);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.request;
  }
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 1u);
  PluginEntries<WinMXInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// First data the first-data test refuses is refused by the first call,
// which remembers no handshake.
TEST(WinmxFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<WinMXInspector> rig{&WinMXInspector::InitPlugin};
  FirstDataSweep sweep;
  sweep.bodies = {"1", "GET / HTTP/1.1\r\n"};
  sweep.state = [&] { return std::to_string(rig.own()->HandshakeCount()); };
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
