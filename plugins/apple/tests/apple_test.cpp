// The apple plug-in on the test thread: the storage-account labels at
// their edges, the maps client's host, the services' rules in the HTTP,
// TLS and SIP stores, the null-cipher session's search for the call
// client's User-Agent, and that teardown removes every rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack_names.h"
#include "testkit/classifier_rig.h"
#include "testkit/fake_tls_parent.h"
#include "testkit/fake_web_parent.h"
#include "testkit/port_rule_rig.h"
#include "apple_inspector.h"

namespace zorv::testing {
namespace {

const char* const kTestPrefixes[] = {"abcde", "vwxyz", "abcdef"};
const StorageAccountPrefixes kTest{kTestPrefixes, 3};

TEST(AppleStorageAccount, OnePrefixThenExactlySixDigits) {
  struct Case {
    const char* label;
    bool account;
  };
  const Case cases[] = {
      {"abcde123456", true},
      {"vwxyz000000", true},
      {"abcdef123456", true},     // the six-letter prefix, found by its length
      {"abcde12345", false},      // five digits
      {"abcde1234567", false},    // seven digits, and no prefix of six letters begins it
      {"abcde12a456", false},     // a letter among the digits
      {"abcde12345 ", false},
      {"ABCDE123456", false},     // the prefixes are lower case
      {"zzzzz123456", false},     // no such prefix
      {"abcde", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AppleInspector::IsStorageAccount(c.label, std::strlen(c.label), kTest), c.account) << c.label;
  // The first prefix whose length fits decides: "abcdef" + five digits is
  // "abcde" + "f" and digits.
  EXPECT_FALSE(AppleInspector::IsStorageAccount("abcdef12345", 11, kTest));
  EXPECT_FALSE(AppleInspector::IsStorageAccount(nullptr, 11, kTest));
  // Without known account names nothing is an account.
  EXPECT_FALSE(AppleInspector::IsStorageAccount("abcde123456", 11));
}

bool AccountHost(const std::string& value, uint64_t window) {
  FlowBuffer b;
  EXPECT_TRUE(b.Append(value.data(), value.size()));
  return AppleInspector::IsStorageAccountHost(FlowString(&b, 0, window), kTest);
}

TEST(AppleStorageAccount, TheFirstLabelOfAHost) {
  EXPECT_TRUE(AccountHost("abcde123456.blob.core.windows.net", 33));
  EXPECT_TRUE(AccountHost("abcde123456", 11));       // no dot: the whole value
  EXPECT_FALSE(AccountHost("abcde123456x", 12));
  EXPECT_FALSE(AccountHost("abcde123456", 10));      // the window ends before the last digit
  EXPECT_FALSE(AccountHost(".blob.core.windows.net", 22));
  EXPECT_FALSE(AccountHost(std::string(100, 'a') + ".x", 102));
}

bool MapsHost(const std::string& value) {
  FlowBuffer b;
  EXPECT_TRUE(b.Append(value.data(), value.size()));
  return AppleInspector::IsMapsHost(FlowString(&b, 0, value.size()));
}

TEST(AppleMapsClient, TheHostMustHoldDotAppleDot) {
  EXPECT_TRUE(MapsHost("gsp-ssl.ls.apple.com"));
  EXPECT_TRUE(MapsHost(".apple."));
  EXPECT_FALSE(MapsHost("gsp-ssl.ls.apple"));   // at the very end there is no second dot
  EXPECT_FALSE(MapsHost("maps.example.com"));
  EXPECT_FALSE(MapsHost("apple.com"));
}

// The sip plug-in's header store, published before the rig binds.
struct SipStore {
  SipStore() { EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleSip, kIfaceKeyValueRules, sip.get())); }
  ~SipStore() { InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceKeyValueRules, sip.get()); }
  lyx::intrusive_ptr<KeyValueRuleStore> sip{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
};

class AppleTest : public ::testing::Test {
 protected:
  SipStore sip;
  ClassifierRig<AppleInspector> rig;
  AppleInspector* own() const { return ThreadInstance<AppleInspector>(); }
};

TEST_F(AppleTest, TheServicesByHostAgentAndReferer) {
  rig.ExpectHeaders({
      {"Host", "www.apple.com", "HTTP APPLE"},
      {"Host", "www.apple.com:80", "HTTP APPLE"},
      {"Host", "apple.com", "HTTP"},
      {"Host", "itunes.apple.com", "HTTP ITUNES"},
      {"Host", "ax.itunes.apple.com", "HTTP ITUNES"},
      {"Host", "a1.phobos.apple.com", "HTTP ITUNES"},
      {"Host", "is1.mzstatic.com", "HTTP ITUNES"},
      {"Host", "swscan.apple.com", "HTTP APPLEUPD"},
      {"Host", "swscan.apple.com.example", "HTTP"},
      {"User-Agent", "iTunes/12.0 (Windows; N)", "HTTP ITUNES"},
      {"User-Agent", "com.apple.Maps/1.0", "HTTP APPLEMAP"},
      {"Referer", "http://store.apple.com/us/buy", "HTTP APPLE"},
      {"Referer", "https://store.apple.com/us/buy", "HTTP"},
  });
  struct Name {
    const char* name;
    const char* stack;
  };
  const Name names[] = {
      {"courier.push.apple.com", "SSL APNS"},
      {"p26-keyvalueservice.icloud.com", "SSL ICLOUD"},
      {"mesu.apple.com", "SSL APPLE"},
      {"p53-buy.itunes.apple.com", "SSL ITUNES"},
      {"itunes.apple.com", "SSL ITUNES"},
      {"s.mzstatic.com.", "SSL ITUNES"},
      {"us-std-00001.s3-external-1.amazonaws.com", "SSL ICLOUD"},
      {"us-std-00002.s3.amazonaws.com", "SSL"},
      {"updates.cdn-apple.com", "SSL APPLE"},
  };
  for (const Name& n : names) EXPECT_EQ(rig.NamedByServerName(n.name), n.stack) << n.name;
}

TEST_F(AppleTest, AMapsClientNeedsAMakersHost) {
  struct Request : FakeWebParent {
    explicit Request(const std::string& host) {
      protocol_id = ::zorv::GetProtocolId("HTTP");
      EXPECT_TRUE(buffer.Append(host.data(), host.size()));
      headers.push_back({"Host", Window(0, host.size())});
    }
  };
  Request maker("gspe19-ssl.ls.apple.com");
  EXPECT_EQ(rig.NamedByHeader("User-Agent", "Maps/1.0 CFNetwork/711", "HTTP", &maker), "HTTP APPLEMAP");
  Request other("tiles.example.com");
  EXPECT_EQ(rig.NamedByHeader("User-Agent", "Maps/1.0 CFNetwork/711", "HTTP", &other), "HTTP");
  // The blob storage's hosts are asked of the account names (none known).
  Request blob("abcde123456.blob.core.windows.net");
  EXPECT_EQ(rig.NamedByHeader("Host", "abcde123456.blob.core.windows.net", "HTTP", &blob), "HTTP");
  FakeTlsParent tls;
  tls.server_name = "abcde123456.blob.core.windows.net";
  EXPECT_EQ(rig.NamedByServerName(tls.server_name, &tls), "SSL");
}

TEST_F(AppleTest, TheCallClientOverSip) {
  InspectorChain chain;
  sip.sip->SetupRule("User-Agent", "Viceroy 1.4", 11, chain);
  ASSERT_EQ(chain.size(), 1u);
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  ASSERT_TRUE(RegisterProtocol("SIP"));
  conn->app_stack.Push(GetProtocolId("SIP"), true);
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  ParentDpi::Handoff(nullptr, chain, packet, tuple, conn);
  EXPECT_TRUE(conn->app_stack.Contains(own()->protocol_id(AppleInspector::kFacetime)));
  InspectorChain other;
  sip.sip->SetupRule("User-Agent", "Linphone/3.6", 12, other);
  EXPECT_TRUE(other.empty());
}

// Stands where the TLS parser stands: the first packet runs the cipher
// rule's callback, each later packet the callbacks registered for its
// direction (each registration once), with the fake TLS object as parent.
struct TlsStandIn : Inspector {
  explicit TlsStandIn(InspectorCallback rule) : cipher_rule(rule) {}
  uint32_t Inspect(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    const uint8_t d = conn->GetDirection() & 1;
    if (!cipher_rule.empty()) {
      InspectorCallback cb = cipher_rule;
      cipher_rule = InspectorCallback();
      last = cb(&parent, packet, tuple, conn);
      return kMoreData;
    }
    std::vector<FakeTlsParent::Registration> due;
    std::vector<FakeTlsParent::Registration> kept;
    for (const FakeTlsParent::Registration& r : parent.registrations) (r.direction == d ? due : kept).push_back(r);
    parent.registrations = kept;
    for (FakeTlsParent::Registration& r : due) {
      EXPECT_EQ(r.kind, 2u);
      EXPECT_FALSE(r.claim);
      last = r.callback(&parent, packet, tuple, conn);
    }
    return kMoreData;
  }
  InspectorCallback cipher_rule;
  FakeTlsParent parent;
  uint32_t last = 0;
};

class AppleNullCipherTest : public AppleTest {
 protected:
  // A session whose server hello (direction 1) runs the cipher rule.
  lyx::intrusive_ptr<Wire> Session(lyx::intrusive_ptr<TlsStandIn>& tls) {
    EXPECT_EQ(rig.tls.cipher_rules.size(), 1u);
    tls = new (kLocalPool) TlsStandIn(rig.tls.cipher_rules.front().callback);
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(tls.get()));
    w->Send(0, "client hello");
    w->Send(1, "server hello");
    return w;
  }
  bool Facetime(Wire& w) const { return w.app_stack.Contains(own()->protocol_id(AppleInspector::kFacetime)); }
};

