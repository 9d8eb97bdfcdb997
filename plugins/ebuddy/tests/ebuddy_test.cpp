// The ebuddy plug-in on the test thread, bound against rule stores of the
// test's own: sessions on TCP 110 by their "e_" pairs, UDP flows by their
// datagram sizes, and the rules bind installs (the RTMP store only when it
// is published).
#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/recording_tls_names.h"
#include "testkit/first_data_sweeps.h"
#include "ebuddy_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

struct Piece {
  uint8_t direction;
  std::string bytes;
};

class EbuddyTest : public ::testing::Test {
 protected:
  EbuddyInspector* eb() const { return rig_.own(); }

  // The names after the pieces and the state word of each piece.
  std::string Run(uint8_t proto, uint16_t port, const std::vector<Piece>& pieces,
                  std::vector<uint32_t>* words = nullptr) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, port);
    for (const Piece& p : pieces) {
      const uint32_t r = w->Send(p.direction, p.bytes);
      if (words) words->push_back(r);
    }
    return ProtocolNames(w->app_stack);
  }
  // Datagrams of the given sizes, alternating directions when asked.
  std::string Datagrams(const std::vector<size_t>& sizes, bool alternate, size_t* decided_at = nullptr) {
    std::vector<Piece> pieces;
    for (size_t i = 0; i < sizes.size(); ++i)
      pieces.push_back({static_cast<uint8_t>(alternate ? i % 2 : 0), std::string(sizes[i], '\x17')});
    std::vector<uint32_t> words;
    const std::string names = Run(kTransportUdp, 41000, pieces, &words);
    if (decided_at) {
      *decided_at = 0;
      for (size_t i = 0; i < words.size(); ++i)
        if (!(words[i] & kMoreData)) {
          *decided_at = i + 1;
          break;
        }
    }
    return names;
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
  struct Published {
    Published(KeyValueRuleStore* http, RecordingTlsNames* tls) {
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules,
                                                     static_cast<tls::IRegisterTlsEvent*>(tls)));
    }
  } published_{http_.get(), &tls_};
  PortRuleRig<EbuddyInspector> rig_{&EbuddyInspector::InitPlugin};

  void TearDown() override {
    PluginEntries<EbuddyInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
  }
};

