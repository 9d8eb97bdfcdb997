// The rtmp plug-in on the test thread, bound against an IP and port store
// of the test's own: the handshake limits, the connect command's
// properties (across chunk boundaries, empty, absent), the rule store and
// its custom rules, and the host-pair registry with its ageing and cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "host_pair_table.h"
#include "rtmp_inspector.h"
#include "rtmp_session.h"
#include "pktbuild/rtmp_wire.h"
#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

namespace rw = rtmpwire;

constexpr uint32_t kClient = 0x0A000001;  // FlowTo's client
constexpr uint32_t kServer = 0xC0000201;  // FlowTo's server

struct Piece {
  uint8_t direction;
  std::string bytes;
};

class RtmpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RegisterProtocol("OTHERAPP")); }
  void TearDown() override {
    for (const std::string& name : subscribed_) UnsubscribeAttribute(name.c_str());
  }
  RtmpInspector* rtmp() const { return rig_.own(); }
  int32_t Rtmp() const { return rtmp()->ProtocolId(); }
  void Subscribe(const char* name) {
    ASSERT_TRUE(SubscribeAttribute(name));
    subscribed_.push_back(name);
  }
  // The pieces in turn on a fresh TCP flow to `port`; the last state word.
  uint32_t Run(const std::vector<Piece>& pieces, lyx::intrusive_ptr<Wire>* out = nullptr, uint16_t port = 1935) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    uint32_t state = 0;
    for (const Piece& p : pieces) state = w->Send(p.direction, p.bytes);
    if (out) *out = w;
    return state;
  }
  bool IsRtmp(const std::vector<Piece>& pieces) {
    lyx::intrusive_ptr<Wire> w;
    Run(pieces, &w);
    return w->app_stack.Contains(Rtmp()) && w->app_stack.Current() == Rtmp();
  }
  static std::vector<Piece> Handshake(const std::string& then = "") {
    std::vector<Piece> p = {{0, rw::FirstFlight()}, {1, rw::FirstFlight() + rw::Echo()}, {0, rw::Echo()}};
    if (!then.empty()) p.push_back({0, then});
    return p;
  }
  std::string Value(const AttributeLog& log, const std::string& name) {
    std::vector<AttributeLog::Value> v = log.Named(name);
    if (v.empty()) return "<none>";
    return v.back().value;
  }

  PortRuleRig<RtmpInspector> rig_{&RtmpInspector::InitPlugin};
  std::vector<std::string> subscribed_;
};

TEST_F(RtmpTest, BindPublishesTheStoreTheRegistryAndTheCustomRules) {
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  EXPECT_EQ(RtmpRuleStore(), rtmp()->rule_store());
  EXPECT_EQ(RtmpHostPairs(), static_cast<IRegisterHostPair*>(rtmp()));
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleRtmp, kIfaceCustomClassify), static_cast<ICustomClassify*>(rtmp()));
  EXPECT_STREQ(InterfaceBroker::GetModuleName(kModuleRtmp), "RTMP");
  PluginEntries<RtmpInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_EQ(RtmpRuleStore(), nullptr);
  EXPECT_EQ(RtmpHostPairs(), nullptr);
  ASSERT_TRUE(PluginEntries<RtmpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<RtmpInspector>::RegisterInterfaces());
  ASSERT_TRUE(PluginEntries<RtmpInspector>::BindInstance());
}

