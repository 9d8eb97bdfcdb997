// The snapchat plug-in on the test thread, bound against an IP and port
// store of the test's own: the DNS answer that teaches a server for one
// client, the learnt rule's reach, and the replicated payload's checks.
#include <string>
#include <vector>

#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "engine_fixture.h"
#include "zorv/host_services.h"
#include "snapchat_inspector.h"
#include "zorv/conn.h"
#include "framework/sync_serializers.h"

namespace zorv::testing {
namespace {

constexpr uint32_t kClient = 0x0A000001;   // 10.0.0.1, FlowTo's client
constexpr uint32_t kServer = 0xC0000201;   // 192.0.2.1, FlowTo's server
constexpr uint32_t kSecond = 0xC0000202;   // 192.0.2.2
constexpr uint32_t kResolver = 0x0A0000FE; // 10.0.0.254

class SnapchatTest : public ::testing::Test {
 protected:
  SnapchatInspector* own() const { return rig_.own(); }
  // The answer as the dns plug-in hands it over: the response travels
  // from the resolver to `client` in the connection's second direction.
  uint32_t Answer(const std::vector<uint32_t>& addresses, uint32_t client = kClient) {
    DnsAnswer answer;
    answer.name = SnapchatInspector::kServerHost;
    for (uint32_t a : addresses) answer.addresses.push_back(IpAddr(0, a));
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 53);
    w->direction = 1;
    w->tuple.src = IpAddr(0, kResolver);
    w->tuple.dst = IpAddr(0, client);
    lyx::intrusive_ptr<Conn> conn(w.get());
    PktInfo packet(nullptr, 0, 0, nullptr);
    const uint32_t r = own()->OnDnsAnswer(&answer, packet, w->tuple, conn);
    DeliverPendingEvents();
    return r;
  }
  // Whether a new TCP connection from `client` to `server`:`port` reads
  // SNAPCHAT.
  bool Named(uint32_t client, uint32_t server, uint16_t port, uint16_t client_port) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port, client_port);
    w->tuple.src = IpAddr(0, client);
    w->tuple.dst = IpAddr(0, server);
    w->Send(0, "\x16\x03\x01");
    return w->app_stack.Contains(own()->ProtocolId());
  }

  EventDelivery delivery_;
  PortRuleRig<SnapchatInspector> rig_{&SnapchatInspector::InitPlugin};
};

TEST_F(SnapchatTest, TheAnswersFirstAddressNamesThatClientsTcp443Only) {
  EXPECT_EQ(Answer({kServer, kSecond}), kDone);
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  EXPECT_TRUE(Named(kClient, kServer, 443, 41000));
  EXPECT_FALSE(Named(kClient, kSecond, 443, 41001));     // not the first address
  EXPECT_FALSE(Named(kClient, kServer, 80, 41002));      // another port
  EXPECT_FALSE(Named(0x0A000002, kServer, 443, 41003));  // another client
}

TEST_F(SnapchatTest, TheRuleLastsThirtySeconds) {
  SetThreadClock(1000000);
  EXPECT_EQ(Answer({kServer}), kDone);
  SetThreadClock(1000000 + 31 * 1000000ull);
  EXPECT_FALSE(Named(kClient, kServer, 443, 41010));
  SetThreadClock(0);
}

TEST_F(SnapchatTest, NothingIsLearntWithoutAnAddressThatCanNameOneServer) {
  struct Case {
    std::vector<uint32_t> addresses;
    uint32_t client;
  };
  const Case cases[] = {
      {{}, kClient},                     // only CNAMEs
      {{0, kServer}, kClient},           // the first reads as any address
      {{0xE0000001, kServer}, kClient},  // a multicast group
      {{0xFFFFFFFF}, kClient},           // the broadcast address
      {{kServer}, 0},                    // no client
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Answer(c.addresses, c.client), kNoMatch) << c.addresses.size();
    EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  }
  // Not the dns plug-in's hand-off.
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn;
  EXPECT_EQ(own()->OnDnsAnswer(nullptr, packet, tuple, conn), kNoMatch);
}

TEST_F(SnapchatTest, EventsAreCheckedAgainWhereTheyArrive) {
  ClientServerPair pair{IpAddr(0, kClient), IpAddr(0, kServer)};
  EXPECT_FALSE(own()->OnServerEvent(&pair, sizeof pair - 1));
  EXPECT_FALSE(own()->OnServerEvent(nullptr, sizeof pair));
  ClientServerPair any{IpAddr(0, kClient), IpAddr()};
  EXPECT_FALSE(own()->OnServerEvent(&any, sizeof any));
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_TRUE(own()->OnServerEvent(&pair, sizeof pair));
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
}

TEST_F(SnapchatTest, ThePairCrossesEngineInstancesAsTwoAddresses) {
  ClientServerPair pair{IpAddr(0, kClient), IpAddr(0x20010db800000000ull, 7)};
  uint8_t wire[32];
  ASSERT_EQ(AddressesSize(sizeof pair), 32u);
  ASSERT_TRUE(SerializeAddresses(&pair, sizeof pair, wire, sizeof wire));
  ClientServerPair back{};
  ASSERT_TRUE(DeserializeAddresses(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.client, pair.client);
  EXPECT_EQ(back.server, pair.server);
}

}  // namespace
}  // namespace zorv::testing
