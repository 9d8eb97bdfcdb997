// The net2phone plug-in on the test thread: the login and greeting texts,
// the hello datagrams, the call set-up's media endpoint and the learnt
// media rule, and the web rules through the real http plug-in.
#include <gtest/gtest.h>

#include <string>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/http_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "net2phone_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

std::string Pad(std::string s, size_t n) {
  if (s.size() < n) s += std::string(n - s.size(), 'x');
  return s;
}

class Net2phoneTest : public ::testing::Test {
 protected:
  Net2phoneInspector* n2p() const { return rig_.own(); }
  std::string Names(const Wire& w) const { return ProtocolNames(w.app_stack); }
  // The learnt UDP rule for the endpoint (taken out of the store).
  bool TakeMediaRule(uint32_t address, uint16_t port) {
    IpAddr a(0, address), b(0, address);
    uint8_t udp = 17;
    uint16_t low = port, high = port;
    InspectorCallback cb = n2p()->MediaCallback();
    return rig_.ports->RemoveRule(udp, cb, low, high, a, b);
  }

  EventDelivery delivery_;
  PortRuleRig<Net2phoneInspector> rig_{&Net2phoneInspector::InitPlugin};
};

TEST_F(Net2phoneTest, LoginGreetingAndHello) {
  struct Case {
    const char* what;
    uint8_t proto;
    uint8_t direction;
    std::string data;
    const char* names;
  } const cases[] = {
      {"login of 44 bytes", 6, 0, Pad("ICSP/1.0 login user=1", 43) + "\n", "IP TCP N2PHN"},
      {"login of 43 bytes", 6, 0, Pad("ICSP/1.0 LOGIN user=1", 42) + "\n", "IP TCP"},
      {"no space in the version", 6, 0, Pad("ICSP/12345678901 LOGIN", 43) + "\n", "IP TCP"},
      {"greeting in capitals", 6, 0, Pad("^MTID_M COMMCTR 1", 50) + "\n", "IP TCP N2PHN"},
      {"greeting from the responder", 6, 1, Pad("^mtid_m CommCtr 1", 50) + "\n", "IP TCP"},
      {"greeting without a line feed", 6, 0, Pad("^mtid_m CommCtr 1", 51), "IP TCP"},
      {"hello pc", 17, 0, "^hello2_q pc 1234\n", "IP UDP N2PHN"},
      {"hello call", 17, 0, "^hello2_q call 1\n", "IP UDP N2PHN"},
      {"hello without a line feed", 17, 0, "^hello2_q pc 12345", "IP UDP"},
      {"hello of 15 bytes", 17, 0, "^hello2_q pc 1\n", "IP UDP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(c.proto, c.proto == 6 ? 5222 : 6801);
    w->flags &= ~ConnFlags::Follow;
    w->Send(c.direction, c.data);
    EXPECT_EQ(Names(*w), c.names) << c.what;
  }
}

TEST_F(Net2phoneTest, CallSetupTeachesTheMediaEndpoint) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 5222);
  EXPECT_EQ(w->Send(0, Pad("^mtid_m CommCtr 1", 50) + "\n") & kKeepFollow, uint32_t{kKeepFollow});
  w->Send(1, "^ack_m 1\n");
  w->Send(1, "^pc_setup_call_m 198.51.100.20 16384 codec=g729\n");
  DeliverPendingEvents();
  EXPECT_TRUE(TakeMediaRule(0xC6336414, 16384));

  // The media flow is named from its first datagram.
  w = FlowTo(6, 5222);
  w->Send(0, Pad("^mtid_m CommCtr 1", 50) + "\n");
  w->Send(0, "^cc_id_m 7 ^pc_setup_call_m|198.51.100.21|16386");
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> media = FlowTo(17, 16386);
  media->tuple.dst = IpAddr(0, 0xC6336415);
  media->Send(0, std::string(172, '\x80'));
  EXPECT_EQ(Names(*media), "IP UDP N2PHN N2PHNMED");
  EXPECT_EQ(media->app_stack.Current(), n2p()->ProtocolId());
}

TEST_F(Net2phoneTest, EndpointsThatCannotNameOneHostTeachNothing) {
  const char* texts[] = {
      "^pc_setup_call_m 198.51.100.20 70000 x\n", "^pc_setup_call_m 0.0.0.0 16384 x\n",
      "^pc_setup_call_m 224.0.0.5 16384 x\n",     "^pc_setup_call_m 255.255.255.255 16384 x\n",
      "^pc_setup_call_m 198.51.100.20 0 x\n",     "^pc_setup_call_m 198.51.100 16384 x\n",
      "^pc_setup_call_m 198.51.100.20 x\n",
  };
  for (const char* text : texts) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, 5222);
    w->Send(0, Pad("^mtid_m CommCtr 1", 50) + "\n");
    w->Send(1, text);
  }
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
}

TEST_F(Net2phoneTest, WatchEndsAfterTenPackets) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 5222);
  w->Send(0, Pad("^mtid_m CommCtr 1", 50) + "\n");
  for (int i = 0; i < 10; ++i) w->Send(i & 1, "^keepalive_m\n");
  w->Send(1, "^pc_setup_call_m 198.51.100.20 16384 x\n");
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
}

TEST_F(Net2phoneTest, ParseEndpointForms) {
  struct Case {
    std::string text;
    char separator;
    bool ok;
    uint16_t port;
  } const cases[] = {
      {"10.1.2.3 5004 more", ' ', true, 5004},
      {"10.1.2.3|5004", '|', true, 5004},
      {"2001:db8::1 5004", ' ', true, 5004},
      {"10.1.2.3", ' ', false, 0},
      {"10.1.2.3 ", ' ', false, 0},
      {"10.1.2.300 5004", ' ', false, 0},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.text.data(), c.text.size()));
    IpAddr a;
    uint16_t port = 0;
    EXPECT_EQ(ParseNet2phoneEndpoint(b, 0, b.End(), static_cast<uint8_t>(c.separator), &a, &port), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST_F(Net2phoneTest, TeardownRemovesThePortRules) {
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
  ExpectTeardownAfterTheStoreEnded<Net2phoneInspector>(rig_.ports.get(), 3);
}

class Net2phoneWebTest : public ::testing::Test {
 protected:
  std::string Names(const std::string& host) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    return ProtocolNames(w->app_stack);
  }
  EventDelivery delivery;
  HttpRig<Net2phoneInspector> rig{&Net2phoneInspector::InitPlugin};
};

TEST_F(Net2phoneWebTest, ServiceAndTrunkingHosts) {
  EXPECT_EQ(Names("net2phone.com"), "TCP HTTP N2PHN");
  EXPECT_EQ(Names("www.net2phone.com"), "TCP HTTP N2PHN");
  EXPECT_EQ(Names("n2p.com"), "TCP HTTP N2PHN");
  EXPECT_EQ(Names("app.n2p.com"), "TCP HTTP N2PHN");
  EXPECT_EQ(Names("net2phone.com.example.org"), "TCP HTTP");
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(Net2phoneInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<Net2phoneInspector>({"^hello2_q call 12345 x\n",
                                                              "ICSP/1.0 LOGIN user=alice pass=secret version=3.2 x\r\n",
                                                              "^mtid_m CommCtr 1234 x\n"});
}

}  // namespace
}  // namespace zorv::testing
