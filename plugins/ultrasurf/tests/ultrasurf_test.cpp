// The ultrasurf plug-in: its settings, the entropy recogniser at its
// threshold, the learnt tables and their events, the SSL 3.0 resumption
// template, the DNS answer shape and the web-proxy requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_cache.h"
#include "proxy_request.h"
#include "resumption.h"
#include "stack_names.h"
#include "testkit/first_call_rig.h"
#include "testkit/forced_entropy.h"
#include "testkit/packet_view_support.h"
#include "testkit/port_rule_rig.h"
#include "ultrasurf_dns.h"
#include "ultrasurf_inspector.h"
#include "zorv/configuration.h"
#include "zorv/host_services.h"

namespace zorv::ultrasurf {
namespace {

using testing::FlowTo;
using testing::ProtocolNames;

const IpAddr kClient(0, 0x0A000001);  // FlowTo's client and server
const IpAddr kServer(0, 0xC0000201);

TEST(UltrasurfSettings, Validators) {
  struct Case {
    const char* key;
    const char* value;
    bool valid;
  };
  const std::vector<Case> cases = {
      {kCacheSizeKey, "1024", true},   {kCacheSizeKey, "8192", true},      {kCacheSizeKey, "1023", false},
      {kCacheSizeKey, "8193", false},  {kCacheSizeKey, "", false},         {kAggressivenessKey, "0", true},
      {kAggressivenessKey, "1", true}, {kAggressivenessKey, "00", false},  {kAggressivenessKey, "", false},
      {kAggressivenessKey, "2", false}, {kAggressivenessKey, "x", false},  {"other.key", "1", false},
  };
  for (const Case& c : cases) {
    const bool valid = c.key == kCacheSizeKey ? ValidateCacheSizeLimit(c.key, nullptr, c.value)
                                              : ValidateAggressiveness(c.key, nullptr, c.value);
    EXPECT_EQ(valid, c.valid) << c.key << "=" << c.value;
  }
  EXPECT_FALSE(ValidateCacheSizeLimit(kAggressivenessKey, nullptr, "2048"));
  EXPECT_FALSE(ValidateAggressiveness(kCacheSizeKey, nullptr, "1"));
}

// "more" while the recogniser waits, else the names on the list once it
// has decided.
std::string Outcome(testing::Wire& w, uint8_t d, const std::string& bytes) {
  const uint32_t state = w.Send(d, bytes);
  return state == kMoreData ? "more" : ProtocolNames(w.app_stack);
}
std::string FirstOutcome(uint8_t proto, uint16_t port, const std::string& bytes) {
  return Outcome(*FlowTo(proto, port), 0, bytes);
}

class UltrasurfRig : public ::testing::Test {
 protected:
  void SetUp() override { SetThreadClock(1000000000); }
  UltrasurfInspector& own() { return *rig.own(); }
  void LearnClient(const IpAddr& a) { own().OnClientLearnt(&a, sizeof a); }
  void LearnServer(const IpAddr& a) { own().OnServerLearnt(&a, sizeof a); }

