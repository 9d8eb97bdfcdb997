// The radius plug-in on the test thread, bound against an IP and port
// store of the test's own: request and answer pairing, the attribute walk
// with its vendor tables, and the attribute names.
#include <set>
#include <string>
#include <vector>

#include "testkit/attribute_subscriptions.h"
#include "testkit/port_rule_rig.h"
#include "radius_inspector.h"
#include "stack_names.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "framework/log.h"

namespace zorv::testing {
namespace {

using radius::RadiusInspector;

std::string Attr(uint8_t type, const std::string& value) {
  return std::string{static_cast<char>(type), static_cast<char>(value.size() + 2)} + value;
}
std::string Vsa(uint32_t vendor, const std::string& subs) {
  std::string v{static_cast<char>(vendor >> 24), static_cast<char>(vendor >> 16), static_cast<char>(vendor >> 8),
                static_cast<char>(vendor)};
  return Attr(26, v + subs);
}
// A message: code, identifier, the length of the whole, a 16-byte
// authenticator, the attributes.  `length` overrides the length field.
std::string Message(uint8_t code, uint8_t id, const std::string& attrs = "", int length = -1) {
  const size_t n = length < 0 ? 20 + attrs.size() : static_cast<size_t>(length);
  std::string m{static_cast<char>(code), static_cast<char>(id), static_cast<char>(n >> 8), static_cast<char>(n)};
  return m + std::string(16, 'A') + attrs;
}

class RadiusTest : public ::testing::Test {
 protected:
  RadiusInspector* radius() const { return rig_.own(); }

  // Subscribes the names; the instance is unbound and bound again.
  void Subscribe(std::initializer_list<const char*> names) {
    subscribed_.Add(names);
    radius()->ExitThread();
    radius()->Initialize();
  }
  lyx::intrusive_ptr<Wire> Flow(uint16_t port = 1812, bool metadata = true) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, port);
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }

  PortRuleRig<RadiusInspector> rig_{&RadiusInspector::InitPlugin};
  AttributeSubscriptions subscribed_;
};

