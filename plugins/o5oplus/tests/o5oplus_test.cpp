// The 050plus plug-in on the test thread, bound against rule stores of the
// test's own: the signalling signature, the media range in rtp's store,
// and the rules bind installs and teardown removes.
#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/recording_tls_names.h"
#include "o5oplus_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using O5Oplus::O5OplusInspector;

std::string Signalling(uint32_t length_word, size_t total = 21, const std::string& mark = "MintWarp") {
  std::string s(total, '\x33');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(length_word >> (8 * i));
  if (total >= 13 + mark.size()) s.replace(13, mark.size(), mark);
  return s;
}

class O5OplusTest : public ::testing::Test {
 protected:
  O5OplusInspector* plugin() const { return rig_.own(); }
  std::string Names(const Conn& c) const {
    const char* current = GetProtocolName(c.app_stack.Current());
    return ProtocolNames(c.app_stack) + " / " + (current ? current : "?");
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<IpPortRuleStore> rtp_{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
  struct Published {
    explicit Published(O5OplusTest* t) {
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, t->http_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtp, kIfaceIpPortRules, t->rtp_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules,
                                                     static_cast<tls::IRegisterTlsEvent*>(&t->tls_)));
    }
  } published_{this};
  PortRuleRig<O5OplusInspector> rig_{&O5OplusInspector::InitPlugin};

  void TearDown() override {
    PluginEntries<O5OplusInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
    InterfaceBroker::UnregisterInterface(kModuleRtp, kIfaceIpPortRules, rtp_.get());
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
  }
};

TEST_F(O5OplusTest, BindInstallsEveryRuleAndTeardownRemovesThem) {
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  EXPECT_EQ(rtp_->RuleCount(), 1u);
  EXPECT_EQ(http_->RuleCount(), 3u);
  EXPECT_EQ(tls_.Patterns(), (std::vector<std::string>{"*.050plus.com"}));
  PluginEntries<O5OplusInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_EQ(rtp_->RuleCount(), 0u);
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.rules.empty());
}

TEST_F(O5OplusTest, SignallingSignature) {
  struct Case {
    const char* what;
    uint8_t direction;
    std::string datagram;
    bool named;
  };
  const Case cases[] = {
      {"the signature", 0, Signalling(24), true},
      {"a longer datagram", 0, Signalling(24, 60), true},
      {"24 big-endian", 0, Signalling(0x18000000), false},
      {"another length", 0, Signalling(25), false},
      {"20 bytes", 0, Signalling(24, 20), false},
      {"another mark", 0, Signalling(24, 21, "MintWar_"), false},
      {"from the other side", 1, Signalling(24), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, O5OplusInspector::kSignallingPort);
    w->Send(c.direction, c.datagram);
    EXPECT_EQ(Names(*w), c.named ? "IP UDP 050PLUS / 050PLUS" : "IP UDP / UDP");
  }
  // A short first datagram does not end the flow's chance.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, O5OplusInspector::kSignallingPort);
  lyx::intrusive_ptr<Conn> conn(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  EXPECT_EQ(plugin()->Inspect(nullptr, p, w->tuple, conn), kNoMatch);
}

TEST_F(O5OplusTest, TheMediaRangeIsInclusive) {
  struct Case {
    uint32_t address;
    bool inside;
  };
  const Case cases[] = {
      {0x998E0000, true},   // 153.142.0.0
      {0x998EFFFF, true},   // 153.142.255.255
      {0x998E1234, true},
      {0x998DFFFF, false},  // 153.141.255.255
      {0x998F0000, false},  // 153.143.0.0
  };
  for (const Case& c : cases) {
    IpAddr media(0, c.address);
    IpAddr client(0, 0x0A000001);
    InspectorChain chain;
    rtp_->SetupInspection(client, media, 40000, 40002, kTransportUdp, chain);
    EXPECT_EQ(chain.size() == 1, c.inside) << std::hex << c.address;
  }
}

}  // namespace
}  // namespace zorv::testing
