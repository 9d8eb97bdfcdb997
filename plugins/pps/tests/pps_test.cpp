// The pps plug-in beside the http plug-in: the nine datagram forms, the
// update check, the redirect target learnt as a Host rule and the checks
// that keep anything but one unicast address literal out of the store.
#include <string>

#include "testkit/first_call_rig.h"
#include "testkit/http_child_fixture.h"
#include "testkit/event_delivery.h"
#include "pps_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

std::string Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  std::string d(n, '\x07');
  for (auto [i, v] : set) d[i] = static_cast<char>(v);
  return d;
}

TEST(PpsDatagramTest, TheNineFormsAndTheirNearMisses) {
  struct Case {
    const char* what;
    std::string datagram;
    bool pps;
  };
  std::string trailer = std::string(290, 'x') + std::string("PPStream\0\0", 10);
  const Case cases[] = {
      {"A1", Bytes(20, {{0, 20}, {1, 0}, {2, 0x43}, {3, 0}, {4, 0}}), true},
      {"A1 length 7", Bytes(20, {{0, 7}, {1, 0}, {2, 0x43}, {3, 0}, {4, 0}}), true},
      {"A1 length 6", Bytes(20, {{0, 6}, {1, 0}, {2, 0x43}, {3, 0}, {4, 0}}), false},
      {"A1 length past the end", Bytes(20, {{0, 21}, {1, 0}, {2, 0x43}, {3, 0}, {4, 0}}), false},
      {"A2", Bytes(20, {{0, 20}, {1, 0}, {2, 0x43}, {3, 1}, {4, 0}, {5, 0xFF}}), true},
      {"A2 without FF", Bytes(20, {{0, 20}, {1, 0}, {2, 0x43}, {3, 1}, {4, 0}, {5, 0xFE}}), false},
      {"A2 short length", Bytes(20, {{0, 19}, {1, 0}, {2, 0x43}, {3, 1}, {4, 0}, {5, 0xFF}}), false},
      {"B", Bytes(40, {{0, 40}, {1, 0x80}}), true},
      {"B with b3 != b4", Bytes(40, {{0, 40}, {1, 0x80}, {4, 9}}), false},
      {"B with the wrong length", Bytes(40, {{0, 41}, {1, 0x80}}), false},
      {"C1", Bytes(24, {{0, 0x15}, {1, 0x80}, {19, 1}, {20, 2}}), true},
      {"C1 with b[1] 0x81", Bytes(24, {{0, 0x15}, {1, 0x81}, {19, 1}, {20, 2}}), false},
      {"C1 with b12..14 apart", Bytes(24, {{0, 0x15}, {1, 0x80}, {14, 1}, {19, 1}, {20, 2}}), false},
      {"C2", Bytes(24, {{0, 0x33}, {1, 0x80}, {12, 1}, {14, 2}}), true},
      {"D", Bytes(80, {{0, 0x50}, {1, 0}, {2, 'U'}, {3, 'r'}, {4, 'q'}}), true},
      {"D at 81 bytes", Bytes(81, {{0, 0x50}, {1, 0}, {2, 'U'}, {3, 'r'}, {4, 'q'}}), false},
      {"E", trailer, true},
      {"E without the two zeros", std::string(290, 'x') + "PPStream", false},
      {"F 37", Bytes(37, {{1, 0x80}}), true},
      {"F 39", Bytes(39, {{1, 0x80}}), true},
      {"F 38", Bytes(38, {{1, 0x80}}), false},
      {"G", Bytes(33, {{0, 0x21}, {1, 0}, {2, 'D'}, {4, 0x17}, {13, 0}, {14, 0}, {15, 1}, {16, 0}}), true},
      {"G with b16 = 1", Bytes(33, {{0, 0x21}, {1, 0}, {2, 'D'}, {4, 0x17}, {13, 0}, {14, 0}, {15, 1}, {16, 1}}),
       false},
      {"5 bytes", Bytes(5, {{0, 5}, {1, 0x80}}), false},
      {"nothing alike", Bytes(64, {}), false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.datagram.data(), c.datagram.size()));
    EXPECT_EQ(PPSInspector::IsPpsDatagram(b, b.Begin(), c.datagram.size()), c.pps) << c.what;
  }
  // Fewer bytes buffered than the datagram claims: refused, nothing read past.
  FlowBuffer b;
  const std::string d = Bytes(40, {{0, 40}, {1, 0x80}});
  ASSERT_TRUE(b.Append(d.data(), 20));
  EXPECT_FALSE(PPSInspector::IsPpsDatagram(b, b.Begin(), 40));
}

