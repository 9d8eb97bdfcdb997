// The citrixonline plug-in on the test thread: the "JEDI re" greeting whole,
// split and missing, the UDP token opening and its refusals, and the web
// rules through the real http plug-in.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/http_rig.h"
#include "testkit/first_data_sweeps.h"
#include "citrix_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

class CitrixTest : public ::testing::Test {
 protected:
  CitrixOnlineInspector* citrix() const { return rig_.own(); }
  std::string Names(const Wire& w) const { return ProtocolNames(w.app_stack); }

  PortRuleRig<CitrixOnlineInspector> rig_{&CitrixOnlineInspector::InitPlugin};
};

TEST_F(CitrixTest, GreetingSplitOverTwoSegments) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 8200);
  EXPECT_EQ(w->Send(0, "JEDI") & kDone, 0u);
  EXPECT_EQ(Names(*w), "IP TCP");
  w->Send(0, " re 1.0\r\n");
  EXPECT_EQ(Names(*w), "IP TCP CTRXJEDI CTRXGOTO");
  EXPECT_EQ(w->app_stack.Current(), citrix()->goto_id());
}

TEST_F(CitrixTest, GreetingOnEachPortAndOtherData) {
  struct Case {
    uint8_t proto;
    uint16_t port;
    std::string data;
    const char* names;
  } const cases[] = {
      {6, 443, "JEDI re", "IP TCP CTRXJEDI CTRXGOTO"},
      {6, 80, "JEDI re", "IP TCP CTRXJEDI CTRXGOTO"},
      {17, 8200, "JEDI request", "IP UDP CTRXJEDI CTRXGOTO"},
      {6, 443, std::string("\x16\x03\x01\x00\x20", 5) + std::string(32, 'a'), "IP TCP"},
      {6, 8200, "JEDI rf", "IP TCP"},
      {6, 8201, "JEDI re", "IP TCP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(c.proto, c.port);
    w->Send(0, c.data);
    EXPECT_EQ(Names(*w), c.names) << c.port << " " << c.data.size();
  }
}

TEST_F(CitrixTest, GreetingSeenAgainPushesNothing) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 8200);
  w->app_stack.Push(citrix()->jedi_id(), true);
  PktInfo p(nullptr, 0, 0, nullptr);
  Tuple t = w->tuple;
  lyx::intrusive_ptr<Conn> c(w.get());
  ASSERT_TRUE(w->buffers[0].Append("JEDI re", 7));
  EXPECT_EQ(citrix()->InspectJedi(nullptr, p, t, c), uint32_t{kDone});
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP CTRXJEDI");
}

TEST_F(CitrixTest, MissingFirstSegmentIsWaitedForAndThenRead) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 8200);
  lyx::intrusive_ptr<Conn> c(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  Tuple t = w->tuple;
  FlowBuffer& b = w->buffers[0];
  // Held behind a gap: nothing contiguous to compare, for as many packets
  // as come before the first segment (each call stands for one).
  const uint8_t later[] = {'r', 'e', ' ', '1'};
  ASSERT_TRUE(b.Add(later, sizeof later, 5, FlowDelivery{}));
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(b.Size(), 0u);
    ASSERT_EQ(citrix()->InspectJedi(nullptr, p, t, c), uint32_t{kMoreData}) << "packet " << i;
    b.UpdateStats(sizeof later);
  }
  const uint8_t first[] = {'J', 'E', 'D', 'I', ' '};
  ASSERT_TRUE(b.Add(first, sizeof first, 0, FlowDelivery{}));
  EXPECT_EQ(citrix()->InspectJedi(nullptr, p, t, c), uint32_t{kDone});
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP CTRXJEDI CTRXGOTO");
}

TEST_F(CitrixTest, CurrentJediGivenUpWhenTheGreetingFails) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 8200);
  w->app_stack.Push(citrix()->jedi_id(), false);
  w->app_stack.SetCurrent(citrix()->jedi_id());
  w->app_stack.Push(citrix()->online_id(), false);
  lyx::intrusive_ptr<Conn> c(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  Tuple t = w->tuple;
  ASSERT_TRUE(w->buffers[0].Append("HELLO", 5));
  EXPECT_EQ(citrix()->InspectJedi(nullptr, p, t, c), uint32_t{kNoMatch});
  EXPECT_EQ(w->app_stack.Current(), citrix()->online_id());
}

// The opener's datagram of `size` bytes: bytes 17 and 18 given, the token
// field (2..16) filled with `token`.
std::string Datagram(uint64_t size, uint8_t b17, uint8_t b18, char token = 't') {
  std::string d(size, '\x33');
  if (size > 16) d.replace(2, 15, std::string(15, token));
  if (size > 17) d[17] = static_cast<char>(b17);
  if (size > 18) d[18] = static_cast<char>(b18);
  return d;
}

struct Exchange {
  const char* what;
  std::vector<std::pair<uint8_t, std::string>> datagrams;
  bool named;
};

