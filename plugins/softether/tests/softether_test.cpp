// The softether plug-in: the NAT-traversal exchange on UDP 5004, the
// events it posts, and the learnt rules every thread makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/sync_serializers.h"
#include "pktbuild/softether_pack.h"
#include "softether_inspector.h"
#include "stack_names.h"
#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/forced_entropy.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/recording_icmp_servers.h"
#include "testkit/recording_tls_names.h"
#include "zorv/conn.h"
#include "zorv/host_services.h"
#include "zorv/inspector_chain.h"
#include "zorv/key_value_rule_store.h"

namespace zorv {
namespace {

namespace pw = packwire;

const IpAddr kClient(0, 0x0A000001);  // 10.0.0.1, FlowTo's client
constexpr uint16_t kClientPort = 40000;
const IpAddr kServer(0, 0xC6336407);  // 198.51.100.7
const IpAddr kResult(0, 0xCB007109);  // 203.0.113.9

std::string Request(const std::string& host = "vpn.example.org", const std::string& dest = "198.51.100.7") {
  return pw::Message({pw::Str("opcode", "nat_t_connect_request"), pw::Str("target_hostname", host),
                      pw::Str("dest_ip", dest), pw::Int("nat_traversal_version", 1)});
}
std::string Reply(const std::string& ip = "203.0.113.9", uint32_t port = 51381) {
  return pw::Message({pw::Int("ok", 1), pw::Str("result_ip", ip), pw::Int("result_port", port)});
}

class SoftetherTest : public ::testing::Test {
 protected:
  SoftetherInspector* own() const { return rig.own(); }

  // Which callback of the plug-in a new UDP flow from `from` to
  // `address`:`port` reaches, or null.
  const void* Reached(const IpAddr& address, uint16_t port, uint8_t proto = kTransportUdp,
                      const IpAddr& from = IpAddr(0, 0x0A000063)) const {
    InspectorChain chain;
    IpAddr a = from;
    IpAddr b = address;
    rig.ports->SetupInspection(a, b, 41000, port, proto, chain);
    for (const PrioritizedCallback& e : chain)
      if (e.callback.object() == static_cast<Inspector*>(own())) return e.callback.object();
    return nullptr;
  }
  bool Reaches(const IpAddr& address, uint16_t port, uint8_t proto = kTransportUdp) const {
    return Reached(address, port, proto) != nullptr;
  }
  // A flow to the NAT-traversal port, on a connection that is followed
  // after classification or not.
  lyx::intrusive_ptr<testing::Wire> NatFlow(bool followed = true) const {
    lyx::intrusive_ptr<testing::Wire> w = testing::FlowTo(kTransportUdp, SoftetherInspector::kNatTraversalPort);
    if (!followed) w->flags &= ~ConnFlags::Follow;
    return w;
  }
  std::string Names(const lyx::intrusive_ptr<testing::Wire>& w) const { return testing::ProtocolNames(w->app_stack); }

  // The dns plug-in's name store, published before the bind.
  struct PublishedDnsNames {
    PublishedDnsNames() { EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleDns, kIfaceKeyValueRules, store.get())); }
    ~PublishedDnsNames() { InterfaceBroker::UnregisterInterface(kModuleDns, kIfaceKeyValueRules, store.get()); }
    lyx::intrusive_ptr<KeyValueRuleStore> store{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  };
  // Whether a DNS answer for `name` reaches the plug-in.
  bool DnsNameReaches(const std::string& name) const {
    InspectorChain chain;
    dns.store->SetupRule(kDnsNameKey, name.data(), name.size(), chain);
    for (const PrioritizedCallback& e : chain)
      if (e.callback.object() == static_cast<Inspector*>(own())) return true;
    return false;
  }

