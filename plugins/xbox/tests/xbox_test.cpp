// The xbox plug-in against stores of the test's own: the console forms of
// UDP flows and their packet limit, the Teredo key exchange, the Kerberos
// listener, the learnt console's rules, and the web rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack_names.h"
#include "testkit/event_delivery.h"
#include "testkit/keeping_neighbour.h"
#include "testkit/flow_pieces.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recording_game_registries.h"
#include "testkit/service_table_rig.h"
#include "xbox_inspector.h"
#include "framework/sync_serializers.h"
#include "zorv/flow_buffer.h"
#include "zorv/host_services.h"

namespace zorv::testing {
namespace {

using xbox::XboxInspector;

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

// A Teredo datagram of `size` bytes: an IPv6 header whose UDP header (at
// 40) carries the given ports, the IKE request fields at `ike` and the
// console marker at `marker`.
std::string Teredo(size_t size, uint16_t ports, size_t ike, size_t marker) {
  std::string d(size, '\x11');
  d[0] = '\x60';
  for (size_t at : {size_t{40}, size_t{42}}) {
    d[at] = static_cast<char>(ports >> 8);
    d[at + 1] = static_cast<char>(ports & 0xFF);
  }
  if (ike + 8 <= size) d.replace(ike, 8, Bytes("\x21\x20\x22\x08\x00\x00\x00\x00", 8));
  if (marker + 6 <= size) d.replace(marker, 6, Bytes("\x26\x24\x4d\x38\xed\xdb", 6));
  return d;
}

class XboxTest : public ::testing::Test {
 protected:
  EventDelivery delivery;
  RecordingKerberosListeners kerberos;
  PublishedPortStore store;
  ServiceTableRig<XboxInspector> rig{&XboxInspector::InitPlugin};

  XboxInspector* xbox() { return rig.own(); }
  // Takes out the learnt rule of the console 10.0.0.1 port 3074.
  bool TakeLearntRule(uint8_t proto) {
    InspectorCallback cb = InspectorCallback::Bind<&XboxInspector::PushXbox>(xbox());
    IpAddr a(0, 0x0A000001), b(0, 0x0A000001);
    uint16_t port = xbox::kConsolePort, port_last = xbox::kConsolePort;
    return store.ports->RemoveRule(proto, cb, port, port_last, a, b);
  }
};

TEST_F(XboxTest, ConsoleFormsOfUdpFlows) {
  struct Case {
    const char* what;
    std::string datagram;
    uint32_t state;
    const char* names;
  };
  const Case cases[] = {
      {"hello", Bytes("\x00\x00\x00\x00\x01\x58\x01\x00\x00\x00", 10), kDone, "IP UDP XBOX"},
      {"hello with a zero sixth byte", Bytes("\x00\x00\x00\x00\x01\x58\x00\x00\x00\x00", 10), kMoreData, "IP UDP"},
      {"hello with a zero fifth byte", Bytes("\x00\x00\x00\x00\x00\x58\x01\x00\x00\x00", 10), kMoreData, "IP UDP"},
      {"nine bytes", Bytes("\x00\x00\x00\x00\x01\x58\x01\x00\x00", 9), kMoreData, "IP UDP"},
      {"version text", "Xbox Version=2.0.17559.0", kDone, "IP UDP XBOX"},
      {"publisher text", "12345678Microsoft Corporation Xbox Live", kDone, "IP UDP XBOX"},
      {"publisher text cut short", "12345678Microsoft Corporation Xbox Liv", kMoreData, "IP UDP"},
      {"teredo, IKE ports", Teredo(100, 500, 64, 90), kDone, "IP UDP TEREDO XBOX"},
      {"teredo, other ports, searched", Teredo(200, 3544, 70, 120), kDone, "IP UDP TEREDO XBOX"},
      {"teredo, marker past the search limit", Teredo(500, 500, 64, 460), kMoreData, "IP UDP"},
      {"teredo, IKE ports, fields elsewhere", Teredo(100, 500, 66, 90), kMoreData, "IP UDP"},
      {"teredo, marker before offset 80", Teredo(100, 500, 64, 74), kMoreData, "IP UDP"},
      {"teredo, marker too close to the fields", Teredo(200, 3544, 70, 80), kMoreData, "IP UDP"},
      {"teredo of 80 bytes", Teredo(80, 500, 64, 72), kMoreData, "IP UDP"},
      {"IPv4 inside", "\x45" + Teredo(100, 500, 64, 90).substr(1), kMoreData, "IP UDP"},
  };
  for (const Case& c : cases) {
    uint32_t state = 0;
    EXPECT_EQ(NamesAfter(kTransportUdp, 3544, {{0, c.datagram}}, &state), c.names) << c.what;
    EXPECT_EQ((state & kMoreData) != 0, c.state == kMoreData) << c.what;  // still attached
  }
}

TEST_F(XboxTest, AUdpFlowIsGivenUpAfterFivePackets) {
  std::vector<FlowPiece> pieces;
  for (int i = 0; i < 5; ++i) pieces.push_back({static_cast<uint8_t>(i & 1), "nothing of interest"});
  uint32_t state = 0;
  EXPECT_EQ(NamesAfter(kTransportUdp, 9000, pieces, &state), "IP UDP");
  EXPECT_EQ(state & kMoreData, uint32_t{kMoreData});
  pieces.push_back({0, "Xbox Version=1"});
  EXPECT_EQ(NamesAfter(kTransportUdp, 9000, pieces, &state), "IP UDP");
}

TEST_F(XboxTest, TheVersionTextTeachesTheConsoleOnBothTransports) {
  EXPECT_EQ(NamesAfter(kTransportUdp, 3074, {{0, "Xbox Version=2.0"}}), "IP UDP XBOX");
  DeliverPendingEvents();
  // A later connection of that console on its game port, any peer.
  EXPECT_EQ(NamesAfter(kTransportTcp, 443, {{0, "x"}}, nullptr, xbox::kConsolePort), "IP TCP XBOX");
  EXPECT_TRUE(TakeLearntRule(kTransportUdp));
  EXPECT_TRUE(TakeLearntRule(kTransportTcp));
  // A hello teaches nothing.
  const std::string hello = Bytes("\x00\x00\x00\x00\x01\x58\x01\x00\x00\x00", 10);
  EXPECT_EQ(NamesAfter(kTransportUdp, 3074, {{0, hello}}), "IP UDP XBOX");
  DeliverPendingEvents();
  EXPECT_FALSE(TakeLearntRule(kTransportUdp));
}

TEST_F(XboxTest, EventsThatCannotBeLearntAddNoRule) {
  const uint64_t rules = store.ports->RuleCount();
  Endpoint console;
  console.address = IpAddr();
  console.port = xbox::kConsolePort;
  xbox()->AddServerRules(&console, sizeof console);
  console.address = IpAddr(0, 0x0A000001);
  xbox()->AddServerRules(&console, sizeof console - 1);
  xbox()->AddServerRules(nullptr, 0);
  EXPECT_EQ(store.ports->RuleCount(), rules);
}

TEST_F(XboxTest, KerberosPacketsWithTheVersionText) {
  ASSERT_EQ(kerberos.listeners.size(), 1u);
  // Something keeps the connection's bytes, as the kerberos parser does.
  KeepingNeighbourRule keeper(store.ports.get(), kTransportTcp);
  struct Case {
    std::string data;
    uint32_t result;
  };
  const Case cases[] = {
      {std::string(40, '\x30') + "Xbox Version=2.0.1" + std::string(8, '\x04'), kDone},
      {"Xbox Version=", kDone},
      {"Xbox Version", kNoMatch},
      {std::string(60, '\x30'), kNoMatch},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 88);
    w->Send(0, c.data);
    lyx::intrusive_ptr<Conn> conn(w.get());
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple = w->tuple;
    EXPECT_EQ(kerberos.listeners[0](w.get(), packet, tuple, conn), c.result) << c.data;
  }
  DeliverPendingEvents();
  EXPECT_TRUE(TakeLearntRule(kTransportTcp));
}

TEST_F(XboxTest, WebRulesAndTheTeardown) {
  EXPECT_EQ(rig.Named("Host", "www.xbox.com"), "XBOXLIVE");
  EXPECT_EQ(rig.Named("Host", "xboxservices.com"), "XBOXLIVE");
  EXPECT_EQ(rig.Named("Host", "assets.xboxservices.com"), "XBOXLIVE");
  EXPECT_EQ(rig.Named("Host", "zune.net"), "");
  EXPECT_EQ(rig.NamedOnTopOf("XBOXLIVE", "Host", "xboxlive.com"), "XBOXLIVE XBOXLIVE");
  EXPECT_EQ(rig.Named("User-Agent", "Xbox Live Client/2.0.17559.0"), "XBOXLIVE");
  EXPECT_EQ(rig.TlsNamed("*.xboxlive.com"), "XBOXLIVE");
  rig.own()->ExitThread();
  EXPECT_TRUE(kerberos.listeners.empty());
  EXPECT_EQ(rig.http().RuleCount(), 0u);
  EXPECT_EQ(store.ports->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing
