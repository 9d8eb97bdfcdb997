// The hbci plug-in: its header test, the port rules and the TLS host rule.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/recording_tls_names.h"
#include "hbci_inspector.h"
#include "stack_names.h"
#include "zorv/flow_buffer.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

// "HNHBK:1:" version '+' twelve digits '+': 23 bytes with a one-byte version.
const std::string kShortest = "HNHBK:1:3+000000000123+";
const std::string kHeader = "HNHBK:1:3+000000000386+300+0+1'HNVSK:998:3+PIN:1+998+1+1::0+1:20261217:050000'";

TEST(HbciHeader, SegmentVersionAndSizeField) {
  struct Case {
    const char* what;
    std::string data;
    bool hbci;
  };
  const Case cases[] = {
      {"23 bytes", kShortest, true},
      {"22 bytes", kShortest.substr(0, 22), false},
      {"a whole message", kHeader, true},
      {"seven-byte version", "HNHBK:1:1234567+000000000123+", true},
      {"'+' first at the start + 16", "HNHBK:1:12345678+000000000123+", false},
      {"no '+' after the size", "HNHBK:1:3+000000000123-xxxxx", false},
      {"size field one byte short", "HNHBK:1:3+00000000012+xxxxx", false},
      {"segment name in lower case", "hnhbk:1:3+000000000123+", false},
      {"segment number 2", "HNHBK:2:3+000000000123+", false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.data.data(), c.data.size()));
    EXPECT_EQ(IsHbciHeader(b, b.Begin()), c.hbci) << c.what;
  }
}

class HbciTest : public ::testing::Test {
 protected:
  HbciTest() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls)));
    rig = std::make_unique<PortRuleRig<HbciInspector>>(&HbciInspector::InitPlugin);
  }
  ~HbciTest() override {
    rig.reset();
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls));
  }

  RecordingTlsNames tls;
  std::unique_ptr<PortRuleRig<HbciInspector>> rig;
};

TEST_F(HbciTest, HeaderOnTcpAndUdp3000) {
  for (uint8_t proto : {kTransportTcp, kTransportUdp}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, HbciInspector::kPort);
    EXPECT_EQ(w->Send(0, kHeader), uint32_t{kDone});
    EXPECT_EQ(ProtocolNames(w->app_stack), proto == kTransportTcp ? "IP TCP HBCI" : "IP UDP HBCI");
  }
}

TEST_F(HbciTest, ARefusedHeaderTakesHbciOffTheCurrentName) {
  // HBCI already the top: not pushed twice.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, HbciInspector::kPort);
  w->app_stack.Push(rig->own()->hbci_id(), true);
  EXPECT_EQ(w->Send(0, kHeader), uint32_t{kDone});
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP HBCI");

  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportTcp, HbciInspector::kPort);
  other->app_stack.SetCurrent(rig->own()->hbci_id());
  other->Send(0, "HNHBK:1:3+0000");
  EXPECT_NE(other->app_stack.Current(), rig->own()->hbci_id());
}

TEST_F(HbciTest, TheTlsRuleNamesTheBankingServers) {
  ASSERT_EQ(tls.rules.size(), 1u);
  EXPECT_EQ(tls.rules[0].pattern, "*.fiducia.de");
  EXPECT_EQ(tls.rules[0].priority, kPriorityDefault);
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 443);
  lyx::intrusive_ptr<Conn> conn(w.get());
  PktInfo packet(nullptr, 0, 0, nullptr);
  EXPECT_EQ(tls.rules[0].callback(nullptr, packet, w->tuple, conn), uint32_t{kDone});
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP HBCI");
}

TEST_F(HbciTest, TheRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig->ports->RuleCount(), 2u);
  PluginEntries<HbciInspector>::DestroyInstance();
  EXPECT_EQ(rig->ports->RuleCount(), 0u);
  EXPECT_TRUE(tls.rules.empty());
}

}  // namespace
}  // namespace zorv::testing