TEST_F(RtmpTest, TheHandshakeAndItsLimits) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    uint32_t state;
    bool rtmp;
  };
  const std::string flight = rw::FirstFlight();
  const Case cases[] = {
      {"complete", Handshake(), kKeep, true},
      {"version 6", {{0, rw::FirstFlight(6)}, {1, flight + rw::Echo()}, {0, rw::Echo()}}, kKeep, true},
      {"version 4", {{0, rw::FirstFlight(4)}}, kNoMatch, false},
      {"server first", {{1, flight}}, kNoMatch, false},
      {"client runs ahead", {{0, std::string(100, '\x03')}, {1, std::string(100, '\x03')}, {0, std::string(1500, 'x')}},
       kNoMatch, false},
      {"waiting", {{0, flight}, {1, flight}}, kMoreData, false},
      {"10000 bytes", {{0, flight}, {1, std::string(1, '\x03') + std::string(8462, 'y')}}, kMoreData, false},
      {"10001 bytes", {{0, flight}, {1, std::string(1, '\x03') + std::string(8463, 'y')}}, kNoMatch, false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w;
    // A connection every inspector gave up shows neither keep nor more data.
    const uint32_t expected = c.state == kNoMatch ? 0 : c.state;
    EXPECT_EQ(Run(c.pieces, &w) & (kKeep | kMoreData), expected) << c.what;
    EXPECT_EQ(w->app_stack.Contains(Rtmp()), c.rtmp) << c.what;
    EXPECT_NE(w->app_stack.Current(), c.rtmp ? 0 : Rtmp()) << c.what;
  }
}

TEST_F(RtmpTest, TheConnectCommandsPropertiesBecomeAttributes) {
  Subscribe(RtmpInspector::kScriptAttribute);
  Subscribe(RtmpInspector::kRefererAttribute);
  const std::string long_swf = "http://static.example.net/" + std::string(150, 'a') + "/player.swf";
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    std::string script;
    std::string referer;
  };
  const std::string flight = rw::FirstFlight();
  const Case cases[] = {
      {"after the handshake", Handshake(rw::Connect("http://a.example/p.swf", "http://a.example/")),
       "http://a.example/p.swf", "http://a.example/"},
      {"across the chunk boundary", Handshake(rw::Connect(long_swf, "http://b.example/")), long_swf,
       "http://b.example/"},
      {"with C2", {{0, flight}, {1, flight + rw::Echo()}, {0, rw::Echo() + rw::Connect("s", "http://c.example/")}}, "s",
       "http://c.example/"},
      {"empty page", Handshake(rw::Connect("s", "")), "s", ""},
      {"in two pieces",
       [&] {
         std::vector<Piece> p = Handshake();
         const std::string c = rw::Connect(long_swf, "http://d.example/");
         p.push_back({0, c.substr(0, 100)});
         p.push_back({1, std::string(10, '\x05')});
         p.push_back({0, c.substr(100)});
         return p;
       }(),
       long_swf, "http://d.example/"},
      {"not connect", Handshake(rw::Chunked(rw::CommandBody("play", {{"swfUrl", "x"}}))), "<none>", "<none>"},
      {"not a command", Handshake(rw::Chunked(rw::CommandBody("connect", {{"swfUrl", "x"}}), 18)), "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    AttributeLog log;
    lyx::intrusive_ptr<Wire> w;
    Run(c.pieces, &w);
    EXPECT_EQ(Value(log, RtmpInspector::kScriptAttribute), c.script) << c.what;
    EXPECT_EQ(Value(log, RtmpInspector::kRefererAttribute), c.referer) << c.what;
    EXPECT_TRUE(w->app_stack.Contains(Rtmp())) << c.what;
  }
}

TEST_F(RtmpTest, AScanNeverReadsPastTheBody) {
  // Bodies cut at every length: the property is found only when its whole
  // string marker lies inside, and values end at the body's end.
  const std::string body = rw::CommandBody("connect", {{"swfUrl", "http://e.example/x.swf"}});
  for (size_t n = 0; n <= body.size(); ++n) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(body.data(), body.size()));
    lyx::string value;
    if (!rtmp::FindAmfProperty(b, 0, n, "swfUrl", value)) continue;
    EXPECT_LE(value.size(), n);
    EXPECT_EQ(std::string("http://e.example/x.swf").compare(0, value.size(), value.c_str()), 0) << n;
  }
  // A name at the very end, a marker that is not a string.
  FlowBuffer b;
  const std::string odd = "xx" + rw::PropertyName("pageUrl") + std::string{'\x00', 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(b.Append(odd.data(), odd.size()));
  lyx::string value;
  EXPECT_FALSE(rtmp::FindAmfProperty(b, 0, odd.size(), "pageUrl", value));
  EXPECT_FALSE(rtmp::FindAmfProperty(b, 0, 1000, "pageUrl", value));
}

