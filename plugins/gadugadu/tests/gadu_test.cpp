// The gadugadu plug-in on the test thread, bound against an IP and port
// store of the test's own, and on two worker threads: the DNS answer that
// starts the media chain, each link's learnt rule, the media exchange, and
// the replicated payloads.
#include <atomic>
#include <string>
#include <vector>

#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/worker_rig.h"
#include "testkit/recording_tls_names.h"
#include "zorv/host_services.h"
#include "gadu_inspector.h"
#include "zorv/conn.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/dns/dns_parent.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

constexpr uint32_t kFlowClient = 0x0A000001;  // 10.0.0.1, FlowTo's client
constexpr uint32_t kFlowServer = 0xC0000201;  // 192.0.2.1, FlowTo's server
constexpr uint32_t kElsewhere = 0xC6336401;   // 198.51.100.1

Endpoint Udp(uint32_t address, uint16_t port) {
  Endpoint e;
  e.address = IpAddr(0, address);
  e.port = port;
  e.transport = kTransportUdp;
  return e;
}

class GaduTest : public ::testing::Test {
 protected:
  GadugaduInspector* gadu() const { return rig_.own(); }
  bool IsMedia(const Conn& c) const {
    return c.app_stack.Current() == gadu()->ProtocolId() && c.app_stack.Top() == gadu()->MediaId();
  }
  // One datagram of n bytes starting with `first` on a fresh UDP flow.
  bool DatagramIsMedia(uint16_t client_port, size_t n, char first = 0x60, uint32_t server = kFlowServer) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 6000, client_port);
    w->tuple.dst = IpAddr(0, server);
    w->Send(0, std::string(1, first) + std::string(n - 1, '\x11'));
    return IsMedia(*w);
  }

  EventDelivery delivery_;
  PortRuleRig<GadugaduInspector> rig_{&GadugaduInspector::InitPlugin};
};

TEST_F(GaduTest, TheRelayAnswerTeachesItsFirstAddressOnAnyPort) {
  struct Case {
    std::vector<uint32_t> addresses;
    uint32_t learnt;  // 0: nothing
  };
  const Case cases[] = {
      {{kFlowServer}, kFlowServer},
      {{kElsewhere, kFlowServer}, kElsewhere},  // only the first is followed
      {{}, 0},
      {{0, kFlowServer}, 0},  // never "any address"
  };
  for (const Case& c : cases) {
    DnsAnswer answer;
    answer.name = kGaduMediaHost;
    for (uint32_t a : c.addresses) answer.addresses.push_back(IpAddr(0, a));
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    lyx::intrusive_ptr<Conn> conn;
    EXPECT_EQ(gadu()->OnMediaHostAnswer(&answer, packet, tuple, conn), kNoMatch);
    DeliverPendingEvents();
    EXPECT_EQ(rig_.ports->RuleCount(), c.learnt ? 1u : 0u) << c.addresses.size();
    if (!c.learnt) continue;
    IpAddr first(0, c.learnt), last(0, c.learnt);
    uint8_t proto = kTransportUdp;
    uint16_t any = 0;
    InspectorCallback cb = InspectorCallback::Bind<&GadugaduInspector::OnMediaHostFlow>(gadu());
    EXPECT_TRUE(rig_.ports->RemoveRule(proto, cb, any, any, first, last));
  }
  // Without the dns plug-in's hand-off there is nothing to read.
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn;
  EXPECT_EQ(gadu()->OnMediaHostAnswer(nullptr, packet, tuple, conn), kNoMatch);
}

