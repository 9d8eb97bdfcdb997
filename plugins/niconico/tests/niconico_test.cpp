// The niconico plug-in on the test thread against stores of the test's
// own: which member each host, server name and RTMP Referer reaches, the
// stores that are absent, and the removal of exactly its rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recording_tls_names.h"
#include "engine_fixture.h"
#include "niconico_inspector.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/plugin.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

class NiconicoTest : public ::testing::Test {
 protected:
  void Bind(bool with_rtmp) {
    static const bool ready = NiconicoInspector::InitPlugin();
    ASSERT_TRUE(ready);
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_)));
    if (with_rtmp) ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceKeyValueRules, rtmp_.get()));
    ASSERT_TRUE(PluginEntries<NiconicoInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<NiconicoInspector>::BindInstance());
  }
  void TearDown() override {
    PluginEntries<NiconicoInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
    InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceKeyValueRules, rtmp_.get());
  }
  NiconicoInspector* own() const { return ThreadInstance<NiconicoInspector>(); }

  // The protocol the first callback of the store's chain pushes, "" when
  // nothing matches.
  std::string Named(KeyValueRuleStore& store, const char* key, const std::string& value) {
    InspectorChain chain;
    store.SetupRule(key, value.data(), value.size(), chain);
    if (chain.empty()) return "";
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    EXPECT_EQ(chain.begin()->callback(nullptr, packet, tuple, conn), kDone);
    return GetProtocolName(conn->app_stack.Current());
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> rtmp_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
};

TEST_F(NiconicoTest, HostsAndRefererPagesReachTheirProtocol) {
  Bind(true);
  struct Case {
    const char* host;
    const char* protocol;
  };
  const Case hosts[] = {
      {"nicovideo.jp", "NICONICO"},       {"www.nicovideo.jp", "NICONICO"},  {"tn.smilevideo.jp", "NICONICO"},
      {"nimg.jp", "NICONICO"},            {"lohas.nicoseiga.jp", "NICONICO"}, {"live.nicovideo.jp", "NICOLIVE"},
      {"ow.live.nicovideo.jp", "NICOLIVE"}, {"notnicovideo.jp", ""},
  };
  for (const Case& c : hosts) EXPECT_EQ(Named(*http_, "Host", c.host), c.protocol) << c.host;
  // An RTMP stream opened from a live page, whatever its server.
  EXPECT_EQ(Named(*rtmp_, "Referer", "http://live.nicovideo.jp/watch/lv1"), "NICOLIVE");
  EXPECT_EQ(Named(*rtmp_, "referer", "http://live.niconico.com/"), "NICOLIVE");
  EXPECT_EQ(Named(*rtmp_, "Referer", "http://www.nicovideo.jp/watch/sm9"), "");
  EXPECT_EQ(tls_.rules.size(), 2u);
}

TEST_F(NiconicoTest, WithoutTheRtmpStoreTheOtherRulesStayAndAllGoAtTheEnd) {
  Bind(false);
  EXPECT_EQ(http_->RuleCount(), 10u);
  EXPECT_EQ(tls_.rules.size(), 2u);
  EXPECT_EQ(rtmp_->RuleCount(), 0u);
  PluginEntries<NiconicoInspector>::DestroyInstance();
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.rules.empty());
  ASSERT_TRUE(PluginEntries<NiconicoInspector>::CreateInstance());
}

}  // namespace
}  // namespace zorv::testing