TEST_F(RtmpTest, StoreRulesNameTheConnectionByScriptOrReferer) {
  lyx::intrusive_ptr<AppPusher> other(new (kLocalPool) AppPusher(GetProtocolId("OTHERAPP")));
  KeyValueRuleStore* store = RtmpRuleStore();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->AddRule("Referer", "http://www.example.tv/*", InspectorCallback(other.get()), kPriorityDefault,
                             SyncEventId::None, 0, kExpiryFixed));
  lyx::intrusive_ptr<Wire> w;
  EXPECT_EQ(Run(Handshake(rw::Connect("p.swf", "http://www.example.tv/live")), &w), kDone);
  EXPECT_EQ(w->app_stack.Current(), GetProtocolId("OTHERAPP"));
  // Without a match the connection stays watched.
  EXPECT_EQ(Run(Handshake(rw::Connect("p.swf", "http://www.example.org/")), &w), kKeep);
  EXPECT_EQ(w->app_stack.Current(), Rtmp());
  store->RemoveRule("Referer", "http://www.example.tv/*", InspectorCallback(other.get()));
}

TEST_F(RtmpTest, CustomRulesTakeOnlyTheOfferedKeys) {
  struct Case {
    const char* text;
    int add;
  };
  const Case cases[] = {{"Script=*.swf", 0}, {"referer=http://x.example/*", 0}, {"Host=x.example", 22}, {"nonsense", 22}};
  for (const Case& c : cases) {
    Inspector* handle = nullptr;
    EXPECT_EQ(rtmp()->AddCustomRule(c.text, GetProtocolId("OTHERAPP"), handle), c.add) << c.text;
    if (c.add != 0) continue;
    EXPECT_EQ(rtmp()->RemoveCustomRule(c.text, 0, handle), 0) << c.text;
  }
  // A rule that was never added.
  EXPECT_EQ(rtmp()->RemoveCustomRule("script=*.flv", 0, static_cast<Inspector*>(rtmp())), 2);
}

TEST_F(RtmpTest, ARegisteredPairNamesTheFollowedConnection) {
  SetThreadClock(1000000);
  ASSERT_TRUE(RtmpHostPairs()->Register(IpAddr(0, kClient), IpAddr(0, kServer), GetProtocolId("OTHERAPP")));
  lyx::intrusive_ptr<Wire> w;
  EXPECT_EQ(Run(Handshake(), &w), kDone);
  EXPECT_EQ(w->app_stack.Current(), GetProtocolId("OTHERAPP"));
  EXPECT_TRUE(w->app_stack.Contains(Rtmp()));
  // The reverse pair is another pair.
  HostPairTable& pairs = rtmp()->host_pairs();
  EXPECT_EQ(pairs.Lookup(IpAddr(0, kServer), IpAddr(0, kClient), now()), 0);
  SetThreadClock(0);
}

