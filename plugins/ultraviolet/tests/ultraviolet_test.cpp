// The ultraviolet plug-in on the test thread, bound against HTTP, TLS, DNS
// and IP and port stores of the test's own: what the rules claim, and the
// servers learnt from DNS answers with the checks on what an answer and an
// event may carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recording_tls_names.h"
#include "zorv/host_services.h"
#include "ultraviolet_inspector.h"
#include "zorv/conn.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

constexpr uint32_t kFlowServer = 0xC0000201;  // FlowTo's server
constexpr uint32_t kOther = 0xC6336401;       // 198.51.100.1
constexpr uint32_t kThird = 0xC6336402;       // 198.51.100.2

// The key and value stores and the TLS registry, published before the
// plug-in binds and withdrawn after it ended.
struct NameStores {
  NameStores() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleDns, kIfaceKeyValueRules, dns.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, &tls));
  }
  ~NameStores() {
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get());
    InterfaceBroker::UnregisterInterface(kModuleDns, kIfaceKeyValueRules, dns.get());
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, &tls);
  }
  lyx::intrusive_ptr<KeyValueRuleStore> http{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> dns{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls;
};

class UltravioletTest : public ::testing::Test {
 protected:
  UltravioletInspector* uv() const { return rig_.own(); }
  // A TCP connection to `server` on `port`: whether it reads UVVU.
  bool Tcp(uint32_t server, uint16_t port) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, port);
    w->tuple.dst = IpAddr(0, server);
    w->Send(0, "hello");
    return w->app_stack.Current() == uv()->ProtocolId();
  }
  void Answer(const std::vector<IpAddr>& addresses, const std::vector<std::string>& names = {}) {
    DnsAnswer answer;
    for (const IpAddr& a : addresses) answer.addresses.push_back(a);
    for (const std::string& n : names) answer.names.push_back(n.c_str());
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    EXPECT_EQ(uv()->PostServerAddresses(&answer, packet, tuple, conn), kNoMatch);
    EXPECT_EQ(conn->app_stack.Current(), 0);
    DeliverPendingEvents();
  }
  // How many of the store's rules the value offered under `key` reaches.
  static uint64_t Matches(KeyValueRuleStore* store, const char* key, const std::string& value) {
    InspectorChain chain;
    store->SetupRule(key, value.data(), value.size(), chain);
    return chain.size();
  }

  EventDelivery delivery_;
  NameStores stores_;
  PortRuleRig<UltravioletInspector> rig_{&UltravioletInspector::InitPlugin};
};

TEST_F(UltravioletTest, TheRulesClaimTheServiceAndItsPartnerSites) {
  struct Case {
    const char* key;
    const char* value;
    bool claimed;
  };
  const Case http[] = {
      {"Host", "uvvu.com", true},
      {"Host", "www.uvvu.com", true},
      {"Host", "uv.flixster.com", true},
      {"Host", "uv.vudu.co.uk", true},
      {"Host", "uv.cinemanow.com", true},
      {"Host", "www.flixster.com", false},
      {"Host", "notuvvu.com", false},
      {"Referer", "http://uv.flixster.com/library", true},
      {"Referer", "http://www.uvvu.com/signin", true},
      {"Referer", "http://example.com/uv.flixster", false},
      {"GET", "/uv/spe/player?id=7", true},
      {"GET", "/uv/spectrum", false},
  };
  for (const Case& c : http) EXPECT_EQ(Matches(stores_.http.get(), c.key, c.value) != 0, c.claimed) << c.value;
  EXPECT_EQ(stores_.tls.Patterns(), (std::vector<std::string>{"*.uvvu.com", "dece*", "uv*"}));
  const Case dns[] = {
      {"Name", "uv.flixster.com", true}, {"Name", "uvvu.com", true},      {"Name", "www.uvvu.com", true},
      {"Name", "decellc.com", true},     {"Name", "flixster.com", false}, {"Name", "vudu.com", false},
  };
  for (const Case& c : dns) EXPECT_EQ(Matches(stores_.dns.get(), c.key, c.value) != 0, c.claimed) << c.value;
}