  testing::PortRuleRig<UltrasurfInspector> rig{&UltrasurfInspector::InitPlugin};
};

TEST_F(UltrasurfRig, AnUnknownClientIsNeverTested) {
  testing::ForcedEntropy high(100);
  EXPECT_EQ(FirstOutcome(kTransportTcp, 8443, std::string(100, 'x')), "IP TCP");
}

TEST_F(UltrasurfRig, TheEntropyThresholdDecidesAtTheSixthPacket) {
  LearnClient(kClient);
  LearnServer(kServer);
  {
    testing::ForcedEntropy at(90);
    lyx::intrusive_ptr<testing::Wire> w = FlowTo(kTransportTcp, 8443);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Outcome(*w, 0, std::string(50, 'x')), "more") << i;
    EXPECT_EQ(Outcome(*w, 0, std::string(50, 'x')), "IP TCP ULTRASRF");
  }
  {
    testing::ForcedEntropy below(89);
    EXPECT_EQ(FirstOutcome(kTransportTcp, 8443, std::string(50, 'x')), "IP TCP");
  }
  {
    // A later packet below the threshold ends the test too.
    lyx::intrusive_ptr<testing::Wire> w = FlowTo(kTransportTcp, 8443);
    {
      testing::ForcedEntropy at(95);
      ASSERT_EQ(Outcome(*w, 0, std::string(50, 'x')), "more");
    }
    testing::ForcedEntropy below(89);
    EXPECT_EQ(Outcome(*w, 0, std::string(50, 'x')), "IP TCP");
  }
}

TEST_F(UltrasurfRig, AggressivenessDecidesWhetherTheServerMustBeKnown) {
  LearnClient(kClient);
  testing::ForcedEntropy high(100);
  EXPECT_EQ(FirstOutcome(kTransportTcp, 8443, std::string(50, 'x')), "IP TCP");
  ASSERT_TRUE(Configuration::Update(kAggressivenessKey, "1"));
  EXPECT_EQ(own().aggressiveness(), kAnyServer);
  EXPECT_EQ(FirstOutcome(kTransportTcp, 8443, std::string(50, 'x')), "more");
  EXPECT_FALSE(Configuration::Update(kAggressivenessKey, "00"));
  ASSERT_TRUE(Configuration::Update(kAggressivenessKey, "0"));
  EXPECT_EQ(FirstOutcome(kTransportTcp, 8443, std::string(50, 'x')), "IP TCP");
}

TEST_F(UltrasurfRig, UdpDatagrams) {
  testing::ForcedEntropy high(100);
  // Port 554 skips the table tests; 39 bytes never pass.
  EXPECT_EQ(FirstOutcome(kTransportUdp, 554, std::string(40, 'x')), "more");
  EXPECT_EQ(FirstOutcome(kTransportUdp, 554, std::string(39, 'x')), "IP UDP");
  EXPECT_EQ(FirstOutcome(kTransportUdp, 555, std::string(40, 'x')), "IP UDP");
  // Replies must carry 0x02 at byte 2; six datagrams against two replies.
  lyx::intrusive_ptr<testing::Wire> w = FlowTo(kTransportUdp, 554);
  std::string reply(40, 'r');
  reply[2] = 0x02;
  std::string wrong_reply(40, 'r');
  ASSERT_EQ(Outcome(*w, 0, std::string(40, 'x')), "more");
  ASSERT_EQ(Outcome(*w, 1, reply), "more");
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Outcome(*w, 0, std::string(40, 'x')), "more") << i;
  EXPECT_EQ(Outcome(*w, 0, std::string(40, 'x')), "IP UDP");  // six, but one reply only
  lyx::intrusive_ptr<testing::Wire> v = FlowTo(kTransportUdp, 554);
  ASSERT_EQ(Outcome(*v, 0, std::string(40, 'x')), "more");
  EXPECT_EQ(Outcome(*v, 1, wrong_reply), "IP UDP");
  // Six datagrams against two replies: named.
  lyx::intrusive_ptr<testing::Wire> u = FlowTo(kTransportUdp, 554);
  ASSERT_EQ(Outcome(*u, 0, std::string(40, 'x')), "more");
  ASSERT_EQ(Outcome(*u, 1, reply), "more");
  ASSERT_EQ(Outcome(*u, 1, reply), "more");
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Outcome(*u, 0, std::string(40, 'x')), "more") << i;
  EXPECT_EQ(Outcome(*u, 0, std::string(40, 'x')), "IP UDP ULTRASRF");
}

// A datagram the UDP rule's first-data test refuses is refused by its first
// call even from a known client to a known server, with high entropy, on
// the streaming port too, and leaves the tables as they were.
TEST(UltrasurfFirstData, ShortDatagramsAreRefusedAtOnce) {
  SetThreadClock(1000000000);
  testing::FirstCallRig<UltrasurfInspector> rig{&UltrasurfInspector::InitPlugin};
  rig.own()->OnClientLearnt(&kClient, sizeof kClient);
  rig.own()->OnServerLearnt(&kServer, sizeof kServer);
  testing::ForcedEntropy high(100);
  testing::FirstDataSweep sweep;
  std::string reply(64, 'r');
  reply[2] = 0x02;
  sweep.bodies = {reply};
  sweep.ports = {554};
  sweep.state = [&] {
    return std::to_string(rig.own()->clients().size()) + " " + std::to_string(rig.own()->servers().size()) + " " +
           std::to_string(rig.own()->domains().size());
  };
  EXPECT_GT(rig.SweepRow(1, sweep), 0u);
}

