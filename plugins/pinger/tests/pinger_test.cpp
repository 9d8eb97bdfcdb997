// The pinger plug-in on the test thread, bound against rule stores of the
// test's own: which rules bind installs in each store, that teardown takes
// them all out, and the push that never repeats PINGER.
#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/recording_tls_names.h"
#include "pinger_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

class PingerTest : public ::testing::Test {
 protected:
  PingerInspector* pinger() const { return rig_.own(); }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> sip_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
  struct Published {
    explicit Published(PingerTest* t) {
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, t->http_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleSip, kIfaceKeyValueRules, t->sip_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules,
                                                     static_cast<tls::IRegisterTlsEvent*>(&t->tls_)));
    }
  } published_{this};
  PortRuleRig<PingerInspector> rig_{&PingerInspector::InitPlugin};

  void TearDown() override {
    PluginEntries<PingerInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
    InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceKeyValueRules, sip_.get());
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
  }
};

TEST_F(PingerTest, BindInstallsEveryRuleInItsStoreAndTeardownRemovesThem) {
  EXPECT_EQ(http_->RuleCount(), 3u);
  EXPECT_EQ(sip_->RuleCount(), 1u);
  EXPECT_EQ(tls_.Patterns(), (std::vector<std::string>{"*.pinger.com"}));
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  PluginEntries<PingerInspector>::DestroyInstance();
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_EQ(sip_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.rules.empty());
}

TEST_F(PingerTest, ThePushNeverRepeatsPinger) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 80);
  lyx::intrusive_ptr<Conn> c(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  EXPECT_EQ(pinger()->PushPinger(nullptr, p, w->tuple, c), kDone);
  EXPECT_EQ(pinger()->PushPinger(nullptr, p, w->tuple, c), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP PINGER");
}

}  // namespace
}  // namespace zorv::testing