TEST_F(GaduTest, TheChainFromTheRelayToTheMediaPeer) {
  DnsAnswer answer;
  answer.name = kGaduMediaHost;
  answer.addresses.push_back(IpAddr(0, kFlowServer));
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn;
  gadu()->OnMediaHostAnswer(&answer, packet, tuple, conn);
  DeliverPendingEvents();
  // Any port of the relay, any first datagram; it teaches 10.0.0.1:40000.
  lyx::intrusive_ptr<Wire> relay = FlowTo(kTransportUdp, 9999, 40000);
  relay->Send(0, "any first datagram");
  EXPECT_TRUE(IsMedia(*relay));
  DeliverPendingEvents();
  // From that endpoint to a peer: the probe size
  // names it and teaches the client's address.
  EXPECT_TRUE(DatagramIsMedia(40000, 68, 0x60, kElsewhere));
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> peer = FlowTo(kTransportUdp, 6000, 41000);
  peer->tuple.dst = IpAddr(0, kElsewhere);
  peer->Send(0, std::string("\x60") + std::string(51, '\x11'));
  peer->Send(1, std::string("\x60") + std::string(275, '\x11'));
  EXPECT_TRUE(IsMedia(*peer));
}

TEST_F(GaduTest, TheClientEndpointNamesOnlyItsProbeSizes) {
  const Endpoint client = Udp(kFlowClient, 40000);
  ASSERT_TRUE(gadu()->OnEndpointEvent(&client, sizeof client));
  struct Case {
    size_t size;
    bool media;
  };
  const Case cases[] = {{67, false}, {68, true}, {69, false}, {227, false}, {228, true}};
  for (const Case& c : cases) EXPECT_EQ(DatagramIsMedia(40000, c.size), c.media) << c.size;
  // A named probe teaches the client's address on any port (once).
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 6000, 41000);
  w->Send(0, std::string("\x60") + std::string(51, '\x11'));
  w->Send(1, std::string("\x60") + std::string(275, '\x11'));
  EXPECT_TRUE(IsMedia(*w));
}

TEST_F(GaduTest, TheMediaExchange) {
  struct Step {
    uint8_t direction;
    size_t size;
    char first;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool media;
  };
  const Step out52{0, 52, 0x60}, out116{0, 116, 0x60}, back276{1, 276, 0x60};
  const Case cases[] = {
      {"52 out, 276 back", {out52, back276}, true},
      {"52 and 116 out, 276 back", {out52, out116, back276}, true},
      {"116 back waits too", {out52, {1, 116, 0x60}, back276}, true},
      {"276 back with nothing sent", {back276}, false},
      {"276 out", {{0, 276, 0x60}}, false},
      {"another first byte", {{0, 52, 0x61}, back276}, false},
      {"275 back", {out52, {1, 275, 0x60}}, false},
      {"the seventh packet", {out52, out52, out52, out52, out52, out52, back276}, false},
      {"the sixth packet", {out52, out52, out52, out52, out52, back276}, true},
  };
  uint16_t port = 42000;
  for (const Case& c : cases) {
    const Endpoint peer = Udp(kFlowClient, 0);
    ASSERT_TRUE(gadu()->OnMediaPeerEvent(&peer, sizeof peer));
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 6000, port++);
    for (const Step& s : c.steps) w->Send(s.direction, std::string(1, s.first) + std::string(s.size - 1, '\x11'));
    EXPECT_EQ(IsMedia(*w), c.media) << c.what;
  }
}

TEST_F(GaduTest, ThePeerRuleEndsAtItsFirstUse) {
  const Endpoint peer = Udp(kFlowClient, 0);
  ASSERT_TRUE(gadu()->OnMediaPeerEvent(&peer, sizeof peer));
  EXPECT_FALSE(DatagramIsMedia(43000, 10));
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 6000, 43001);
  w->Send(0, std::string("\x60") + std::string(51, '\x11'));
  w->Send(1, std::string("\x60") + std::string(275, '\x11'));
  EXPECT_FALSE(IsMedia(*w));
}

