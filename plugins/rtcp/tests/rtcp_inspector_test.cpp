// The rtcp plug-in on flows that its any-port rule hands it.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "rtcp_inspector.h"
#include "stack_names.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"
#include "rtcp_ids.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

const std::string kReceiverReport("\x81\xC9\x00\x07" "\x9A\x3C\x51\xE7" "\x01\x02\x03\x04"
                                  "\x00\x00\x00\x00" "\x00\x00\x12\x34" "\x00\x00\x00\x10"
                                  "\x00\x00\x00\x00" "\x00\x00\x00\x00", 32);

// A rule callback that records the parent and the top of the list.
struct StoreProbe : Inspector {
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    parent_id = parent ? parent->GetProtocolId() : -1;
    top = conn ? conn->app_stack.Top() : 0;
    return kDone;
  }
  int calls = 0;
  int32_t parent_id = 0;
  int32_t top = 0;
};

class RtcpTest : public ::testing::Test {
 protected:
  RtcpInspector* rtcp() const { return rig.own(); }
  PortRuleRig<RtcpInspector> rig{&RtcpInspector::InitPlugin};
};

TEST_F(RtcpTest, FirstPacketToAnOddPortDecides) {
  lyx::intrusive_ptr<Wire> odd = FlowTo(kTransportUdp, 5005);
  EXPECT_EQ(odd->Send(0, kReceiverReport), kDone);
  EXPECT_EQ(ProtocolNames(odd->app_stack), "IP UDP RTCP");

  lyx::intrusive_ptr<Wire> even = FlowTo(kTransportUdp, 5004);
  even->Send(0, kReceiverReport);
  EXPECT_EQ(ProtocolNames(even->app_stack), "IP UDP");

  lyx::intrusive_ptr<Wire> cut = FlowTo(kTransportUdp, 5007);
  cut->Send(0, kReceiverReport.substr(0, 28));
  EXPECT_EQ(ProtocolNames(cut->app_stack), "IP UDP");
}

TEST_F(RtcpTest, StoreRulesSeeTheClassifiedPacket) {
  lyx::intrusive_ptr<StoreProbe> probe(new (kLocalPool) StoreProbe());
  EXPECT_EQ(InterfaceBroker::Get<IpPortRuleStore>(kModuleRtcp, kIfaceIpPortRules), rtcp()->store());
  ASSERT_TRUE(AddPortRule(rtcp()->store(), kTransportUdp, probe.get(), 5005));
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 5005);
  EXPECT_EQ(w->Send(0, kReceiverReport), kDone);
  EXPECT_EQ(probe->calls, 1);
  EXPECT_EQ(probe->parent_id, rtcp()->rtcp_id());
  EXPECT_EQ(probe->top, rtcp()->rtcp_id());
  // Refused flows never reach the store.
  lyx::intrusive_ptr<Wire> x = FlowTo(kTransportUdp, 5005, 40002);
  x->Send(0, "not rtcp at all");
  EXPECT_EQ(probe->calls, 1);
  RemovePortRule(rtcp()->store(), kTransportUdp, probe.get(), 5005);
}

TEST_F(RtcpTest, TeardownRemovesTheAnyPortRuleAndTheInterface) {
  EXPECT_EQ(rig.ports->RuleCount(), 1u);
  PluginEntries<RtcpInspector>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
  EXPECT_EQ(InterfaceBroker::Get<IpPortRuleStore>(kModuleRtcp, kIfaceIpPortRules), nullptr);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// A datagram the first-data test refuses is refused by the first call on
// odd ports too (the only ones walked), and handed to no rule.
TEST(RtcpFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<RtcpInspector> rig{&RtcpInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {kReceiverReport, kReceiverReport + kReceiverReport}, .ports = {5005, 5007}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing
