// The gnutella plug-in on the test thread, bound against an IP and port
// store of the test's own: the payload test's table of packets, the
// current name after a refusal, and the learnt peers with the checks on
// what an event may carry.
#include <gtest/gtest.h>

#include <string>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"
#include "framework/sync_serializers.h"
#include "zorv/host_services.h"
#include "zorv/sync_events.h"
#include "gnutella_inspector.h"

namespace zorv::testing {
namespace {

// A descriptor header: 16 identifier bytes, then kind, TTL, hops and the
// first length byte.
std::string Header(uint8_t kind, uint8_t ttl, uint8_t hops, uint8_t length0) {
  std::string h(23, '\x5A');
  h[16] = static_cast<char>(kind);
  h[17] = static_cast<char>(ttl);
  h[18] = static_cast<char>(hops);
  h[19] = static_cast<char>(length0);
  h[20] = h[21] = h[22] = 0;
  return h;
}

class GnutellaTest : public ::testing::Test {
 protected:
  GnutellaInspector* g() const { return rig_.own(); }
  bool Named(uint8_t proto, uint16_t port, uint8_t d, const std::string& bytes) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, port);
    w->Send(d, bytes);
    return w->app_stack.Current() == g()->ProtocolId();
  }

  EventDelivery delivery_;
  PortRuleRig<GnutellaInspector> rig_{&GnutellaInspector::InitPlugin};
};

TEST_F(GnutellaTest, HandshakesAndDescriptors) {
  const std::string lime = Header(0x31, 1, 0, 8) + "LIME" + std::string(4, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    bool named;
  } cases[] = {
      {"connect", "GNUTELLA CONNECT/0.6\r\n", true},
      {"answer", "GNUTELLA/0.6 200 OK\r\n\r\n", true},
      {"eight bytes", "GNUTELLA", true},
      {"seven bytes", "GNUTELL", false},
      {"lower case", "gnutella CONNECT/0.6\r\n", false},
      {"bare 0x41 header", Header(0x41, 1, 0, 0), true},
      {"0x41 with TTL 2", Header(0x41, 2, 0, 0), false},
      {"0x41 with a hop", Header(0x41, 1, 1, 0), false},
      {"0x41 with a length", Header(0x41, 1, 0, 1), false},
      {"23 bytes of handshake", std::string("GNUTELLA CONNECT/0.6\r\n\r").substr(0, 23), true},
      {"0x41 header one byte longer", Header(0x41, 1, 0, 0) + "x", false},
      {"vendor code", lime, true},
      {"vendor code in 26 bytes", lime.substr(0, 26), false},
      {"vendor code at 24", Header(0x31, 1, 0, 8) + "xLIME", false},
      {"vendor code in 27 bytes", lime.substr(0, 27), true},
      {"empty", "", false},
  };
  // Each case on a port of its own: a match teaches its endpoint.
  uint16_t port = 7000;
  for (const Case& c : cases) {
    EXPECT_EQ(Named(kTransportTcp, port, 0, c.bytes), c.named) << c.what;
    EXPECT_EQ(Named(kTransportUdp, port, 0, c.bytes), c.named) << c.what << " on UDP";
    ++port;
  }
}

TEST_F(GnutellaTest, ARefusalGivesUpTheCurrentName) {
  // Current (a name given by a port table, say) but not in the list.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 6346);
  w->app_stack.SetCurrent(g()->ProtocolId());
  w->Send(0, "hello there");
  EXPECT_EQ(w->app_stack.Current(), GetProtocolId("TCP"));
}

TEST_F(GnutellaTest, AMatchOnAGnutellaTopAppendsNothing) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 6346);
  w->app_stack.Push(g()->ProtocolId(), true);
  const uint64_t before = w->app_stack.size();
  w->Send(0, "GNUTELLA CONNECT/0.6\r\n");
  EXPECT_EQ(w->app_stack.size(), before);
  DeliverPendingEvents();
  // The peer is learnt all the same.
  EXPECT_EQ(rig_.ports->RuleCount(), 2u + 1u);
}

TEST_F(GnutellaTest, APeerBecomesATcpRuleForItsEndpoint) {
  // The Wire's flow goes from 10.0.0.1:40000 to 192.0.2.1; a packet of
  // direction 0 teaches its destination.
  ASSERT_TRUE(Named(kTransportUdp, 6346, 0, "GNUTELLA CONNECT/0.6\r\n"));
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 2u + 1u);
  // A TCP connection to that endpoint is named without a payload test.
  EXPECT_TRUE(Named(kTransportTcp, 6346, 0, "anything at all"));
  // UDP to it is not, nor TCP to another port of the host.
  EXPECT_FALSE(Named(kTransportUdp, 6346, 0, "anything at all"));
  EXPECT_FALSE(Named(kTransportTcp, 6347, 0, "anything at all"));
  // Learnt again: the one rule is renewed, not doubled.
  ASSERT_TRUE(Named(kTransportTcp, 6346, 0, "GNUTELLA CONNECT/0.6\r\n"));
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 2u + 1u);
}

TEST_F(GnutellaTest, EventsThatCannotNameOnePeerAreDropped) {
  Endpoint e;
  e.port = 6346;
  struct Case {
    const char* what;
    IpAddr address;
    uint16_t port;
    uint32_t size;
  } cases[] = {
      {"unspecified", IpAddr(), 6346, sizeof(Endpoint)},
      {"multicast", IpAddr(0, 0xE0000001), 6346, sizeof(Endpoint)},
      {"broadcast", IpAddr(0, 0xFFFFFFFF), 6346, sizeof(Endpoint)},
      {"port 0", IpAddr(0, 0xC0000201), 0, sizeof(Endpoint)},
      {"short", IpAddr(0, 0xC0000201), 6346, sizeof(Endpoint) - 1},
      {"two records", IpAddr(0, 0xC0000201), 6346, 2 * sizeof(Endpoint)},
  };
  for (const Case& c : cases) {
    Endpoint two[2];
    two[0].address = two[1].address = c.address;
    two[0].port = two[1].port = c.port;
    g()->OnPeerEvent(two, c.size);
    EXPECT_EQ(rig_.ports->RuleCount(), 2u) << c.what;
  }
  g()->OnPeerEvent(nullptr, sizeof(Endpoint));
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
}

TEST_F(GnutellaTest, LearntPeersLastFiveMinutesFromTheirLastUse) {
  SetThreadClock(1000000);
  ASSERT_TRUE(Named(kTransportTcp, 6346, 0, "GNUTELLA CONNECT/0.6\r\n"));
  DeliverPendingEvents();
  SetThreadClock(1000000 + 299000000);
  EXPECT_TRUE(Named(kTransportTcp, 6346, 0, "x"));
  SetThreadClock(1000000 + 299000000 + 301000000);
  EXPECT_FALSE(Named(kTransportTcp, 6346, 0, "x"));
  SetThreadClock(0);
}

TEST_F(GnutellaTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig_, 2); }

TEST_F(GnutellaTest, MutatedDescriptorsAreReadWithinTheirBytes) {
  const Session valid = {{0, Header(0x31, 1, 0, 8) + "LIME" + std::string(4, '\0')}, {1, Header(0x41, 1, 0, 0)},
                         {0, "GNUTELLA CONNECT/0.6\r\n\r\n"}};
  uint16_t port = 20000;
  EXPECT_GT(ForEachMutation(valid,
                            [&](const Session& s) {
                              lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, port++);
                              for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
                            }),
            0u);
}

}  // namespace
}  // namespace zorv::testing
