// The icall plug-in on the test thread, bound against rule stores of the
// test's own: which rules bind installs in each store, that teardown takes
// them all out, and the push that never repeats ICALL.
#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/recording_tls_names.h"
#include "icall_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

class IcallTest : public ::testing::Test {
 protected:
  IcallInspector* icall() const { return rig_.own(); }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> xmpp_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> sip_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
  struct Published {
    explicit Published(IcallTest* t) {
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, t->http_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleXmpp, kIfaceKeyValueRules, t->xmpp_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleSip, kIfaceKeyValueRules, t->sip_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules,
                                                     static_cast<tls::IRegisterTlsEvent*>(&t->tls_)));
    }
  } published_{this};
  PortRuleRig<IcallInspector> rig_{&IcallInspector::InitPlugin};

  void TearDown() override {
    PluginEntries<IcallInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
    InterfaceBroker::UnregisterInterface(kModuleXmpp, kIfaceKeyValueRules, xmpp_.get());
    InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceKeyValueRules, sip_.get());
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
  }
};

TEST_F(IcallTest, BindInstallsEveryRuleInItsStoreAndTeardownRemovesThem) {
  EXPECT_EQ(http_->RuleCount(), 5u);
  EXPECT_EQ(xmpp_->RuleCount(), 1u);
  EXPECT_EQ(sip_->RuleCount(), 3u);
  EXPECT_EQ(tls_.Patterns(), (std::vector<std::string>{"icall.com", "*.icall.com"}));
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  PluginEntries<IcallInspector>::DestroyInstance();
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_EQ(xmpp_->RuleCount(), 0u);
  EXPECT_EQ(sip_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.rules.empty());
}

TEST_F(IcallTest, WithoutXmppAndSipTheOtherRulesStay) {
  PluginEntries<IcallInspector>::DestroyInstance();
  InterfaceBroker::UnregisterInterface(kModuleXmpp, kIfaceKeyValueRules, xmpp_.get());
  InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceKeyValueRules, sip_.get());
  ASSERT_TRUE(PluginEntries<IcallInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<IcallInspector>::BindInstance());
  EXPECT_EQ(http_->RuleCount(), 5u);
  EXPECT_EQ(tls_.rules.size(), 2u);
  EXPECT_EQ(xmpp_->RuleCount(), 0u);
  EXPECT_EQ(sip_->RuleCount(), 0u);
}

TEST_F(IcallTest, ThePushNeverRepeatsIcall) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 80);
  lyx::intrusive_ptr<Conn> c(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  EXPECT_EQ(icall()->PushIcall(nullptr, p, w->tuple, c), kDone);
  EXPECT_EQ(icall()->PushIcall(nullptr, p, w->tuple, c), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP ICALL");
  EXPECT_EQ(w->app_stack.Current(), icall()->ProtocolId());
}

}  // namespace
}  // namespace zorv::testing