TEST_F(AppleNullCipherTest, TheRuleIsTheNullCipherWithDeflate) {
  ASSERT_EQ(rig.tls.cipher_rules.size(), 1u);
  EXPECT_EQ(rig.tls.cipher_rules.front().suite, 0xC015);
  EXPECT_EQ(rig.tls.cipher_rules.front().compression, 1);
  EXPECT_EQ(rig.tls.cipher_rules.front().priority, kPriorityDefault);
}

TEST_F(AppleNullCipherTest, TheAgentInEitherDirectionNamesTheCall) {
  for (uint8_t d : {0, 1}) {
    lyx::intrusive_ptr<TlsStandIn> tls;
    lyx::intrusive_ptr<Wire> w = Session(tls);
    EXPECT_EQ(tls->last, kMoreData);
    EXPECT_EQ(tls->parent.registrations.size(), 2u);  // both directions watched
    w->Send(d, "INVITE sip:x SIP/2.0\r\nUser-Agent: Viceroy 1.4\r\n\r\n");
    EXPECT_EQ(tls->last, kDone);
    EXPECT_TRUE(Facetime(*w)) << int{d};
  }
}

TEST_F(AppleNullCipherTest, TheSearchEndsAfterTenPacketsOfADirection) {
  lyx::intrusive_ptr<TlsStandIn> tls;
  lyx::intrusive_ptr<Wire> w = Session(tls);
  // The client's first packet was the hello: nine more are still watched.
  for (int i = 2; i <= 10; ++i) {
    w->Send(0, "data");
    EXPECT_EQ(tls->last, kMoreData) << i;
  }
  w->Send(0, "data");  // the eleventh
  EXPECT_EQ(tls->last, kNoMatch);
  w->Send(0, "User-Agent: Viceroy 1.4");  // nobody looks any more
  EXPECT_FALSE(Facetime(*w));
}