TEST_F(EbuddyTest, CountPairs) {
  struct Case {
    std::string text;
    uint32_t pairs;
  };
  const Case cases[] = {
      {"e_a=1;e_b=2;e_c=3;", 3}, {"e_a=1;", 1},      {"e_a=1", 0},          {"e_a;=1", 0},
      {"e_=;", 1},              {"x e_a=;e_b", 1},  {"E_a=1;", 0},         {"", 0},
      {std::string(90, 'x') + "e_key=value;", 0},   {std::string(86, 'x') + "e_key=val;", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FlowBuffer b;
    if (!c.text.empty()) ASSERT_TRUE(b.Append(c.text.data(), c.text.size()));
    const uint64_t limit = b.End() > EbuddyInspector::kPairWindow ? EbuddyInspector::kPairWindow : b.End();
    EXPECT_EQ(EbuddyInspector::CountPairs(b, 0, limit), c.pairs);
  }
}

TEST_F(EbuddyTest, SessionsOnPort110) {
  const std::string three = "e_version=1;e_client=web;e_user=alice;\r\n";
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    const char* names;
  };
  const Case cases[] = {
      {"three pairs", {{0, three}}, "IP TCP EBUDDY"},
      {"the mobile mechanism after the window",
       {{0, three + std::string(80, ' ') + "e_mechanism=X-EBUDDY-PLATFORM;"}}, "IP TCP EBUDYXMS"},
      {"two pairs, then the third", {{0, "e_version=1;e_client=web;"}, {0, "e_user=alice;"}}, "IP TCP EBUDDY"},
      {"the mechanism in the second packet",
       {{0, "e_version=1;e_client=web;"}, {0, "e_mechanism=X-EBUDDY-PLATFORM;"}}, "IP TCP EBUDYXMS"},
      {"no third pair by the fourth packet",
       {{0, "e_version=1;"}, {0, "hello"}, {0, "there"}, {0, "bye"}, {0, "e_a=1;e_b=2;"}}, "IP TCP"},
      {"the third pair in the fourth packet",
       {{0, "e_version=1;"}, {0, "hello"}, {0, "there"}, {0, "e_a=1;e_b=2;"}}, "IP TCP EBUDDY"},
      {"a third pair ending after 100 bytes",
       {{0, "e_version=1;e_client=web;" + std::string(70, ' ') + "e_user=alice;"}}, "IP TCP"},
      {"five bytes first", {{0, "e_a=1"}, {0, ";e_b=2;e_c=3;"}}, "IP TCP EBUDDY"},
      {"a POP3 greeting", {{1, "+OK POP3 server ready\r\n"}, {0, three}}, "IP TCP"},
      {"no pairs", {{0, "USER alice\r\n"}, {0, three}}, "IP TCP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(kTransportTcp, 110, c.pieces), c.names);
  }
  std::vector<uint32_t> words;
  // Fewer than six bytes of the stream wait, whatever they are.
  Run(kTransportTcp, 110, {{0, "e_a="}, {0, "1"}}, &words);
  EXPECT_EQ(words, (std::vector<uint32_t>{kMoreData, kMoreData}));
  EXPECT_EQ(Run(kTransportTcp, 111, {{0, three}}), "IP TCP");
}

TEST_F(EbuddyTest, DatagramSizes) {
  size_t at = 0;
  EXPECT_EQ(Datagrams(std::vector<size_t>(10, 20), true, &at), "IP UDP");
  EXPECT_EQ(at, 6u);
  EXPECT_EQ(Datagrams({20, 36, 20, 36, 20, 36, 20, 36, 20, 36}, true, &at), "IP UDP EBUDDY");
  EXPECT_EQ(at, 10u);
  EXPECT_EQ(Datagrams({20, 36, 52, 68, 100, 228, 308, 356, 388, 20}, false, &at), "IP UDP EBUDDY");
  EXPECT_EQ(at, 10u);
  EXPECT_EQ(Datagrams({84, 20, 36, 20, 36, 20, 36, 20, 36, 20}, true, &at), "IP UDP");
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(Datagrams({20, 36, 20, 84, 20, 36, 20, 36, 20, 36}, true, &at), "IP UDP");
  EXPECT_EQ(at, 4u);
  // Repeats count over the whole flow: five in all end it.
  EXPECT_EQ(Datagrams({20, 20, 36, 36, 52, 52, 68, 68, 100, 100, 20}, true, &at), "IP UDP");
  EXPECT_EQ(at, 10u);
  EXPECT_EQ(eb()->ConnectionCount(), 0u);
}

TEST_F(EbuddyTest, BindInstallsEveryRuleAndTeardownRemovesThem) {
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  EXPECT_EQ(http_->RuleCount(), 11u);
  EXPECT_EQ(tls_.Patterns(), (std::vector<std::string>{"xms.ebuddy.com", "ebuddy.zendesk.com",
                                                       "ebuddyxms.zendesk.com", "*.ebuddy.com", "*.xms.me"}));
  lyx::intrusive_ptr<KeyValueRuleStore> rtmp(new (kLocalPool) KeyValueRuleStore(SyncEventId::None));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceKeyValueRules, rtmp.get()));
  eb()->ExitThread();
  EXPECT_EQ(http_->RuleCount(), 0u);
  eb()->Initialize();
  EXPECT_EQ(rtmp->RuleCount(), 1u);
  EXPECT_EQ(http_->RuleCount(), 11u);
  PluginEntries<EbuddyInspector>::DestroyInstance();
  EXPECT_EQ(rtmp->RuleCount(), 0u);
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.rules.empty());
  InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceKeyValueRules, rtmp.get());
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.  The zeros, ones and noise of the sweep make the data: the
// tests are sizes and first bytes alone.
TEST(EbuddyInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<EbuddyInspector>({});
}

}  // namespace
}  // namespace zorv::testing
