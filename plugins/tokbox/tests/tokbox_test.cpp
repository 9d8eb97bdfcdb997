// The tokbox plug-in on the test thread, bound against rule stores of the
// test's own: the web and TLS rules, the two DNS-learnt kinds of media
// server and their replicated events, and the rules bind installs and
// teardown removes.
#include <string>
#include <vector>

#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recording_tls_names.h"
#include "stack_names.h"
#include "tokbox_inspector.h"
#include "zorv/conn.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/rtmp/host_pairs.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

constexpr uint32_t kClient = 0x0A000001;  // 10.0.0.1
constexpr uint32_t kServer = 0xC0000201;  // 192.0.2.1
constexpr uint32_t kOther = 0xC6336401;   // 198.51.100.1

struct RecordingHostPairs final : IRegisterHostPair {
  struct Pair {
    IpAddr client, server;
    int32_t id;
  };
  bool Register(const IpAddr& client, const IpAddr& server, int32_t id) override {
    pairs.push_back(Pair{client, server, id});
    return true;
  }
  std::vector<Pair> pairs;
};

class TokboxTest : public ::testing::Test {
 protected:
  TokboxInspector* tokbox() const { return rig_.own(); }
  // A DNS answer with the addresses, from the resolver to the client.
  uint32_t Answer(bool flash, const std::vector<uint32_t>& addresses) {
    DnsAnswer answer;
    for (uint32_t a : addresses) answer.addresses.push_back(IpAddr(0, a));
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    tuple.src = IpAddr(0, 0x08080808);
    tuple.dst = IpAddr(0, kClient);
    lyx::intrusive_ptr<Conn> conn;
    const uint32_t r = flash ? tokbox()->LearnHostPair(&answer, packet, tuple, conn)
                             : tokbox()->LearnServer(&answer, packet, tuple, conn);
    DeliverPendingEvents();
    return r;
  }
  bool RemoveServerRule(uint32_t address) {
    IpAddr first(0, address), last(0, address);
    uint8_t udp = 17;
    uint16_t any = 0;
    InspectorCallback cb = InspectorCallback::Bind<&TokboxInspector::AppendProtocolId>(tokbox());
    return rig_.ports->RemoveRule(udp, cb, any, any, first, last);
  }

  EventDelivery delivery_;
  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> dns_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
  RecordingHostPairs pairs_;
  struct Published {
    explicit Published(TokboxTest* t) {
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, t->http_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleDns, kIfaceKeyValueRules, t->dns_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules,
                                                     static_cast<tls::IRegisterTlsEvent*>(&t->tls_)));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceHostPairs,
                                                     static_cast<IRegisterHostPair*>(&t->pairs_)));
    }
  } published_{this};
  PortRuleRig<TokboxInspector> rig_{&TokboxInspector::InitPlugin};

  void TearDown() override {
    PluginEntries<TokboxInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
    InterfaceBroker::UnregisterInterface(kModuleDns, kIfaceKeyValueRules, dns_.get());
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
    InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceHostPairs, static_cast<IRegisterHostPair*>(&pairs_));
  }
};

TEST_F(TokboxTest, BindInstallsEveryRuleAndTeardownRemovesThem) {
  EXPECT_EQ(http_->RuleCount(), 4u);
  EXPECT_EQ(dns_->RuleCount(), 2u);
  EXPECT_EQ(tls_.Patterns(), (std::vector<std::string>{"*.tokbox.com", "*.opentok.com"}));
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  PluginEntries<TokboxInspector>::DestroyInstance();
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_EQ(dns_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.rules.empty());
}

TEST_F(TokboxTest, ThePushIgnoresTheNewestEntry) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 443);
  lyx::intrusive_ptr<Conn> c(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  EXPECT_EQ(tokbox()->AppendProtocolId(nullptr, p, w->tuple, c), kDone);
  EXPECT_EQ(tokbox()->AppendProtocolId(nullptr, p, w->tuple, c), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP TOKBOX TOKBOX");
}

TEST_F(TokboxTest, MediaServerAnswersTeachTheirFirstAddressOnAnyUdpPort) {
  EXPECT_EQ(Answer(false, {kServer, kOther}), kNoMatch);
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  EXPECT_TRUE(RemoveServerRule(kServer));
  EXPECT_EQ(Answer(false, {}), kNoMatch);
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  // Never "any address", a group or the broadcast.
  for (uint32_t bad : {0u, 0xE0000001u, 0xFFFFFFFFu}) Answer(false, {bad, kServer});
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_TRUE(pairs_.pairs.empty());
  // Without the dns plug-in's hand-off there is nothing to read.
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn;
  EXPECT_EQ(tokbox()->LearnServer(nullptr, packet, tuple, conn), kNoMatch);
}

TEST_F(TokboxTest, FlashServerAnswersRegisterTheAskingHostsPair) {
  EXPECT_EQ(Answer(true, {kServer, kOther}), kNoMatch);
  ASSERT_EQ(pairs_.pairs.size(), 1u);
  EXPECT_EQ(pairs_.pairs[0].client, IpAddr(0, kClient));
  EXPECT_EQ(pairs_.pairs[0].server, IpAddr(0, kServer));
  EXPECT_EQ(pairs_.pairs[0].id, tokbox()->ProtocolId());
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  Answer(true, {});
  Answer(true, {0u});
  EXPECT_EQ(pairs_.pairs.size(), 1u);
  // Without the rtmp plug-in the event changes nothing.
  InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceHostPairs, static_cast<IRegisterHostPair*>(&pairs_));
  Answer(true, {kOther});
  EXPECT_EQ(pairs_.pairs.size(), 1u);
  EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceHostPairs, static_cast<IRegisterHostPair*>(&pairs_)));
}

TEST_F(TokboxTest, ReplicatedPayloadsAreReadOnlyAtTheirExactSize) {
  TokboxHostPair pair{IpAddr(0, kClient), IpAddr(0, kServer)};
  tokbox()->RegisterHostPair(&pair, 16);
  tokbox()->RegisterHostPair(&pair, sizeof pair - 1);
  tokbox()->RegisterHostPair(nullptr, sizeof pair);
  EXPECT_TRUE(pairs_.pairs.empty());
  TokboxHostPair any_server{IpAddr(0, kClient), IpAddr()};
  tokbox()->RegisterHostPair(&any_server, sizeof any_server);
  EXPECT_TRUE(pairs_.pairs.empty());
  tokbox()->RegisterHostPair(&pair, sizeof pair);
  EXPECT_EQ(pairs_.pairs.size(), 1u);

  Endpoint server;
  server.address = IpAddr(0, kServer);
  server.transport = 17;
  tokbox()->AddServerRule(&server, 16);
  tokbox()->AddServerRule(&server, sizeof server + 1);
  Endpoint any_address = server;
  any_address.address = IpAddr();
  tokbox()->AddServerRule(&any_address, sizeof any_address);
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  tokbox()->AddServerRule(&server, sizeof server);
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
}

TEST_F(TokboxTest, ThePairTravelsAsTwoAddresses) {
  TokboxHostPair pair{IpAddr(0, kClient), IpAddr(0, kServer)};
  EXPECT_EQ(AddressesSize(sizeof pair), 32u);
  uint8_t wire[32];
  ASSERT_TRUE(SerializeAddresses(&pair, sizeof pair, wire, sizeof wire));
  EXPECT_EQ(wire[12], 10);
  EXPECT_EQ(wire[31], 1);
  TokboxHostPair back;
  ASSERT_TRUE(DeserializeAddresses(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.client, pair.client);
  EXPECT_EQ(back.server, pair.server);
}

}  // namespace
}  // namespace zorv::testing