  testing::EventDelivery delivery;
  PublishedDnsNames dns;
  testing::PublishedIcmpServers icmp;
  testing::PublishedTlsNames tls;
  testing::PortRuleRig<SoftetherInspector> rig{&SoftetherInspector::InitPlugin};
};

TEST_F(SoftetherTest, AKeepAliveThenTheIpAnswerNamesTheFlowAndLearnsTheClient) {
  lyx::intrusive_ptr<testing::Wire> w = NatFlow();
  EXPECT_EQ(w->Send(0, "B"), kMoreData);
  EXPECT_EQ(w->Send(1, "IP=90.186.132.133,PORT=51381"), kDone);
  EXPECT_EQ(Names(w), "IP UDP SOFTETHR");
  DeliverPendingEvents();
  EXPECT_TRUE(Reaches(kClient, kClientPort));
  EXPECT_FALSE(Reaches(kClient, kClientPort + 1));
}

TEST_F(SoftetherTest, OnlyTheServersFirstWellFormedIpAnswerCounts) {
  struct Case {
    const char* what;
    std::string answer;
    uint32_t result;
  };
  const Case cases[] = {
      {"shortest", "IP=,PORT=", kDone},
      {"values not read", "IP=x,PORT=y", kDone},
      {"eight bytes", "IP=,PORT", kNoMatch},
      {"no comma", "IP=1.2.3.4 PORT=5", kNoMatch},
      {"comma last", "IP=1.2.3.4,", kNoMatch},
      {"small letters", "IP=1.2.3.4,port=5", kNoMatch},
      {"another start", "ip=1.2.3.4,PORT=5", kNoMatch},
      {"PORT= cut", "IP=1.2.3.4,POR", kNoMatch},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<testing::Wire> w = NatFlow();
    EXPECT_EQ(w->Send(0, "B"), kMoreData) << c.what;
    w->Send(1, c.answer);
    EXPECT_EQ(Names(w), c.result == kDone ? "IP UDP SOFTETHR" : "IP UDP") << c.what;
  }
  // A second answer is not examined.
  lyx::intrusive_ptr<testing::Wire> twice = NatFlow();
  EXPECT_EQ(twice->Send(0, "B"), kMoreData);
  twice->Send(1, "not yet");
  twice->Send(1, "IP=1.2.3.4,PORT=5");
  EXPECT_EQ(Names(twice), "IP UDP");
  // The client's first datagram of another shape leaves at once.
  for (const std::string& first : {std::string("A"), std::string("BB"), std::string("\0\0\0\x01", 4)}) {
    lyx::intrusive_ptr<testing::Wire> other = NatFlow();
    other->Send(0, first);
    other->Send(1, "IP=1.2.3.4,PORT=5");
    EXPECT_EQ(Names(other), "IP UDP");
  }
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), 2u);  // the port rule and the learnt client
}

TEST_F(SoftetherTest, ARequestNamesTheFlowAndTeachesTheServerEverywhere) {
  lyx::intrusive_ptr<testing::Wire> w = NatFlow(false);
  EXPECT_EQ(w->Send(0, Request()), kDone);
  EXPECT_EQ(Names(w), "IP UDP SOFTETHR");
  DeliverPendingEvents();
  for (uint16_t port : {500, 4500, 53}) EXPECT_TRUE(Reaches(kServer, port)) << port;
  EXPECT_FALSE(Reaches(kServer, 1194));
  EXPECT_FALSE(Reaches(kServer, 500, kTransportTcp));
  ASSERT_EQ(icmp.icmp.servers.size(), 1u);
  EXPECT_EQ(icmp.icmp.servers[0].first, kServer);
  EXPECT_EQ(icmp.icmp.servers[0].second, own()->protocol_id());
  // The host name as one exact, literal TLS rule.
  std::vector<std::string> learnt;
  for (const std::string& p : tls.names.Patterns())
    if (p.find("example") != std::string::npos) learnt.push_back(p);
  EXPECT_EQ(learnt, std::vector<std::string>{"vpn.example.org"});
}

TEST_F(SoftetherTest, AFollowedRequestWatchesTheReplyWhoseEndpointGetsTheEntropyTest) {
  lyx::intrusive_ptr<testing::Wire> w = NatFlow();
  EXPECT_EQ(w->Send(0, Request()), kKeepFollow);
  w->Send(1, Reply());
  DeliverPendingEvents();
  EXPECT_TRUE(Reaches(kResult, 51381));
  EXPECT_FALSE(Reaches(kResult, 51382));

  // A reply that fails names nothing more.
  const uint64_t rules = rig.ports->RuleCount();
  for (const std::string& bad : {Reply("203.0.113.10", 0), Reply("0.0.0.0"), Reply("224.0.0.5"),
                                 pw::Message(17, {}), std::string("IP=1.2.3.4,PORT=5")}) {
    lyx::intrusive_ptr<testing::Wire> f = NatFlow();
    EXPECT_EQ(f->Send(0, Request()), kKeepFollow);
    f->Send(1, bad);
  }
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), rules);
}