TEST_F(UltravioletTest, TheMemberPushesEvenWhenUvvuIsTheTop) {
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  EXPECT_EQ(uv()->PushProtocolId(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(uv()->PushProtocolId(nullptr, packet, tuple, conn), kDone);
  std::vector<int32_t> ids;
  for (int32_t id : conn->app_stack) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int32_t>{uv()->ProtocolId(), uv()->ProtocolId()}));
}

TEST_F(UltravioletTest, AnAnswersAddressesAreTcpServersOnAnyPortFor120Seconds) {
  SetThreadClock(7000000);
  Answer({IpAddr(0, kFlowServer), IpAddr(0, kOther), IpAddr(0, kThird)});
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
  EXPECT_TRUE(Tcp(kFlowServer, 443));
  EXPECT_TRUE(Tcp(kOther, 8080));
  EXPECT_TRUE(Tcp(kThird, 1935));
  EXPECT_FALSE(Tcp(0xC6336403, 443));
  // 121 s after the last use the rules are gone.
  SetThreadClock(7000000 + 121000000);
  EXPECT_FALSE(Tcp(kFlowServer, 443));
  SetThreadClock(0);
}

TEST_F(UltravioletTest, AnswersAndEventsThatTeachNothing) {
  Answer({}, {"uv.flixster.com.edgesuite.net"});  // canonical names only
  const IpAddr unlearnable[] = {IpAddr(), IpAddr(0, 0xE0000001), IpAddr(0, 0xFFFFFFFF),
                                IpAddr(0xFF02000000000000ull, 1)};
  for (const IpAddr& a : unlearnable) Answer({a});
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  // The learnable ones of a mixed answer are kept.
  Answer({IpAddr(), IpAddr(0, kOther)});
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  EXPECT_FALSE(Tcp(0x0A0A0A0A, 80));  // not made "any address"

  // Events: the remainder of a partial address is ignored, and an
  // unspecified address in a replicated payload is skipped again.
  uint8_t bytes[40] = {};
  const IpAddr third(0, kThird);
  murb_memcpy(bytes + 16, &third, sizeof third);
  for (uint32_t size : {0u, 15u}) uv()->OnSyncEvent(bytes + 16, size);
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  uv()->OnSyncEvent(bytes, 40);  // the unspecified address, kThird, 8 stray bytes
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  EXPECT_TRUE(Tcp(kThird, 22));
  uv()->OnSyncEvent(nullptr, 16);
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
}

TEST_F(UltravioletTest, EveryAddressOfALongAnswerIsLearnt) {
  // 40 and 1,000 addresses (a long answer over TCP), the last one among
  // them too; the unlearnable ones in between are left out.
  for (uint32_t n : {40u, 1000u}) {
    std::vector<IpAddr> many;
    for (uint32_t i = 0; i < n; ++i) many.push_back(IpAddr(0, 0xCB000000 + (n << 12) + i));
    many.insert(many.begin() + 5, IpAddr(0, 0xE0000001));
    Answer(many);
    EXPECT_TRUE(Tcp(0xCB000000 + (n << 12) + n - 1, 80)) << n;
  }
  EXPECT_EQ(rig_.ports->RuleCount(), 1040u);
}

TEST_F(UltravioletTest, TeardownRemovesTheStaticRulesAndKeepsTheLearntOnes) {
  Answer({IpAddr(0, kOther)});
  EXPECT_EQ(stores_.http->RuleCount(), 8u);
  EXPECT_EQ(stores_.dns->RuleCount(), 6u);
  PluginEntries<UltravioletInspector>::DestroyInstance();
  EXPECT_EQ(stores_.http->RuleCount(), 0u);
  EXPECT_EQ(stores_.dns->RuleCount(), 0u);
  EXPECT_TRUE(stores_.tls.rules.empty());
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  ASSERT_TRUE(PluginEntries<UltravioletInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<UltravioletInspector>::BindInstance());
}

}  // namespace
}  // namespace zorv::testing