TEST_F(AppleNullCipherTest, ARefusedRegistrationIsNoMatch) {
  lyx::intrusive_ptr<TlsStandIn> tls(new (kLocalPool) TlsStandIn(rig.tls.cipher_rules.front().callback));
  tls->parent.refuse_events = true;
  lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(tls.get()));
  w->Send(1, "server hello");
  EXPECT_EQ(tls->last, kNoMatch);
  // Nor without the per-connection callbacks at all.
  lyx::intrusive_ptr<TlsStandIn> bare(new (kLocalPool) TlsStandIn(rig.tls.cipher_rules.front().callback));
  bare->parent.offers_events = false;
  lyx::intrusive_ptr<Wire> v(new (kLocalPool) Wire(bare.get()));
  v->Send(1, "server hello");
  EXPECT_EQ(bare->last, kNoMatch);
}

TEST_F(AppleTest, TeardownRemovesEveryRule) {
  EXPECT_EQ(rig.http->RuleCount(), 18u);
  EXPECT_EQ(sip.sip->RuleCount(), 1u);
  EXPECT_EQ(rig.tls.rules.size(), 13u);
  EXPECT_EQ(rig.tls.cipher_rules.size(), 1u);
  rig.Destroy();
  EXPECT_EQ(rig.http->RuleCount(), 0u);
  EXPECT_EQ(sip.sip->RuleCount(), 0u);
  EXPECT_TRUE(rig.tls.rules.empty());
  EXPECT_TRUE(rig.tls.cipher_rules.empty());
}

}  // namespace
}  // namespace zorv::testing