TEST_F(SoftetherTest, RequestsThatNameNoUsableServerTeachNothing) {
  struct Case {
    const char* what;
    std::string request;
    uint32_t result;
  };
  const Case cases[] = {
      {"no dest_ip", pw::Message({pw::Str("target_hostname", "vpn.example.org")}), kDone},
      {"unspecified", Request("vpn.example.org", "0.0.0.0"), kDone},
      {"broadcast", Request("vpn.example.org", "255.255.255.255"), kDone},
      {"multicast", Request("vpn.example.org", "239.1.2.3"), kDone},
      {"host name", Request("vpn.example.org", "vpn.example.org"), kNoMatch},
      {"seventeen elements", pw::Message(std::vector<std::string>(17, pw::Int("n", 1))), kNoMatch},
      {"no element", pw::Message({}) + pw::Int("n", 1), kNoMatch},
      {"four bytes", pw::U32(1), kNoMatch},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<testing::Wire> w = NatFlow(false);
    w->Send(0, c.request);
    EXPECT_EQ(Names(w), c.result == kDone ? "IP UDP SOFTETHR" : "IP UDP") << c.what;
  }
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), 1u);
  EXPECT_TRUE(icmp.icmp.servers.empty());
}

TEST_F(SoftetherTest, ANameWithPatternCharactersIsNotLearntButTheServerIs) {
  for (const std::string& host : {std::string("*"), std::string("*.example.org"), std::string("")}) {
    lyx::intrusive_ptr<testing::Wire> w = NatFlow(false);
    EXPECT_EQ(w->Send(0, Request(host)), kDone) << host;
  }
  const size_t before = tls.names.rules.size();
  DeliverPendingEvents();
  EXPECT_EQ(tls.names.rules.size(), before);
  EXPECT_EQ(own()->LearntNameCount(), 0u);
  EXPECT_TRUE(Reaches(kServer, 4500));
}

// A name is taken as it stands, whatever its characters or its length.
TEST_F(SoftetherTest, ANameWithoutAStarIsLearntAsItStands) {
  for (const std::string& host : {std::string("vpn_1 example"), std::string(300, 'a')}) {
    lyx::intrusive_ptr<testing::Wire> w = NatFlow(false);
    EXPECT_EQ(w->Send(0, Request(host)), kDone) << host;
  }
  const size_t before = tls.names.rules.size();
  DeliverPendingEvents();
  EXPECT_EQ(tls.names.rules.size(), before + 2);
  EXPECT_EQ(own()->LearntNameCount(), 2u);
}

TEST_F(SoftetherTest, ServerPayloadsAreCheckedBeforeTheyBecomeRules) {
  struct Case {
    const char* what;
    std::string payload;
    bool learnt;
  };
  std::string address(sizeof(IpAddr), '\0');
  std::memcpy(address.data(), &kServer, sizeof kServer);
  const IpAddr zero;
  std::string unspecified(sizeof(IpAddr), '\0');
  std::memcpy(unspecified.data(), &zero, sizeof zero);
  const Case cases[] = {
      {"address", address, true},
      {"address and name", address + std::string("vpn.example.org\0", 16), true},
      {"short", address.substr(0, 15), false},
      {"unterminated name", address + "vpn.example.org", false},
      {"NUL then more", address + std::string("vpn\0more\0", 9), false},
      {"pattern", address + std::string("*\0", 2), false},
      {"a name as it stands", address + std::string("vpn_1 example\0", 14), true},
      {"unspecified", unspecified, false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<IpPortRuleStore> fresh(new (kLocalPool) IpPortRuleStore(SyncEventId::None));
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, rig.ports.get());
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, fresh.get()));
    own()->OnServerEvent(c.payload.data(), static_cast<uint32_t>(c.payload.size()));
    EXPECT_EQ(fresh->RuleCount(), c.learnt ? 3u : 0u) << c.what;
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, fresh.get());
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, rig.ports.get()));
  }
}

