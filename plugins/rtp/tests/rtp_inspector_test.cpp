// The rtp plug-in on flows that its any-port rule hands it: decisions, the
// companion rule, the media store, SRTP detection and teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "rtp_dpi.h"
#include "rtp_inspector.h"
#include "rtp_wire.h"
#include "stack_names.h"
#include "zorv/configuration.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using rtp::RtpInspector;

std::string Str(const pktbuild::Bytes& b) { return std::string(b.begin(), b.end()); }
std::string Packet(uint16_t seq, uint32_t ts, uint32_t ssrc = 0x11223344, size_t payload = 160) {
  return Str(rtpwire::Rtp(seq, ts, ssrc, rtpwire::Quiet(payload)));
}
std::string Secret(uint16_t seq, uint32_t ts) {
  return Str(rtpwire::Rtp(seq, ts, 0x7A7B7C7D, rtpwire::Noise(120, seq), 0x80, 0x6F));
}

// Joins event delivery before the rig's instance exists, leaves it after.
struct EventDelivery {
  EventDelivery() { StartEventDelivery(); }
  ~EventDelivery() { StopEventDelivery(); }
};

// A rule callback that records what it was shown.
struct StoreProbe : Inspector {
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    parent_id = parent ? parent->GetProtocolId() : -1;
    top = conn ? conn->app_stack.Top() : 0;
    sport = tuple.sport;
    return kNoMatch;
  }
  int calls = 0;
  int32_t parent_id = 0;
  int32_t top = 0;
  uint16_t sport = 0;
};

class RtpTest : public ::testing::Test {
 protected:
  ~RtpTest() override { Configuration::Update(rtp::kEnableSrtpKey, "0"); }

  RtpInspector* rtp() const { return rig.own(); }
  // A flow from the rig's client 10.0.0.1 port `from` to 192.0.2.1 `to`.
  static lyx::intrusive_ptr<Wire> Flow(uint16_t from, uint16_t to) { return FlowTo(17, to, from); }
  // The name a new flow from (10.0.0.1, port) gets for a datagram that
  // neither recogniser takes.
  std::string NameOfFlowFrom(uint16_t port) {
    lyx::intrusive_ptr<Wire> w = Flow(port, 9998);
    w->Send(0, "hello");
    return ProtocolNames(w->app_stack);
  }

  EventDelivery delivery;
  PortRuleRig<RtpInspector> rig{&RtpInspector::InitPlugin};
};

TEST_F(RtpTest, ThirdContinuousPacketOfOneDirectionIsRtp) {
  lyx::intrusive_ptr<Wire> w = Flow(6000, 5004);
  EXPECT_EQ(w->Send(0, Packet(10, 0)), kMoreData);
  EXPECT_EQ(w->Send(0, Packet(11, 160)), kMoreData);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP");
  EXPECT_EQ(w->Send(0, Packet(12, 320)), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP RTP");
  EXPECT_EQ(rtp()->ConnectionCount(), 0u);
}

TEST_F(RtpTest, HeaderRulesDecideEachSequence) {
  struct Case {
    const char* what;
    std::vector<std::string> packets;
    std::string name;
  };
  const Case cases[] = {
      {"steps of 4 with a rising time", {Packet(10, 0), Packet(14, 160), Packet(18, 320)}, "IP UDP"},
      {"steps back with a rising time", {Packet(10, 0), Packet(9, 160), Packet(8, 320)}, "IP UDP RTP"},
      {"a repeat", {Packet(10, 0), Packet(10, 0), Packet(11, 160)}, "IP UDP"},
      {"another source", {Packet(10, 0), Packet(11, 160, 0x99), Packet(12, 320)}, "IP UDP"},
      {"a first packet of 12 bytes", {Packet(10, 0, 1, 0), Packet(11, 160, 1), Packet(12, 320, 1)}, "IP UDP"},
      {"a later packet of 12 bytes", {Packet(10, 0), Packet(11, 160, 0x11223344, 0), Packet(12, 320)}, "IP UDP RTP"},
      {"a later packet of 11 bytes", {Packet(10, 0), Packet(11, 160).substr(0, 11), Packet(12, 320)}, "IP UDP"},
      {"version bit cleared", {Packet(10, 0), "\x40" + Packet(11, 160).substr(1), Packet(12, 320)}, "IP UDP"},
  };
  uint16_t port = 20000;
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Flow(port, static_cast<uint16_t>(port + 2));
    port = static_cast<uint16_t>(port + 4);
    for (const std::string& p : c.packets) w->Send(0, p);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.name) << c.what;
  }
}

