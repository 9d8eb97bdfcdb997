// The ciscouc plug-in on the test thread, bound against a SIP header store
// and media registry of the test's own: the dialog-info body test, the
// pushes, and what bind installs and teardown removes.
#include <map>
#include <string>
#include <utility>

#include "ciscouc_inspector.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recording_media_apps.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/sip/register_media_app.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

class CiscoucTest : public ::testing::Test {
 protected:
  CiscoucInspector* ciscouc() const { return ThreadInstance<CiscoucInspector>(); }
  void Bind() {
    static const bool ready = CiscoucInspector::InitPlugin();
    ASSERT_TRUE(ready);
    ASSERT_TRUE(PluginEntries<CiscoucInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<CiscoucInspector>::BindInstance());
  }
  void Publish() {
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleSip, kIfaceKeyValueRules, sip_.get()));
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleSip, kIfaceMediaApps, static_cast<IRegisterMediaApp*>(&media_)));
  }
  void TearDown() override {
    PluginEntries<CiscoucInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceKeyValueRules, sip_.get());
    InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceMediaApps, static_cast<IRegisterMediaApp*>(&media_));
  }

  lyx::intrusive_ptr<KeyValueRuleStore> sip_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingMediaApps media_;
};

TEST_F(CiscoucTest, BindInstallsTheSipRulesAndMediaTypesAndTeardownRemovesThem) {
  Publish();
  Bind();
  EXPECT_EQ(sip_->RuleCount(), 2u);
  const int32_t app = ciscouc()->ProtocolId();
  EXPECT_EQ(media_.entries, (RecordingMediaApps::Entries{
                                {{app, "audio"}, ciscouc()->audio_id()}, {{app, "video"}, ciscouc()->video_id()}}));
  PluginEntries<CiscoucInspector>::DestroyInstance();
  EXPECT_EQ(sip_->RuleCount(), 0u);
  EXPECT_TRUE(media_.entries.empty());
}

TEST_F(CiscoucTest, WithoutSipNothingIsInstalled) {
  Bind();
  EXPECT_NE(ciscouc(), nullptr);
  EXPECT_EQ(sip_->RuleCount(), 0u);
  EXPECT_TRUE(media_.entries.empty());
}

TEST_F(CiscoucTest, DialogInfoBodies) {
  const std::pair<std::string, bool> cases[] = {
      {"<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
       "xmlns:ce=\"urn:x-cisco:params:xml:ns:dialog-info:dialog:callinfo-dialog\">",
       true},
      {"<dialog-info urn:x-cisco", true},
      {"urn:x-cisco <dialog-info version=\"1\">", false},
      {"<dialog-info", false},
      {"<dialog-info ", false},
      {"<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\">", false},
      {"<dialog-info urn:x-cisc", false},
      {"", false},
  };
  for (const auto& c : cases) {
    FlowBuffer b;
    const std::string data = "NOTIFY sip:a SIP/2.0\r\n\r\n" + c.first;
    ASSERT_TRUE(b.Append(data.data(), data.size()));
    EXPECT_EQ(HasCiscoDialogInfo(b, 0), c.second) << c.first;
    // Only what stands after the start counts.
    EXPECT_FALSE(HasCiscoDialogInfo(b, data.size() - 3)) << c.first;
  }
}

TEST_F(CiscoucTest, TheBodyTestPushesOnAMatch) {
  Publish();
  Bind();
  struct Case {
    std::string body;
    const char* names;
  };
  const Case cases[] = {
      {"<dialog-info xmlns:ce=\"urn:x-cisco:params\">", "IP UDP CISCOUC / CISCOUC"},
      {"<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\">", "IP UDP / UDP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 5060);
    lyx::intrusive_ptr<Conn> conn(w.get());
    ASSERT_TRUE(w->DirectionBuffer().Append(c.body.data(), c.body.size()));
    PktInfo p(nullptr, 0, 0, nullptr);
    EXPECT_EQ(ciscouc()->Inspect(nullptr, p, w->tuple, conn), std::string(c.names).find("CISCOUC") != std::string::npos ? kDone : kNoMatch);
    const char* current = GetProtocolName(w->app_stack.Current());
    EXPECT_EQ(ProtocolNames(w->app_stack) + " / " + (current ? current : "?"), c.names);
  }
  // The User-Agent push ignores the newest entry.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 5060);
  lyx::intrusive_ptr<Conn> conn(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  ciscouc()->PushCiscouc(nullptr, p, w->tuple, conn);
  ciscouc()->PushCiscouc(nullptr, p, w->tuple, conn);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP CISCOUC CISCOUC");
}

}  // namespace
}  // namespace zorv::testing