// A name is learnt exactly as it came, once, at priority 30, without event
// id or lifetime, and its rule stays when the instance ends.
TEST_F(SoftetherTest, ALearntNameIsKeptExactOnceWithoutLifetimeAndStays) {
  for (const std::string host : {"vpn.example.org", "VPN.Example.org", "vpn.example.org"}) {
    lyx::intrusive_ptr<testing::Wire> w = NatFlow(false);
    EXPECT_EQ(w->Send(0, Request(host)), kDone);
  }
  DeliverPendingEvents();
  EXPECT_EQ(own()->LearntNameCount(), 2u);
  std::vector<std::string> learnt;
  for (const testing::RecordingTlsNames::Rule& r : tls.names.rules)
    if (r.pattern.find("xample") != std::string::npos) {
      learnt.push_back(r.pattern);
      EXPECT_EQ(r.priority, kPriorityDefault);
      EXPECT_EQ(r.event, SyncEventId::None);
      EXPECT_EQ(r.expiry, 0u);
    }
  EXPECT_EQ(learnt, (std::vector<std::string>{"vpn.example.org", "VPN.Example.org"}));
  PluginEntries<SoftetherInspector>::DestroyInstance();
  const std::vector<std::string> kept = tls.names.Patterns();
  for (const std::string& name : learnt) EXPECT_EQ(std::count(kept.begin(), kept.end(), name), 1) << name;
  ASSERT_TRUE(PluginEntries<SoftetherInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<SoftetherInspector>::BindInstance());
}

// Past the bound the name learnt least recently gives way: its rule goes,
// the new name is learnt and the eviction is counted.
TEST_F(SoftetherTest, PastTheBoundTheNextNameIsLearntAndTheEvictionCounted) {
  IpAddr server = kServer;
  std::string payload(sizeof(IpAddr), '\0');
  std::memcpy(payload.data(), &server, sizeof server);
  const auto learn = [&](const std::string& name) {
    const std::string event = payload + name + std::string(1, '\0');
    own()->OnServerEvent(event.data(), static_cast<uint32_t>(event.size()));
  };
  for (uint64_t i = 0; i < SoftetherInspector::kMaxLearntNames; ++i) learn("n" + std::to_string(i) + ".example.org");
  learn("n0.example.org");  // used again: the least recently learnt is now n1
  EXPECT_EQ(own()->LearntNameEvictions(), 0u);
  learn("fresh.example.org");
  EXPECT_EQ(own()->LearntNameCount(), SoftetherInspector::kMaxLearntNames);
  EXPECT_EQ(own()->LearntNameEvictions(), 1u);
  const std::vector<std::string> patterns = tls.names.Patterns();
  const auto has = [&](const char* name) { return std::count(patterns.begin(), patterns.end(), name) > 0; };
  EXPECT_TRUE(has("fresh.example.org"));
  EXPECT_TRUE(has("n0.example.org"));
  EXPECT_FALSE(has("n1.example.org"));
}

TEST_F(SoftetherTest, TheEntropyTestNamesEveryFlowAndTeachesTheNextPortOfEncryptedOnes) {
  struct Case {
    const char* what;
    int score;
    size_t bytes;
    bool teaches;
  };
  const Case cases[] = {
      {"encrypted", 90, 10, true},
      {"just below", 89, 200, false},
      {"nine bytes", 100, 9, false},
  };
  uint16_t client_port = 41000;
  for (const Case& c : cases) {
    client_port += 10;
    testing::ForcedEntropy forced(c.score);
    lyx::intrusive_ptr<testing::Wire> w = testing::FlowTo(kTransportUdp, 7000, client_port);
    PktInfo p;
    lyx::intrusive_ptr<Conn> conn(w.get());
    const std::string data(c.bytes, 'x');
    w->DirectionBuffer().Append(data.data(), data.size());
    EXPECT_EQ(own()->InspectEntropy(nullptr, p, w->tuple, conn), kDone) << c.what;
    EXPECT_EQ(Names(w), "IP UDP SOFTETHR") << c.what;
    DeliverPendingEvents();
    EXPECT_EQ(Reaches(kClient, static_cast<uint16_t>(client_port + 1)), c.teaches) << c.what;
  }
}

std::string TunnelQuery() {
  return std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x01\x08", 13) + "abcdefgh" +
         std::string("\x00\x00\x30\x00\x01\x00\x00\x29\x10\x00\x00\x00\x80\x00", 14);
}