TEST_F(GaduTest, ReplicatedPayloadsAreSizeCheckedAndNeverMeanAnyAddress) {
  using Handler = bool (GadugaduInspector::*)(const void*, uint32_t);
  const Handler handlers[] = {&GadugaduInspector::OnMediaHostEvent, &GadugaduInspector::OnEndpointEvent,
                              &GadugaduInspector::OnMediaPeerEvent};
  const Endpoint good = Udp(kFlowServer, 5000);
  const Endpoint any_address = Udp(0, 5000);
  for (Handler h : handlers) {
    EXPECT_FALSE((gadu()->*h)(&good, sizeof good - 1));
    EXPECT_FALSE((gadu()->*h)(&good, sizeof good + 1));
    EXPECT_FALSE((gadu()->*h)(nullptr, sizeof good));
    EXPECT_FALSE((gadu()->*h)(&any_address, sizeof any_address));
  }
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  // The client endpoint needs its port; the relay and the peer mean any port.
  const Endpoint no_port = Udp(kFlowServer, 0);
  EXPECT_FALSE(gadu()->OnEndpointEvent(&no_port, sizeof no_port));
  EXPECT_TRUE(gadu()->OnMediaHostEvent(&no_port, sizeof no_port));
  EXPECT_TRUE(gadu()->OnMediaPeerEvent(&no_port, sizeof no_port));
  EXPECT_TRUE(gadu()->OnEndpointEvent(&good, sizeof good));
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
}

TEST_F(GaduTest, TeardownRemovesExactlyTheBoundRules) {
  lyx::intrusive_ptr<KeyValueRuleStore> http(new (kLocalPool) KeyValueRuleStore(SyncEventId::None));
  lyx::intrusive_ptr<KeyValueRuleStore> dns(new (kLocalPool) KeyValueRuleStore(SyncEventId::None));
  RecordingTlsNames tls;
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get()));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleDns, kIfaceKeyValueRules, dns.get()));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, &tls));
  PluginEntries<GadugaduInspector>::DestroyInstance();
  ASSERT_TRUE(PluginEntries<GadugaduInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<GadugaduInspector>::BindInstance());
  EXPECT_EQ(http->RuleCount(), 6u);
  EXPECT_EQ(dns->RuleCount(), 1u);
  std::vector<std::string> names;
  for (const auto& r : tls.rules) names.push_back(r.pattern);
  EXPECT_EQ(names, (std::vector<std::string>{"*.gg.pl", "*.gadu-gadu.pl"}));
  PluginEntries<GadugaduInspector>::DestroyInstance();
  EXPECT_EQ(http->RuleCount(), 0u);
  EXPECT_EQ(dns->RuleCount(), 0u);
  EXPECT_TRUE(tls.rules.empty());
  InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get());
  InterfaceBroker::UnregisterInterface(kModuleDns, kIfaceKeyValueRules, dns.get());
  InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, &tls);
  ASSERT_TRUE(PluginEntries<GadugaduInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<GadugaduInspector>::BindInstance());
}

// The relay answer is read on one worker; the first flow to the relay, on
// the other worker, is media once the event has arrived there.
TEST(GaduWorkers, TheRelayIsLearntOnTheOtherWorker) {
  WorkerRig<GadugaduInspector> rig(&GadugaduInspector::InitPlugin);
  ASSERT_TRUE(rig.ready());
  rig.RunOn(0, [&] {
    DnsAnswer answer;
    answer.name = kGaduMediaHost;
    answer.addresses.push_back(IpAddr(0, kFlowServer));
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    lyx::intrusive_ptr<Conn> conn;
    ThreadInstance<GadugaduInspector>()->OnMediaHostAnswer(&answer, packet, tuple, conn);
  });
  rig.Settle();
  std::atomic<bool> named{false};
  rig.RunOn(1, [&] {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 7777);
    w->Send(0, "first");
    const GadugaduInspector* g = ThreadInstance<GadugaduInspector>();
    named = w->app_stack.Current() == g->ProtocolId() && w->app_stack.Top() == g->MediaId();
  });
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace zorv::testing