TEST_F(CitrixTest, TokenOpening) {
  std::string wrong_last = Datagram(40, 0, 1);
  wrong_last[16] = 'u';
  const Exchange cases[] = {
      {"three datagrams", {{0, Datagram(169, 0, 0, 'x')}, {1, Datagram(20, 0, 0)}, {0, Datagram(40, 0, 1)}}, true},
      {"157-byte opening", {{0, Datagram(157, 0, 0, 'x')}, {1, Datagram(30, 0, 0)}, {0, Datagram(20, 0, 1)}}, true},
      {"158-byte opening", {{0, Datagram(158, 0, 0)}, {1, Datagram(20, 0, 0)}, {0, Datagram(40, 0, 1)}}, false},
      {"opening byte 17 set", {{0, Datagram(169, 1, 0)}, {1, Datagram(20, 0, 0)}, {0, Datagram(40, 0, 1)}}, false},
      {"19-byte answer", {{0, Datagram(169, 0, 0)}, {1, Datagram(19, 0, 0)}, {0, Datagram(40, 0, 1)}}, false},
      {"repeat byte 18 zero", {{0, Datagram(169, 0, 0)}, {1, Datagram(20, 0, 0)}, {0, Datagram(40, 0, 0)}}, false},
      {"token differs in its last byte", {{0, Datagram(169, 0, 0)}, {1, Datagram(20, 0, 0)}, {0, wrong_last}}, false},
      {"second answer keeps the token",
       {{0, Datagram(169, 0, 0)}, {1, Datagram(20, 0, 0)}, {1, Datagram(20, 0, 0, 'z')}, {0, Datagram(40, 0, 1)}},
       true},
      {"answers only",
       {{0, Datagram(169, 0, 0)}, {1, Datagram(20, 0, 0)}, {1, Datagram(20, 0, 0)}, {1, Datagram(20, 0, 0)},
        {0, Datagram(40, 0, 1)}},
       false},
  };
  for (const Exchange& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 20000);
    for (const auto& d : c.datagrams) w->Send(d.first, d.second);
    EXPECT_EQ(Names(*w) == "IP UDP CTRXONLN CTRXGOTO", c.named) << c.what << ": " << Names(*w);
    if (c.named) EXPECT_EQ(w->app_stack.Current(), citrix()->goto_id()) << c.what;
    EXPECT_EQ(citrix()->ConnectionCount(), 0u) << c.what;
  }
}

TEST_F(CitrixTest, TeardownRemovesThePortRules) {
  EXPECT_EQ(rig_.ports->RuleCount(), 5u);
  ExpectTeardownAfterTheStoreEnded<CitrixOnlineInspector>(rig_.ports.get(), 5);
}

class CitrixWebTest : public ::testing::Test {
 protected:
  std::string Names(const std::string& host, const std::string& uri = "/") {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, "GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    return ProtocolNames(w->app_stack);
  }
  HttpRig<CitrixOnlineInspector> rig{&CitrixOnlineInspector::InitPlugin};
};

TEST_F(CitrixWebTest, HostsAndJediUrls) {
  struct Case {
    const char* host;
    const char* uri;
    const char* names;
  } const cases[] = {
      {"gotomeeting.com", "/", "TCP HTTP GOTOMEET"},
      {"global.gotomeeting.com", "/", "TCP HTTP GOTOMEET"},
      {"joingotomeeting.com", "/", "TCP HTTP GOTOMEET"},
      {"www.gotowebinar.com", "/", "TCP HTTP GOTOWBNR"},
      {"joinwebinar.com", "/", "TCP HTTP GOTOWBNR"},
      {"care.gototraining.com", "/", "TCP HTTP GOTOTRNG"},
      {"www.gotomypc.com", "/", "TCP HTTP GOTOMYPC"},
      {"www.citrixonline.com", "/", "TCP HTTP CTRXONLN"},
      {"citrixonline.com", "/", "TCP HTTP"},
      {"example.org", "/Jedi?request=join", "TCP HTTP CTRXONLN CTRXGOTO"},
      {"example.org", "/jedi?request=join", "TCP HTTP CTRXONLN CTRXGOTO"},
      {"example.org", "/JEDI?request=join", "TCP HTTP CTRXONLN CTRXGOTO"},
      {"example.org", "/jedi", "TCP HTTP"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.host, c.uri), c.names) << c.host << c.uri;
}

TEST_F(CitrixWebTest, HttpRulesComeAndGoWithTheInstance) {
  const uint64_t with = rig.HeaderRules()->RuleCount();
  PluginEntries<CitrixOnlineInspector>::DestroyInstance();
  // Fourteen rows, thirteen rules: patterns compare without case, so the
  // two "/jedi?request=*" rows make one rule.
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), with - 13);
  ASSERT_TRUE(PluginEntries<CitrixOnlineInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<CitrixOnlineInspector>::BindInstance());
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), with);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.  The zeros, ones and noise of the sweep make the data: the
// tests are sizes and first bytes alone.
TEST(CitrixOnlineInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<CitrixOnlineInspector>({});
}

}  // namespace
}  // namespace zorv::testing