TEST_F(RadiusTest, RequestAndAnswerPairing) {
  struct Case {
    const char* what;
    std::vector<std::string> requests;  // direction 0, in order
    std::string answer;                 // direction 1; empty: none
    uint32_t last;                      // the result of the last message (0x40: refused)
    const char* stack;
  };
  const Case cases[] = {
      {"access accepted", {Message(1, 100)}, Message(2, 100), kDone, "IP UDP RADIUS"},
      {"access rejected", {Message(1, 100)}, Message(3, 100), kDone, "IP UDP RADIUS"},
      {"access challenged", {Message(1, 100)}, Message(11, 100), kDone, "IP UDP RADIUS"},
      {"accounting answered", {Message(4, 7)}, Message(5, 7), kDone, "IP UDP RADIUSAC"},
      {"accounting challenged", {Message(4, 7)}, Message(11, 7), kDone, "IP UDP RADIUSAC"},
      {"access answered as accounting", {Message(1, 100)}, Message(5, 100), kNoMatch, "IP UDP"},
      {"accounting answered as access", {Message(4, 100)}, Message(2, 100), kNoMatch, "IP UDP"},
      {"answer below the window", {Message(1, 100)}, Message(2, 96), kNoMatch, "IP UDP"},
      {"answer at the window's low end", {Message(1, 100)}, Message(2, 97), kDone, "IP UDP RADIUS"},
      {"answer at the high end after one request", {Message(1, 100)}, Message(2, 104), kDone, "IP UDP RADIUS"},
      {"answer past the high end", {Message(1, 100)}, Message(2, 105), kNoMatch, "IP UDP"},
      {"the window grows with the requests", {Message(1, 100), Message(1, 101)}, Message(2, 105), kDone,
       "IP UDP RADIUS"},
      {"identifiers do not wrap", {Message(1, 254)}, Message(2, 1), kNoMatch, "IP UDP"},
      {"a request far from the first ends it", {Message(1, 100), Message(1, 20)}, "", kNoMatch, "IP UDP"},
      {"a retransmission waits", {Message(1, 100), Message(1, 100)}, "", kMoreData, "IP UDP"},
      {"first message an answer", {Message(2, 100)}, "", kNoMatch, "IP UDP"},
      {"19 bytes", {Message(1, 100).substr(0, 19)}, "", kNoMatch, "IP UDP"},
      {"length field too long", {Message(1, 100, "", 24)}, "", kNoMatch, "IP UDP"},
      {"answer length field too short", {Message(1, 100)}, Message(2, 100, Attr(1, "x"), 20), kNoMatch, "IP UDP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Flow(1812, false);
    uint32_t last = 0;
    for (const std::string& r : c.requests) last = w->Send(0, r);
    if (!c.answer.empty()) last = w->Send(1, c.answer);
    // A refused connection's word is the transport's own once the chain is empty.
    if (c.last != kNoMatch) EXPECT_EQ(last, c.last) << c.what;
    EXPECT_EQ(ProtocolNames(w->app_stack), c.stack) << c.what;
  }
}

TEST_F(RadiusTest, EveryPortRuleLeadsToTheInspectorAndLeavesWithIt) {
  for (uint16_t port : {1645, 1646, 1812, 1813, 40001}) {
    lyx::intrusive_ptr<Wire> w = Flow(port, false);
    EXPECT_EQ(w->Send(0, Message(4, 1)), kMoreData) << port;
    EXPECT_EQ(w->Send(1, Message(5, 1)), kDone) << port;
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP RADIUSAC") << port;
  }
  EXPECT_EQ(rig_.ports->RuleCount(), 5u);
  PluginEntries<RadiusInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
}

TEST_F(RadiusTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<RadiusInspector>(rig_.ports.get(), 5u);
}

TEST_F(RadiusTest, AWaitingRequestIsForgottenWhenTheConnectionEnds) {
  lyx::intrusive_ptr<Wire> w = Flow();
  w->Send(0, Message(1, 9));
  EXPECT_EQ(radius()->pending_count(), 1u);
  w->Close();
  EXPECT_EQ(radius()->pending_count(), 0u);
  // An answer that finds nothing waiting is no request either.
  lyx::intrusive_ptr<Wire> other = Flow();
  other->Send(0, Message(1, 9));
  other->Send(1, Message(2, 50));
  EXPECT_EQ(radius()->pending_count(), 0u);
}

// Past the bound the request that waited longest gives way: the next one
// is still paired with its answer, and the eviction is counted.
TEST_F(RadiusTest, PastTheBoundTheNextRequestPairsAndTheEvictionIsCounted) {
  std::vector<lyx::intrusive_ptr<Wire>> flows;
  for (uint64_t i = 0; i < RadiusInspector::kMaxPending; ++i) {
    flows.push_back(Flow(1812, false));
    flows.back()->Send(0, Message(1, 1));
  }
  EXPECT_EQ(radius()->pending_count(), RadiusInspector::kMaxPending);
  EXPECT_EQ(radius()->pending_evictions(), 0u);
  lyx::intrusive_ptr<Wire> late = Flow(1812, false);
  EXPECT_EQ(late->Send(0, Message(1, 1)), kMoreData);
  EXPECT_EQ(radius()->pending_count(), RadiusInspector::kMaxPending);
  EXPECT_EQ(radius()->pending_evictions(), 1u);
  late->Send(1, Message(2, 1));
  EXPECT_EQ(ProtocolNames(late->app_stack), "IP UDP RADIUS");
  // The most recent of the others still pairs; the first gave way.
  flows.back()->Send(1, Message(2, 1));
  EXPECT_EQ(ProtocolNames(flows.back()->app_stack), "IP UDP RADIUS");
  flows.front()->Send(1, Message(2, 1));
  EXPECT_EQ(ProtocolNames(flows.front()->app_stack), "IP UDP");
}

TEST_F(RadiusTest, HeaderAttributesAndVendorTablesAreDispatched) {
  Subscribe({"radius.code", "radius.identifier", "radius.user-name", "radius.vendor-specific",
             "radius.3gpp.imsi", "radius.3gpp2.esn", "radius.nas-ip-address", "radius.type.200"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow();
  const std::string request =
      Message(1, 42,
              Attr(1, "alice") + Vsa(10415, Attr(1, "001010123456789") + Attr(28, "zz")) +
                  Vsa(5535, Attr(52, "ESN1")) + Vsa(9, Attr(1, "cisco")) + Attr(26, std::string("\0\0\x28", 3)) +
                  Attr(200, "odd") + Attr(4, std::string("\x0a\0\0\x01", 4)));
  EXPECT_EQ(w->Send(0, request), kMoreData);
  EXPECT_EQ(w->Send(1, Message(2, 42, Attr(1, "alice"))), kKeepAttributes);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP RADIUS");
  EXPECT_EQ(ValuesOf(log, "radius.code"), (std::vector<std::string>{"\x01", "\x02"}));
  EXPECT_EQ(ValuesOf(log, "radius.identifier"), (std::vector<std::string>{"*", "*"}));
  EXPECT_EQ(ValuesOf(log, "radius.user-name"), (std::vector<std::string>{"alice", "alice"}));
  EXPECT_EQ(ValuesOf(log, "radius.3gpp.imsi"), (std::vector<std::string>{"001010123456789"}));
  EXPECT_EQ(ValuesOf(log, "radius.3gpp2.esn"), (std::vector<std::string>{"ESN1"}));
  EXPECT_EQ(ValuesOf(log, "radius.type.200"), (std::vector<std::string>{"odd"}));
  EXPECT_EQ(ValuesOf(log, "radius.nas-ip-address"), (std::vector<std::string>{std::string("\x0a\0\0\x01", 4)}));
  // Four vendor-specific attributes, the one of length 5 as the standard
  // type only.
  EXPECT_EQ(ValuesOf(log, "radius.vendor-specific").size(), 4u);

  // Later messages of either direction are walked too.
  w->Send(0, Message(1, 43, Attr(1, "bob")));
  w->Send(1, Message(3, 43, Attr(1, "carol")));
  EXPECT_EQ(ValuesOf(log, "radius.user-name"), (std::vector<std::string>{"alice", "alice", "bob", "carol"}));
}

TEST_F(RadiusTest, BrokenLengthsEndTheWalkWithoutReadingPastTheMessage) {
  Subscribe({"radius.user-name", "radius.reply-message", "radius.3gpp.imsi"});
  struct Case {
    const char* what;
    std::string attrs;
    std::vector<std::string> names;  // user-name values, in order
    size_t imsi;
  };
  const Case cases[] = {
      {"a zero length ends it", Attr(1, "a") + std::string("\x12\x00", 2) + Attr(1, "b"), {"a"}, 0},
      {"a length of one ends it", Attr(1, "a") + std::string("\x12\x01", 2) + Attr(1, "b"), {"a"}, 0},
      {"a length past the message ends it", Attr(1, "a") + std::string("\x01\x09xyz", 5), {"a"}, 0},
      {"an empty attribute at the very end is not read", Attr(1, "a") + Attr(1, ""), {"a"}, 0},
      {"an empty attribute before another is read", Attr(1, "") + Attr(1, "a"), {"", "a"}, 0},
      {"a sub-attribute of length one ends the whole walk",
       Attr(1, "a") + Vsa(10415, std::string("\x01\x01zz", 4)) + Attr(1, "b"), {"a"}, 0},
      {"a sub-attribute past its attribute ends the whole walk",
       Vsa(10415, std::string("\x01\x05zz", 4)) + Attr(1, "b"), {}, 0},
      {"sub-attributes that fill their attribute",
       Vsa(10415, Attr(1, "i1") + Attr(1, "i2")) + Attr(1, "b"), {"b"}, 2},
  };
  for (const Case& c : cases) {
    AttributeLog log;
    lyx::intrusive_ptr<Wire> w = Flow();
    EXPECT_EQ(w->Send(0, Message(1, 5, c.attrs)), kMoreData) << c.what;
    EXPECT_EQ(ValuesOf(log, "radius.user-name"), c.names) << c.what;
    EXPECT_EQ(ValuesOf(log, "radius.3gpp.imsi").size(), c.imsi) << c.what;
    EXPECT_TRUE(ValuesOf(log, "radius.reply-message").empty()) << c.what;
  }
}

TEST_F(RadiusTest, SecretsReachOnlyTheirSubscribersAndNoLog) {
  Subscribe({"radius.user-name"});
  const std::string secret = "s3cr3t-pass";
  const std::string request = Message(1, 1, Attr(1, "alice") + Attr(2, secret) + Attr(69, secret) +
                                                Vsa(5535, Attr(3, secret) + Attr(58, secret)));
  AttributeLog log;
  SetLogFlags(kLogWarning | kLogInfo | kLogTrace);
  ::testing::internal::CaptureStderr();
  lyx::intrusive_ptr<Wire> w = Flow();
  w->Send(0, request);
  w->Send(1, Message(2, 1, Attr(2, secret)));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  SetLogFlags(0);
  EXPECT_EQ(logged.find(secret), std::string::npos);
  for (const AttributeLog::Value& v : log.values) {
    EXPECT_EQ(v.name, "radius.user-name");
    EXPECT_EQ(v.value.find(secret), std::string::npos);
  }
  EXPECT_EQ(log.values.size(), 1u);  // the request's user name; the answer has none
}

TEST_F(RadiusTest, WithoutTheMetadataFlagNothingIsDispatched) {
  Subscribe({"radius.user-name", "radius.code"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(1812, false);
  EXPECT_EQ(w->Send(0, Message(1, 3, Attr(1, "alice"))), kMoreData);
  EXPECT_EQ(w->Send(0, Message(1, 3, Attr(1, "alice"))), kMoreData);  // a retransmission
  EXPECT_EQ(w->Send(1, Message(2, 3, Attr(1, "alice"))), kDone);
  EXPECT_TRUE(log.values.empty());
}

TEST_F(RadiusTest, ARetransmittedRequestIsNotWalkedAgain) {
  Subscribe({"radius.user-name"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, Message(1, 3, Attr(1, "alice"))), kMoreData);
  EXPECT_EQ(w->Send(0, Message(1, 3, Attr(1, "alice"))), kMoreData);
  EXPECT_EQ(ValuesOf(log, "radius.user-name").size(), 1u);
}

TEST_F(RadiusTest, SubscriptionsLandInTheirFamilyTable) {
  EXPECT_FALSE(radius()->any_type_wanted());
  Subscribe({"radius.3gpp2.mip4-enhancemnts-support", "radius.3gpp.type.28"});
  EXPECT_NE(radius()->attribute_id(radius::kTgpp2Family, 218), 0u);
  EXPECT_NE(radius()->attribute_id(radius::kTgppFamily, 28), 0u);
  EXPECT_EQ(radius()->attribute_id(radius::kStandardFamily, 218), 0u);
  EXPECT_TRUE(radius()->any_type_wanted());
  subscribed_.Clear();
  EXPECT_EQ(radius()->attribute_id(radius::kTgpp2Family, 218), 0u);
  EXPECT_FALSE(radius()->any_type_wanted());
}

TEST(RadiusDictionary, EveryTypeHasOneNameInEachFamily) {
  struct Case {
    radius::RadiusFamily family;
    uint8_t type;
    const char* name;
  };
  const Case cases[] = {
      {radius::kStandardFamily, 0, "radius.type.0"},
      {radius::kStandardFamily, 1, "radius.user-name"},
      {radius::kStandardFamily, 17, "radius.type.17"},
      {radius::kStandardFamily, 173, "radius.ipv6-6rd-configuration"},
      {radius::kStandardFamily, 174, "radius.type.174"},
      {radius::kStandardFamily, 255, "radius.type.255"},
      {radius::kTgppFamily, 0, "radius.3gpp.type.0"},
      {radius::kTgppFamily, 1, "radius.3gpp.imsi"},
      {radius::kTgppFamily, 27, "radius.3gpp.allocate-ip-type"},
      {radius::kTgppFamily, 28, "radius.3gpp.type.28"},
      {radius::kTgpp2Family, 62, "radius.3gpp2.type.62"},
      {radius::kTgpp2Family, 218, "radius.3gpp2.mip4-enhancemnts-support"},
      {radius::kTgpp2Family, 219, "radius.3gpp2.type.219"},
  };
  lyx::string out;
  for (const Case& c : cases) {
    radius::MakeRadiusAttributeName(out, c.type, radius::kRadiusNameTables[c.family]);
    EXPECT_STREQ(out.c_str(), c.name);
  }
  std::set<std::string> all;
  for (uint32_t f = 0; f < radius::kFamilyCount; ++f)
    for (uint32_t t = 0; t < 256; ++t) {
      radius::MakeRadiusAttributeName(out, static_cast<uint8_t>(t), radius::kRadiusNameTables[f]);
      all.insert(out.c_str());
    }
  EXPECT_EQ(all.size(), 768u);
}

// A subscription's name leads back to its family and type: every name the
// dictionary makes, and no other text.
TEST(RadiusDictionary, NamesLeadBackToTheirType) {
  lyx::string out;
  for (uint32_t f = 0; f < radius::kFamilyCount; ++f)
    for (uint32_t t = 0; t < 256; ++t) {
      radius::MakeRadiusAttributeName(out, static_cast<uint8_t>(t), radius::kRadiusNameTables[f]);
      radius::RadiusFamily family;
      uint8_t type;
      ASSERT_TRUE(radius::FindRadiusAttributeName(out.c_str(), &family, &type)) << out.c_str();
      EXPECT_EQ(family, f) << out.c_str();
      EXPECT_EQ(type, t) << out.c_str();
    }
  const char* const others[] = {
      "radius.",          "radius.type.",      "radius.type.256",  "radius.type.017", "radius.type.17x",
      "radius.type.1",    "radius.user-name.", "radius.3gpp.",     "radius.3gpp.foo", "radius.code",
      "radius.3gpp3.imsi", "radiususer-name",  "radius.type.-1",   "",
  };
  for (const char* text : others) {
    radius::RadiusFamily family;
    uint8_t type;
    EXPECT_FALSE(radius::FindRadiusAttributeName(text, &family, &type)) << text;
  }
}

}  // namespace
}  // namespace zorv::testing