// A datagram the first-data test refuses (shorter than every form) is
// refused by the first call; the bodies are the forms' own openings.
TEST(PpsFirstData, ShortDatagramsAreNoMatch) {
  FirstCallRig<PPSInspector> rig{&PPSInspector::InitPlugin};
  FirstDataSweep sweep;
  sweep.bodies = {Bytes(20, {{0, 5}, {1, 0}, {2, 0x43}, {3, 0}, {4, 0}}), Bytes(20, {{0, 5}, {1, 0x80}}),
                  Bytes(5, {{0, 5}, {1, 0x80}, {2, 0}, {3, 0}, {4, 0}})};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

TEST(PpsRedirectTest, OnlyTheAuthorityOfALocationThatNamesTheRedirectHost) {
  struct Case {
    const char* location;
    const char* target;
  };
  const Case cases[] = {
      {"http://198.51.100.7/vurl.pps.tv/a.flv", "198.51.100.7"},
      {"http://198.51.100.7:8080/vurl.pps.tv/a", "198.51.100.7:8080"},
      {"http://cdn.example.net/vurl.pps.tv/a", "cdn.example.net"},
      {"http://198.51.100.7/other/a", ""},
      {"https://198.51.100.7/vurl.pps.tv/a", ""},
      {"http:///vurl.pps.tv", ""},
      {"http://vurl.pps.tv", ""},
      {"http://", ""},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    const std::string l = c.location;
    ASSERT_TRUE(b.Append(l.data(), l.size()));
    const lyx::string t = PPSInspector::ExtractRedirectHost(FlowString(&b, b.Begin(), l.size()));
    EXPECT_EQ(std::string(t.c_str(), t.size()), c.target) << c.location;
  }
}

class PpsTest : public HttpChildTest<PPSInspector, &PPSInspector::InitPlugin> {
 protected:
  int32_t pps_id() const { return plugin->ProtocolId(); }
  bool Named(const std::string& request, const std::string& reply = "", uint16_t sport = 40000,
             bool follow = true) {
    lyx::intrusive_ptr<Wire> w = Connect(6, sport, 80);
    if (follow)
      w->flags |= ConnFlags::Follow;
    else
      w->flags &= ~static_cast<uint32_t>(ConnFlags::Follow);
    w->Send(0, request);
    if (!reply.empty()) w->Send(1, reply);
    return w->app_stack.Contains(pps_id());
  }
  static KeyValueRuleStore* HeaderRules() {
    return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  }
  EventDelivery delivery_;
};

std::string Redirect(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

TEST_F(PpsTest, ARedirectToAnAddressLiteralTeachesThatHost) {
  const char* request = "GET /v HTTP/1.1\r\nHost: vurl.pps.tv\r\n\r\n";
  struct Case {
    std::string location;
    bool learnt;
  };
  const Case cases[] = {
      {"http://198.51.100.7/vurl.pps.tv/a.flv", true},
      {"http://2001:db8::7/vurl.pps.tv/a.flv", true},
      {"http://198.51.100.8:8080/vurl.pps.tv/a", false},   // a port
      {"http://cdn.example.net/vurl.pps.tv/a", false},     // a name
      {"http://0.0.0.0/vurl.pps.tv/a", false},             // any address
      {"http://224.0.0.9/vurl.pps.tv/a", false},           // multicast
      {"http://255.255.255.255/vurl.pps.tv/a", false},     // broadcast
      {"http://198.51.100.*/vurl.pps.tv/a", false},        // a pattern
      {"http://198.51.100.9/other/a", false},
  };
  uint16_t sport = 41000;
  for (const Case& c : cases) {
    const uint64_t before = HeaderRules()->RuleCount();
    EXPECT_TRUE(Named(request, Redirect(c.location), sport++)) << c.location;
    DeliverPendingEvents();
    EXPECT_EQ(HeaderRules()->RuleCount(), before + (c.learnt ? 1 : 0)) << c.location;
  }
  EXPECT_TRUE(Named("GET / HTTP/1.1\r\nHost: 198.51.100.7\r\n\r\n", "", 42000));
  EXPECT_FALSE(Named("GET / HTTP/1.1\r\nHost: 198.51.100.8\r\n\r\n", "", 42001));
}

TEST_F(PpsTest, AnUnfollowedRedirectIsNamedButItsAnswerNotRead) {
  EXPECT_TRUE(Named("GET /v HTTP/1.1\r\nHost: vurl.pps.tv\r\n\r\n", Redirect("http://198.51.100.7/vurl.pps.tv/a"),
                    43000, false));
  DeliverPendingEvents();
  EXPECT_FALSE(Named("GET / HTTP/1.1\r\nHost: 198.51.100.7\r\n\r\n", "", 43001));
}

TEST_F(PpsTest, HostEventsAreNulTerminatedLiteralsOrDropped) {
  const uint64_t before = HeaderRules()->RuleCount();
  const std::string unterminated = "198.51.100.20";
  plugin->OnSyncEvent(unterminated.data(), static_cast<uint32_t>(unterminated.size()));
  const std::string glob("*\0", 2);
  plugin->OnSyncEvent(glob.data(), 2);
  const std::string empty("\0", 1);
  plugin->OnSyncEvent(empty.data(), 1);
  const std::string zero("0.0.0.0\0", 8);
  plugin->OnSyncEvent(zero.data(), 8);
  plugin->OnSyncEvent(nullptr, 8);
  EXPECT_EQ(HeaderRules()->RuleCount(), before);
  const std::string good("198.51.100.20\0", 14);
  plugin->OnSyncEvent(good.data(), 14);
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
}

TEST_F(PpsTest, TheUpdateHostNeedsItsMarkerInTheUri) {
  EXPECT_TRUE(Named("GET /ppstream/update.xml HTTP/1.1\r\nHost: update.ppstream.cn\r\n\r\n"));
  EXPECT_FALSE(Named("GET /update.xml HTTP/1.1\r\nHost: update.ppstream.cn\r\n\r\n", "", 40001));
  EXPECT_TRUE(Named("GET /x HTTP/1.1\r\nHost: www.example.net\r\nUser-Agent: PPStream/2.7\r\n\r\n", "", 40002));
  EXPECT_TRUE(Named("GET /link.pps.tv/go HTTP/1.1\r\nHost: www.example.net\r\n\r\n", "", 40003));
}

TEST_F(PpsTest, UdpDatagramsToAMulticastGroupAreNotExamined) {
  const std::string d = Bytes(40, {{0, 40}, {1, 0x80}});
  lyx::intrusive_ptr<Wire> w = Connect(17, 5000, 7000);
  w->Send(0, d);
  EXPECT_TRUE(w->app_stack.Contains(pps_id()));
  lyx::intrusive_ptr<Wire> m = Connect(17, 5001, 7000);
  m->tuple.dst = IpAddr(0, 0xE0000009);
  m->Send(0, d);
  EXPECT_FALSE(m->app_stack.Contains(pps_id()));
}

TEST_F(PpsTest, TeardownRemovesEveryRuleItAdded) {
  const uint64_t with = HeaderRules()->RuleCount();
  const uint64_t port_rules = ports->RuleCount();
  plugin->ExitThread();
  EXPECT_EQ(HeaderRules()->RuleCount(), with - 14);
  EXPECT_EQ(ports->RuleCount(), port_rules - 1);
  plugin->Initialize();
  EXPECT_EQ(HeaderRules()->RuleCount(), with);
}

}  // namespace
}  // namespace zorv::testing