TEST_F(UltrasurfRig, EventPayloadsAreCheckedBeforeTheyFillATable) {
  const IpAddr multicast(0, 0xE0000001);
  const IpAddr unspecified;
  own().OnClientLearnt(&multicast, sizeof multicast);
  own().OnClientLearnt(&unspecified, sizeof unspecified);
  own().OnClientLearnt(&kClient, sizeof kClient - 1);
  own().OnServerLearnt(&multicast, sizeof multicast);
  EXPECT_EQ(own().clients().size(), 0u);
  EXPECT_EQ(own().servers().size(), 0u);
  // A domain must end inside its payload.
  const char unterminated[4] = {'a', '.', 'b', 'c'};
  own().OnDomainLearnt(unterminated, sizeof unterminated);
  own().OnDomainLearnt("", 0);
  own().OnDomainLearnt(nullptr, 8);
  EXPECT_EQ(own().domains().size(), 0u);
  own().OnDomainLearnt("usfreedom.org", 14);
  EXPECT_TRUE(own().domains().contains("usfreedom.org"));
  const std::string long_name(300, 'a');
  own().OnDomainLearnt(long_name.c_str(), static_cast<uint32_t>(long_name.size() + 1));
  EXPECT_EQ(own().domains().size(), 1u);
}

TEST_F(UltrasurfRig, TheCacheSizeLimitBoundsEveryTable) {
  ASSERT_TRUE(Configuration::Update(kCacheSizeKey, "1024"));
  for (uint32_t i = 1; i <= 3000; ++i) {
    const IpAddr a(0, 0x0B000000 + i);
    LearnClient(a);
    LearnServer(a);
    const std::string d = "d" + std::to_string(i) + ".org";
    own().OnDomainLearnt(d.c_str(), static_cast<uint32_t>(d.size() + 1));
  }
  EXPECT_EQ(own().clients().size(), 1024u);
  EXPECT_EQ(own().servers().size(), 1024u);
  EXPECT_EQ(own().domains().size(), 1024u);
  EXPECT_FALSE(Configuration::Update(kCacheSizeKey, "1023"));
  ASSERT_TRUE(Configuration::Update(kCacheSizeKey, "2048"));
}

TEST(UltrasurfClientCache, IdleClientsLeaveAfterHalfAnHour) {
  ClientCache c;
  const IpAddr a(0, 1), b(0, 2);
  const uint64_t t0 = 1000000;
  c.Learn(a, t0);
  EXPECT_TRUE(c.Touch(a, t0 + 1000));
  c.Learn(b, t0 + 20000);
  // Touched at t0 + 1000: idle for exactly half an hour then.
  EXPECT_FALSE(c.Touch(a, t0 + 1000 + kClientIdleMs));
  EXPECT_TRUE(c.Touch(b, t0 + 1000 + kClientIdleMs));
  EXPECT_EQ(c.size(), 1u);
}

// A replicated client is learnt at the time it was posted, which can lie
// before this worker's own sightings: an idle client behind a younger one
// stays until a purge reaches it, so its own sighting renews it; an
// earlier sighting does not make a client older.
TEST(UltrasurfClientCache, SightingsOutOfTimeOrder) {
  ClientCache c;
  const IpAddr young(0, 1), posted(0, 2);
  const uint64_t t0 = 1000000;
  c.Learn(young, t0 + 60000);
  c.Learn(posted, t0);
  EXPECT_TRUE(c.Touch(posted, t0 + kClientIdleMs + 1000));
  c.Learn(young, t0);
  EXPECT_TRUE(c.Touch(young, t0 + kClientIdleMs + 30000));
}

