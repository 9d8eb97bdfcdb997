// The pandora plug-in on the test thread, bound against HTTP and TLS
// stores of the test's own: the audio-host test, the pushes of the Host
// member, and the rules' removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/recording_tls_names.h"
#include "engine_fixture.h"
#include "pandora_inspector.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

bool AudioHost(const std::string& host) {
  FlowBuffer b;
  EXPECT_TRUE(b.Append(host.data(), host.size()));
  return PandoraInspector::IsAudioHost(FlowString(&b, 0, host.size()));
}

TEST(PandoraHost, AudioHostsByTheirNames) {
  struct Case {
    const char* host;
    bool audio;
  };
  const Case cases[] = {
      {"audio-3.pandora.com", true},
      {"audio-", true},
      {"audio", false},               // no hyphen
      {"Audio-1.pandora.com", false},  // case counts
      {"mediacdn.pandora.com", true},
      {"cdn.pandora.com", true},       // 15 bytes
      {"dn.pandora.com", false},       // 14 bytes
      {"mediaserver.pandora.com", false},
      {"cdnmedia.pandora.com", false},  // "cdn" not right before the dot
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AudioHost(c.host), c.audio) << c.host;
}

class PandoraTest : public ::testing::Test {
 protected:
  PandoraTest() {
    static const bool ready = PandoraInspector::InitPlugin();
    EXPECT_TRUE(ready);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
    EXPECT_TRUE(
        InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_)));
    EXPECT_TRUE(PluginEntries<PandoraInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<PandoraInspector>::BindInstance());
  }
  ~PandoraTest() override {
    PluginEntries<PandoraInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
  }
  PandoraInspector* own() const { return ThreadInstance<PandoraInspector>(); }

  EventDelivery delivery_;
  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
};

TEST_F(PandoraTest, RulesGoInAndOut) {
  EXPECT_EQ(http_->RuleCount(), 2u);
  EXPECT_EQ(tls_.Patterns(), std::vector<std::string>{"*.pandora.com"});
  InspectorChain chain;
  http_->SetupRule("Referer", "http://www.pandora.com/station", 30, chain);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain.begin()->callback.object(), own()->referer());
  PluginEntries<PandoraInspector>::DestroyInstance();
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.Patterns().empty());
  EXPECT_TRUE(PluginEntries<PandoraInspector>::CreateInstance());
  EXPECT_TRUE(PluginEntries<PandoraInspector>::BindInstance());
}

TEST_F(PandoraTest, EveryHitAppendsPandoraAgain) {
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  // Without a web parser only PANDORA: the Host cannot be read.
  EXPECT_EQ(own()->OnHost(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(own()->OnHost(nullptr, packet, tuple, conn), kDone);
  std::vector<int32_t> ids;
  for (int32_t id : conn->app_stack) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int32_t>{own()->ProtocolId(), own()->ProtocolId()}));
  EXPECT_EQ(conn->app_stack.Current(), own()->ProtocolId());
}

}  // namespace
}  // namespace zorv::testing
