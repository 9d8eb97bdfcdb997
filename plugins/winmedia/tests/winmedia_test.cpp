// The winmedia plug-in on the test thread, bound against HTTP and RTSP
// header stores of the test's own: which messages each store's rules name
// WINMEDIA or SILVERLT, the top test of both members, and the rules
// installed without the RTSP store.
#include <gtest/gtest.h>

#include <string>

#include "winmedia_inspector.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/inspector_chain.h"
#include "framework/plugin.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using winmedia::WinmediaInspector;

class WinmediaTest : public ::testing::Test {
 protected:
  WinmediaTest() {
    static const bool ready = winmedia::WinmediaInspector::InitPlugin() && RegisterProtocol("HTTP");
    EXPECT_TRUE(ready);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtsp, kIfaceKeyValueRules, rtsp_.get()));
    Bind();
  }
  ~WinmediaTest() override {
    PluginEntries<WinmediaInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
    InterfaceBroker::UnregisterInterface(kModuleRtsp, kIfaceKeyValueRules, rtsp_.get());
  }
  static void Bind() {
    EXPECT_TRUE(PluginEntries<WinmediaInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<WinmediaInspector>::BindInstance());
  }
  WinmediaInspector* own() const { return ThreadInstance<WinmediaInspector>(); }

  // What the rules of `store` matching the entry push ("" for none), and
  // the best priority among them.
  static std::string Named(KeyValueRuleStore* store, const char* key, const std::string& value,
                           int32_t* priority = nullptr) {
    InspectorChain chain;
    store->SetupRule(key, value.data(), value.size(), chain);
    if (chain.empty()) return "";
    if (priority) *priority = chain.begin()->priority;
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    for (const PrioritizedCallback& p : chain) EXPECT_EQ(p.callback(nullptr, packet, tuple, conn), kDone);
    return GetProtocolName(conn->app_stack.Current());
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> rtsp_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
};

TEST_F(WinmediaTest, PlayerAndRuntimeRulesOverHttp) {
  struct Case {
    const char* key;
    const char* value;
    const char* name;
    int32_t priority;
  };
  const Case cases[] = {
      {"User-Agent", "NSPlayer/12.00.19041.1466 WMFSDK/12.00.19041.1466", "WINMEDIA", 20},
      {"User-Agent", "Windows-Media-Player/12.0.7601.17514", "WINMEDIA", 20},
      {"User-Agent", "WMPlayer/12.0", "", 0},  // an RTSP User-Agent only
      {"Host", "services.windowsmedia.com", "WINMEDIA", 30},
      {"Host", "windowsmedia.com", "", 0},
      {"Referer", "http://www.windowsmedia.com/radioui/home.aspx", "WINMEDIA", 30},
      {"Content-Type", "video/x-ms-asf", "WINMEDIA", 20},
      {"Content-Type", "application/vnd.ms.wms-hdr.asfv1", "WINMEDIA", 20},
      {"Content-Type", "audio/x-ms-wma", "WINMEDIA", 20},
      {"Content-Type", "application/x-ms-wmd", "WINMEDIA", 20},
      {"Content-Type", "video/x-ms-wmvx", "", 0},
      {"Content-Type", "application/x-silverlight-app", "SILVERLT", 20},
      {"Content-Type", "application/x-ms-xap", "SILVERLT", 20},
      {"GET", "/getsilverlight/Silverlight.exe", "SILVERLT", 20},
      {"Host", "silverlight.dlservice.microsoft.com", "SILVERLT", 20},
      {"Host", "www.microsoft.com", "", 0},
  };
  for (const Case& c : cases) {
    int32_t priority = 0;
    EXPECT_EQ(Named(http_.get(), c.key, c.value, &priority), c.name) << c.value;
    if (*c.name) EXPECT_EQ(priority, c.priority) << c.value;
  }
  EXPECT_EQ(http_->RuleCount(), 18u);
}

TEST_F(WinmediaTest, OnlyThePlayersUserAgentOverRtsp) {
  EXPECT_EQ(rtsp_->RuleCount(), 1u);
  EXPECT_EQ(Named(rtsp_.get(), "User-Agent", "WMPlayer/12.0.19041.1466 guid/3300AD50"), "WINMEDIA");
  EXPECT_EQ(Named(rtsp_.get(), "User-Agent", "NSPlayer/12.0"), "");
  EXPECT_EQ(Named(rtsp_.get(), "Content-Type", "video/x-ms-asf"), "");
}

TEST_F(WinmediaTest, NeitherMemberPushesItsNameOverItself) {
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  conn->app_stack.Push(GetProtocolId("HTTP"), true);
  EXPECT_EQ(own()->PushSilverlight(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(own()->PushSilverlight(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(own()->PushProtocolId(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(own()->PushProtocolId(nullptr, packet, tuple, conn), kDone);
  std::string names;
  for (int32_t id : conn->app_stack) names += std::string(GetProtocolName(id)) + " ";
  EXPECT_EQ(names, "HTTP SILVERLT WINMEDIA ");
}

TEST_F(WinmediaTest, WithoutRtspTheHttpRulesStillComeAndAllGoAtTheEnd) {
  PluginEntries<WinmediaInspector>::DestroyInstance();
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_EQ(rtsp_->RuleCount(), 0u);
  InterfaceBroker::UnregisterInterface(kModuleRtsp, kIfaceKeyValueRules, rtsp_.get());
  Bind();
  EXPECT_EQ(http_->RuleCount(), 18u);
  EXPECT_EQ(rtsp_->RuleCount(), 0u);
  // The RTSP store published after the bind holds nothing of ours and is
  // left alone at the end.
  EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtsp, kIfaceKeyValueRules, rtsp_.get()));
  PluginEntries<WinmediaInspector>::DestroyInstance();
  EXPECT_EQ(http_->RuleCount(), 0u);
  Bind();
}

}  // namespace
}  // namespace zorv::testing