TEST(UltrasurfClientCache, TheLimitHoldsAndALowerOneActsAtTheNextLearn) {
  ClientCache c;
  c.set_limit(3);
  for (uint32_t i = 1; i <= 5; ++i) c.Learn(IpAddr(0, i), 1000);
  EXPECT_EQ(c.size(), 3u);
  EXPECT_FALSE(c.Touch(IpAddr(0, 2), 1000));
  EXPECT_TRUE(c.Touch(IpAddr(0, 3), 1000));  // now the most recent
  c.set_limit(1);
  EXPECT_EQ(c.size(), 3u);
  EXPECT_TRUE(c.Touch(IpAddr(0, 4), 1000));
  c.Learn(IpAddr(0, 9), 1000);
  EXPECT_EQ(c.size(), 1u);
  EXPECT_TRUE(c.Touch(IpAddr(0, 9), 1000));
  EXPECT_FALSE(c.Touch(IpAddr(0, 4), 1000));
}

std::string Hex(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string ClientHello() {
  std::string s = Hex({0x16, 0x03, 0x00, 0x00, 0x61, 0x01, 0x00, 0x00, 0x5d, 0x03, 0x00}) + std::string(32, 'r') +
                  Hex({0x20}) + std::string(32, 's');
  return s + Hex({0x00, 0x16, 0x00, 0x04, 0x00, 0x05, 0x00, 0x0a, 0x00, 0x09, 0x00, 0x64, 0x00,
                  0x62, 0x00, 0x03, 0x00, 0x06, 0x00, 0x13, 0x00, 0x12, 0x00, 0x63, 0x01, 0x00});
}
std::string ServerFlight() {
  std::string s = Hex({0x16, 0x03, 0x00, 0x00, 0x4a, 0x02, 0x00, 0x00, 0x46, 0x03, 0x00}) + std::string(32, 'r') +
                  Hex({0x20}) + std::string(32, 's') + Hex({0x00, 0x04, 0x00});
  return s + std::string(138 - s.size(), 'e');
}
std::string Finish() { return Hex({0x14, 0x03, 0x00, 0x00, 0x01, 0x01, 0x16, 0x03, 0x00, 0x00, 0x30}) + std::string(48, 'f'); }

TEST(UltrasurfResumption, TheTemplate) {
  using S = ResumptionStep;
  struct Case {
    const char* name;
    uint32_t direction;
    uint64_t count;
    std::string bytes;
    S step;
  };
  std::string session_length = ClientHello();
  session_length[43] = 0x1F;
  std::string suites = ClientHello();
  suites[80] = 0x07;
  std::string server_suite = ServerFlight();
  server_suite[77] = 0x05;
  const std::vector<Case> cases = {
      {"before any packet", 1, 0, "", S::kContinue},
      {"the hello", 0, 1, ClientHello(), S::kContinue},
      {"a hello of 103 bytes", 0, 1, ClientHello() + "x", S::kReject},
      {"a hello of 101 bytes", 0, 1, ClientHello().substr(0, 101), S::kReject},
      {"another session id length", 0, 1, session_length, S::kReject},
      {"another suite", 0, 1, suites, S::kReject},
      {"the server's flight", 1, 1, ServerFlight(), S::kContinue},
      {"another server suite", 1, 1, server_suite, S::kReject},
      {"a server flight of 137 bytes", 1, 1, ServerFlight().substr(0, 137), S::kReject},
      {"the server's second packet", 1, 2, ServerFlight(), S::kReject},
      {"the finish alone", 0, 2, Finish(), S::kVerdict},
      {"the finish with a data record", 0, 2, Finish() + Hex({0x17, 0x03, 0x00, 0x00}), S::kVerdict},
      {"the finish with another record", 0, 2, Finish() + Hex({0x15, 0x03, 0x00, 0x00}), S::kContinue},
      {"61 bytes: wait", 0, 2, Finish() + "ab", S::kContinue},
      {"part of the finish", 0, 2, Finish().substr(0, 40), S::kContinue},
      {"something else", 0, 2, std::string(59, 'z'), S::kContinue},
      {"a third client packet", 0, 3, Finish(), S::kReject},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    const PacketView p = testing::ViewOf(b, c.bytes, c.direction, c.count);
    EXPECT_EQ(JudgeResumption(c.direction, c.count, p), c.step) << c.name;
  }
}

lyx::list<lyx::string> Names(std::initializer_list<const char*> names) {
  lyx::list<lyx::string> l;
  for (const char* n : names) l.insert(l.end(), lyx::string(n));
  return l;
}

TEST(UltrasurfDns, DomainsAndCnameShapes) {
  lyx::string d;
  EXPECT_FALSE(DomainOf("localhost", d));
  ASSERT_TRUE(DomainOf("example.org", d));
  EXPECT_STREQ(d.c_str(), "example.org");
  ASSERT_TRUE(DomainOf("a.b.www.example.org", d));
  EXPECT_STREQ(d.c_str(), "example.org");

  const lyx::string domain("usfreedom.org");
  struct Case {
    const char* name;
    lyx::list<lyx::string> cnames;
    bool shape;
  };
  std::vector<Case> cases;
  cases.push_back({"three at 16", Names({"abcdefgh.ijklmno.usfreedom.org", "qwertyui.opasdfg.usfreedom.org",
                                         "zxcvbnmq.wertyui.usfreedom.org"}), true});
  cases.push_back({"three at 20", Names({"abcdefghijkl.ijklmno.usfreedom.org", "a.bcdefghijklmnopqrs.usfreedom.org",
                                         "zxcvbnmqwertyuiopa.a.usfreedom.org"}), true});
  cases.push_back({"16, 16 and 20", Names({"abcdefgh.ijklmno.usfreedom.org", "qwertyui.opasdfg.usfreedom.org",
                                           "abcdefghijkl.ijklmno.usfreedom.org"}), false});
  cases.push_back({"two", Names({"abcdefgh.ijklmno.usfreedom.org", "qwertyui.opasdfg.usfreedom.org"}), false});
  cases.push_back({"another domain", Names({"abcdefgh.ijklmno.usfreedom.org", "qwertyui.opasdfg.usfreedom.org",
                                            "zxcvbnmq.wertyui.usfreedom.net"}), false});
  cases.push_back({"a sub-domain", Names({"abcdefgh.ijklmno.usfreedom.org", "qwertyui.opasdfg.usfreedom.org",
                                          "zxcvbnmq.wertyui.x.usfreedom.org"}), false});
  cases.push_back({"one dot", Names({"abcdefghijklmnop", "qwertyui.opasdfg.usfreedom.org",
                                     "zxcvbnmq.wertyui.usfreedom.org"}), false});
  for (const Case& c : cases) EXPECT_EQ(IsUltrasurfCnameSet(c.cnames, domain), c.shape) << c.name;
}

TEST(UltrasurfProxy, Requests) {
  struct Case {
    const char* uri;
    ProxyTarget target;
    const char* domain;
  };
  const std::vector<Case> cases = {
      {"/gwt/n?u=http://login.usfreedom.org/index.html", ProxyTarget::kLoginDomain, "usfreedom.org"},
      {"/gwt/n?u=http://login.usfreedom.org", ProxyTarget::kNone, ""},
      {"/gwt/n?u=http://login./", ProxyTarget::kLoginDomain, ""},
      {"/gwt/n?u=http://198.51.100.9/", ProxyTarget::kAddress, ""},
      {"/gwt/n?u=http://198.51.100.9:80/", ProxyTarget::kNone, ""},
      {"/gwt/n?u=http://198.51.100/", ProxyTarget::kNone, ""},
      {"/gwt/n?u=http://www.example.org/", ProxyTarget::kNone, ""},
      {"/gwt/n?u=http://198.51.100.9", ProxyTarget::kNone, ""},
      {"/gwt/n?u=http:/", ProxyTarget::kNone, ""},
  };
  for (const Case& c : cases) {
    const ProxyRequest r = ReadProxyRequest(c.uri, std::string(c.uri).size());
    EXPECT_EQ(r.target, c.target) << c.uri;
    if (c.target == ProxyTarget::kLoginDomain) EXPECT_STREQ(r.domain.c_str(), c.domain) << c.uri;
    if (c.target == ProxyTarget::kAddress) EXPECT_EQ(r.address, IpAddr(0, 0xC6336409)) << c.uri;
  }
}

}  // namespace
}  // namespace zorv::ultrasurf