TEST_F(RtpTest, RtcpLikePacketsAreCountedPerFlow) {
  const std::string report = Str(rtpwire::Rtp(1, 2, 3, rtpwire::Quiet(20), 0x80, 0xC8));
  lyx::intrusive_ptr<Wire> w = Flow(6100, 5104);
  EXPECT_EQ(w->Send(0, report), kMoreData);
  EXPECT_EQ(w->Send(1, report), kMoreData);
  EXPECT_EQ(w->Send(0, report), kMoreData);
  EXPECT_EQ(rtp()->ConnectionCount(), 1u);
  w->Send(1, report);
  EXPECT_EQ(rtp()->ConnectionCount(), 0u);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP");
}

TEST_F(RtpTest, RelayPortsTakeUnchangedResendsUntilTheStreamContinues) {
  lyx::intrusive_ptr<Wire> w = Flow(40000, 19305);
  for (int i = 0; i < 3; ++i) w->Send(0, Packet(500, 8000));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP RTP");

  // Another source with the same header passes too; a continuous packet
  // switches the relaxation off.
  lyx::intrusive_ptr<Wire> x = Flow(40004, 19302);
  x->Send(0, Packet(500, 8000));
  x->Send(1, Packet(700, 100, 0x55));
  x->Send(0, Packet(501, 8160));
  EXPECT_EQ(rtp()->ConnectionCount(), 1u);
  x->Send(0, Packet(501, 8160));
  EXPECT_EQ(rtp()->ConnectionCount(), 0u);
  EXPECT_EQ(ProtocolNames(x->app_stack), "IP UDP");

  // Next to the relay ports a resend ends the flow.
  lyx::intrusive_ptr<Wire> y = Flow(40008, 19310);
  y->Send(0, Packet(500, 8000));
  y->Send(0, Packet(500, 8000));
  EXPECT_EQ(rtp()->ConnectionCount(), 0u);
  y->Send(0, Packet(501, 8160));
  y->Send(0, Packet(502, 8320));
  EXPECT_EQ(ProtocolNames(y->app_stack), "IP UDP");
}

TEST_F(RtpTest, CompanionNamesTheDecidingSendersNextPort) {
  const uint64_t rules = rig.ports->RuleCount();
  // The answering side decides from its even port 5004.
  lyx::intrusive_ptr<Wire> w = Flow(6000, 5004);
  for (uint16_t i = 0; i < 3; ++i) w->Send(1, Packet(10 + i, 160u * i));
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), rules + 1);
  InspectorChain chain;
  IpAddr sender(0, 0xC0000201);
  IpAddr other(0, 0x0A0000FE);
  rig.ports->SetupInspection(sender, other, 5005, 9, 17, chain);
  EXPECT_EQ(chain.size(), 2u);  // the any-port rule and the companion
  // The rule ends at its first use.
  EXPECT_EQ(rig.ports->RuleCount(), rules);

  // The initiator decides from 7000 towards an odd answering port: its own
  // port is the one tested and announced.
  lyx::intrusive_ptr<Wire> x = Flow(7000, 5007);
  for (uint16_t i = 0; i < 3; ++i) x->Send(0, Packet(10 + i, 160u * i));
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), rules + 1);
  EXPECT_EQ(NameOfFlowFrom(7001), "IP UDP RTCP");
  EXPECT_EQ(rig.ports->RuleCount(), rules);
  EXPECT_EQ(NameOfFlowFrom(7001), "IP UDP");

  // Odd senders and port 65535 announce nothing.
  for (uint16_t from : {uint16_t{7003}, uint16_t{65535}}) {
    lyx::intrusive_ptr<Wire> y = Flow(from, 5010);
    for (uint16_t i = 0; i < 3; ++i) y->Send(0, Packet(10 + i, 160u * i));
    EXPECT_EQ(ProtocolNames(y->app_stack), "IP UDP RTP") << from;
  }
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), rules);
}

TEST_F(RtpTest, CompanionEventsAddOnlyLearnableUdpRules) {
  const uint64_t rules = rig.ports->RuleCount();
  rtp::RtcpCompanion c;
  ASSERT_TRUE(rtp::MakeCompanion(IpAddr(0, 0x0A000001), 8000, 6, true, c));
  rtp()->OnSyncEvent(&c, sizeof c - 1);
  rtp()->OnSyncEvent(nullptr, sizeof c);
  rtp::RtcpCompanion any = c;
  any.endpoint.address = IpAddr();
  rtp()->OnSyncEvent(&any, sizeof any);
  rtp::RtcpCompanion port0 = c;
  port0.endpoint.port = 0;
  rtp()->OnSyncEvent(&port0, sizeof port0);
  EXPECT_EQ(rig.ports->RuleCount(), rules);
  // A TCP transport in the event still gives a UDP rule.
  rtp()->OnSyncEvent(&c, sizeof c);
  EXPECT_EQ(rig.ports->RuleCount(), rules + 1);
  EXPECT_EQ(NameOfFlowFrom(8001), "IP UDP SRTCP");
}

TEST_F(RtpTest, MediaStoreRulesSeeTheDecidingPacketAfterThePush) {
  lyx::intrusive_ptr<StoreProbe> probe(new (kLocalPool) StoreProbe());
  ASSERT_NE(rtp()->store(), nullptr);
  EXPECT_EQ(InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules), rtp()->store());
  ASSERT_TRUE(AddPortRule(rtp()->store(), 17, probe.get(), 5004));
  lyx::intrusive_ptr<Wire> w = Flow(6000, 5004);
  w->Send(0, Packet(10, 0));
  w->Send(0, Packet(11, 160));
  EXPECT_EQ(probe->calls, 0);
  EXPECT_EQ(w->Send(0, Packet(12, 320)), kDone);  // the rule's answer does not count
  EXPECT_EQ(probe->calls, 1);
  EXPECT_EQ(probe->parent_id, rtp()->rtp_id());
  EXPECT_EQ(probe->top, rtp()->rtp_id());
  EXPECT_EQ(probe->sport, 6000);
  RemovePortRule(rtp()->store(), 17, probe.get(), 5004);
}

TEST_F(RtpTest, SrtpDetectionWaitsForTheTenthPacket) {
  ASSERT_TRUE(Configuration::Update(rtp::kEnableSrtpKey, "1"));
  EXPECT_TRUE(rtp()->srtp_enabled());
  EXPECT_FALSE(Configuration::Update(rtp::kEnableSrtpKey, "2"));
  EXPECT_TRUE(rtp()->srtp_enabled());

  lyx::intrusive_ptr<Wire> secret = Flow(9000, 9100);
  lyx::intrusive_ptr<Wire> quiet = Flow(9002, 9102);
  for (uint16_t i = 0; i < 9; ++i) {
    EXPECT_NE(secret->Send(0, Secret(100 + i, 960u * i)), kDone) << i;
    EXPECT_NE(quiet->Send(0, Packet(100 + i, 160u * i)), kDone) << i;
  }
  EXPECT_EQ(ProtocolNames(secret->app_stack), "IP UDP");
  EXPECT_EQ(secret->Send(0, Secret(109, 9 * 960u)), kDone);
  EXPECT_EQ(quiet->Send(0, Packet(109, 9 * 160u)), kDone);
  EXPECT_EQ(ProtocolNames(secret->app_stack), "IP UDP SRTP");
  EXPECT_EQ(ProtocolNames(quiet->app_stack), "IP UDP RTP");
  DeliverPendingEvents();
  EXPECT_EQ(NameOfFlowFrom(9001), "IP UDP SRTCP");
  EXPECT_EQ(NameOfFlowFrom(9003), "IP UDP RTCP");
}

TEST_F(RtpTest, AFlowWaitingForPacketsOutlivesItsThreadInstance) {
  ASSERT_TRUE(Configuration::Update(rtp::kEnableSrtpKey, "1"));
  lyx::intrusive_ptr<Wire> w = Flow(9000, 9100);
  for (uint16_t i = 0; i < 5; ++i) w->Send(0, Secret(100 + i, 960u * i));
  const uint64_t rules = rig.ports->RuleCount();
  PluginEntries<RtpInspector>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), rules - 1);  // the any-port rule went
  for (uint16_t i = 5; i < 10; ++i) w->Send(0, Secret(100 + i, 960u * i));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP SRTP");
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), rules - 1);  // no handler is left for the companion
  w.reset();
}

TEST_F(RtpTest, NamesSharedWithSignallingKeepOneIdentifier) {
  const int32_t id = GetProtocolId("RTP");
  ASSERT_NE(id, 0);
  EXPECT_TRUE(RegisterProtocol("RTP"));
  EXPECT_EQ(GetProtocolId("RTP"), id);
  EXPECT_EQ(rtp()->rtp_id(), id);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.  The zeros, ones and noise of the sweep make the data: the
// tests are sizes and first bytes alone.
TEST(RtpInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<rtp::RtpInspector>({});
}

}  // namespace
}  // namespace zorv::testing