TEST_F(SoftetherTest, TheDnsTunnelQueryShape) {
  struct Case {
    const char* what;
    std::string query;
    uint32_t result;
  };
  const std::string q = TunnelQuery();
  auto with = [&](size_t at, char c) {
    std::string m = q;
    m[at] = c;
    return m;
  };
  const Case cases[] = {
      {"shortest", q, kDone},
      {"longer", q + "tail", kDone},
      {"34 bytes", q.substr(0, 34), kNoMatch},
      {"type A", with(24, 0x01), kNoMatch},
      {"label of 7", with(12, 0x07), kNoMatch},
      {"no additional record", with(11, 0x00), kNoMatch},
      {"no DNSSEC flag", with(33, 0x00), kNoMatch},
  };
  uint16_t client_port = 42000;
  for (const Case& c : cases) {
    client_port += 10;
    lyx::intrusive_ptr<testing::Wire> w = testing::FlowTo(kTransportUdp, 53, client_port);
    PktInfo p;
    lyx::intrusive_ptr<Conn> conn(w.get());
    w->DirectionBuffer().Append(c.query.data(), c.query.size());
    EXPECT_EQ(own()->InspectDnsTunnel(nullptr, p, w->tuple, conn), c.result) << c.what;
    DeliverPendingEvents();
    EXPECT_EQ(Reaches(kClient, static_cast<uint16_t>(client_port + 1)), c.result == kDone) << c.what;
  }
}

TEST_F(SoftetherTest, ADnsAnswerTeachesItsFirstAddressAndIsNeverNamed) {
  testing::DnsAnswer answer;
  PktInfo p;
  Tuple t;
  lyx::intrusive_ptr<Conn> conn;
  EXPECT_EQ(own()->OnDnsAnswer(&answer, p, t, conn), kNoMatch);
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), 1u);
  answer.addresses.push_back(kServer);
  answer.addresses.push_back(kResult);
  EXPECT_EQ(own()->OnDnsAnswer(&answer, p, t, conn), kNoMatch);
  DeliverPendingEvents();
  EXPECT_TRUE(Reaches(kServer, 500));
  EXPECT_FALSE(Reaches(kResult, 500));
  EXPECT_EQ(own()->LearntNameCount(), 0u);
}

TEST_F(SoftetherTest, TheEventsCrossEngineInstancesUnchanged) {
  Endpoint e;
  e.address = kResult;
  e.port = 51381;
  e.transport = kTransportUdp;
  uint8_t wire[kEndpointWireSize];
  ASSERT_EQ(EndpointsWireSize(sizeof e), kEndpointWireSize);
  ASSERT_TRUE(SerializeEndpoints(&e, sizeof e, wire, sizeof wire));
  Endpoint back;
  ASSERT_TRUE(DeserializeEndpoints(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.address, kResult);
  EXPECT_EQ(back.port, 51381);

  std::string server(sizeof(IpAddr), '\0');
  std::memcpy(server.data(), &kServer, sizeof kServer);
  server += std::string("vpn.example.org\0", 16);
  std::string out(server.size(), '\0'), again(server.size(), '\0');
  const uint32_t n = static_cast<uint32_t>(server.size());
  ASSERT_EQ(ServerEventSize(n), n);
  ASSERT_TRUE(SerializeServerEvent(server.data(), n, out.data(), n));
  EXPECT_EQ(out.substr(16), server.substr(16));
  ASSERT_TRUE(DeserializeServerEvent(out.data(), n, again.data(), n));
  EXPECT_EQ(again, server);
}

TEST_F(SoftetherTest, WithoutTheHttpStoreTheTlsAndDnsRulesAreInstalled) {
  size_t tls_rules = 0;
  for (const std::string& p : tls.names.Patterns()) tls_rules += p.rfind("*.", 0) == 0 ? 1 : 0;
  EXPECT_EQ(tls_rules, 7u);
  for (const char* name : {"myvpn.softether.net", "x1.x2.servers.nat-traversal.softether-network.net",
                           "abc.vpnazure.net", "vpn1.sedns.cn", "x1.x2.servers.nat-traversal.uxcom.jp"})
    EXPECT_TRUE(DnsNameReaches(name)) << name;
  for (const char* name : {"softether.net", "www.softether.org", "softether.net.example.com", "update-check.uxcom.jp"})
    EXPECT_FALSE(DnsNameReaches(name)) << name;
}

TEST_F(SoftetherTest, TheRulesLeaveWithTheInstance) { testing::ExpectRulesLeaveWithTheInstance(rig, 1u); }

}  // namespace
}  // namespace zorv