TEST(HostPairTable, PairsLiveWhileUsedAndGoWhenStale) {
  HostPairTable t;
  const IpAddr a(0, 1), b(0, 2), c(0, 3);
  ASSERT_TRUE(t.Register(a, b, 7, 0));
  EXPECT_EQ(t.Lookup(a, b, 1000), 7);
  EXPECT_EQ(t.Lookup(b, a, 1000), 0);
  ASSERT_TRUE(t.Register(a, b, 9, 2000));
  EXPECT_EQ(t.Lookup(a, b, 2000), 9);
  // 60000 ms after the last use it is still there; a look-up of another
  // pair 60001 ms after drops it.
  EXPECT_EQ(t.Lookup(a, b, 62000), 9);
  EXPECT_EQ(t.Lookup(c, c, 122000), 0);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.Lookup(c, c, 122001), 0);
  EXPECT_EQ(t.size(), 0u);
  // An old pair used again moves behind a newer one.
  ASSERT_TRUE(t.Register(a, b, 1, 0));
  ASSERT_TRUE(t.Register(a, c, 2, 30000));
  EXPECT_EQ(t.Lookup(a, b, 50000), 1);
  EXPECT_EQ(t.Lookup(c, c, 100000), 0);  // a-c (30000) is stale, a-b (50000) is not
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.Lookup(a, b, 100000), 1);
  // A registered id of 0 reads as not registered.
  ASSERT_TRUE(t.Register(c, c, 0, 100000));
  EXPECT_EQ(t.Lookup(c, c, 100000), 0);
}

TEST(HostPairTable, ALookUpFindsAndRenewsItsOwnPairBeforeDroppingStaleOnes) {
  HostPairTable t;
  const IpAddr a(0, 1), b(0, 2), c(0, 3);
  ASSERT_TRUE(t.Register(a, b, 7, 0));
  ASSERT_TRUE(t.Register(a, c, 8, 0));
  // The connection the pair was registered for comes 61 s later: its
  // look-up still finds it, and the purge that follows takes only a-c.
  EXPECT_EQ(t.Lookup(a, b, 61000), 7);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.Lookup(a, c, 61000), 0);
  // Renewed at 61000: alive for another minute, whatever its first age.
  EXPECT_EQ(t.Lookup(c, c, 121000), 0);
  EXPECT_EQ(t.Lookup(a, b, 500000), 7);
  EXPECT_EQ(t.size(), 1u);
}

TEST(HostPairTable, RegistrationsRemoveNothingAndStayBounded) {
  HostPairTable t;
  // Stale pairs wait for the next look-up of any pair.
  for (uint64_t i = 0; i < 1000; ++i) ASSERT_TRUE(t.Register(IpAddr(0, i), IpAddr(0, 1), 5, 0));
  EXPECT_EQ(t.size(), 1000u);
  ASSERT_TRUE(t.Register(IpAddr(0, 5000), IpAddr(0, 1), 5, 60001));
  EXPECT_EQ(t.size(), 1001u);
  EXPECT_EQ(t.Lookup(IpAddr(0, 5000), IpAddr(0, 1), 60001), 5);
  EXPECT_EQ(t.size(), 1u);
  // A full table gives up its least recently used pair.
  const uint64_t evicted = TotalTableEvictions();
  for (uint64_t i = 0; i < HostPairTable::kMaxPairs + 10; ++i)
    ASSERT_TRUE(t.Register(IpAddr(1, i), IpAddr(0, 1), 6, 70000));
  EXPECT_EQ(t.size(), HostPairTable::kMaxPairs);
  EXPECT_EQ(TotalTableEvictions() - evicted, 11u);  // the pair held before and the first ten
  EXPECT_EQ(t.Lookup(IpAddr(1, 0), IpAddr(0, 1), 70000), 0);
  EXPECT_EQ(t.Lookup(IpAddr(1, HostPairTable::kMaxPairs + 9), IpAddr(0, 1), 70000), 6);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data test of the any-port row: wherever it refuses a
// connection's first data, the first call refuses it too and changes
// nothing; the port table's ports keep entries without it.
TEST(RtmpInspectorFirstData, TheAnyPortRowRefusesOnlyWhatTheFirstCallRefuses) {
  ExpectAnyPortRowTestedBesideThePortTable<RtmpInspector>({std::string(1, '\x03') + std::string(1536, '\x01')}, {1935});
}

}  // namespace
}  // namespace zorv::testing
