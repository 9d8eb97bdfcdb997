// The sccp plug-in on the test thread: its TCP rules, the media endpoints
// it announces with event 60, and the rules those become in a media store
// of the test's own, published where the rtp plug-in publishes its store.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "sccp_inspector.h"
#include "sccp_wire.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "framework/hosted_rule_store.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using namespace sccpwire;

// Joins event delivery before the instance is created and leaves it after.
struct EventDelivery {
  EventDelivery() { StartEventDelivery(); }
  ~EventDelivery() {
    DeliverPendingEvents();
    StopEventDelivery();
  }
};

class SccpTest : public ::testing::Test {
 protected:
  SccpTest() { EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtp, kIfaceIpPortRules, media.get())); }
  ~SccpTest() override { InterfaceBroker::UnregisterInterface(kModuleRtp, kIfaceIpPortRules, media.get()); }

  SccpInspector* sccp() const { return rig.own(); }

  // A call-control connection from the phone 10.0.0.1 to 192.0.2.1:port.
  static lyx::intrusive_ptr<Wire> Phone(uint16_t port = SccpInspector::kPort, bool follow = true) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    if (!follow) w->flags &= ~uint32_t{ConnFlags::Follow};
    return w;
  }

  // The UDP flow from 10.0.1.9:30000 to the endpoint, named RTP, handed
  // to the media store as the rtp plug-in hands the flows it names: the
  // protocol list afterwards.
  std::string MediaFlowTo(const IpAddr& address, uint16_t port) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, port, 30000);
    w->tuple.src = IpAddr(0, 0x0A000109);
    w->tuple.dst = address;
    w->app_stack.Push(RegisteredId("RTP"), true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    lyx::intrusive_ptr<Conn> conn(static_cast<Conn*>(w.get()));
    HandoffToStore(w.get(), media.get(), packet, w->tuple, conn);
    return ProtocolNames(w->app_stack);
  }

  static int32_t RegisteredId(const char* name) {
    RegisterProtocol(name);
    return GetProtocolId(name);
  }

  EventDelivery delivery;
  lyx::intrusive_ptr<IpPortRuleStore> media{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  PortRuleRig<SccpInspector> rig{&SccpInspector::InitPlugin};
};

const IpAddr kPhone(0, 0x0A000105);  // 10.0.1.5

TEST_F(SccpTest, OneWholeMessageOnAnyTcpPortIsSccp) {
  struct Case {
    const char* what;
    uint16_t port;
    std::string bytes;
    const char* stack;
  } cases[] = {
      {"keep-alive on 2000", 2000, KeepAlive(), "IP TCP SCCP"},
      {"version 20 on another port", 3000, KeepAlive(20), "IP TCP SCCP"},
      {"identifier 347", 2000, Message(0, 347), "IP TCP"},
      {"version 16", 2000, KeepAlive(16), "IP TCP"},
      {"two messages in one segment", 2000, KeepAlive() + KeepAlive(), "IP TCP"},
      {"HTTP", 3000, "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "IP TCP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lyx::intrusive_ptr<Wire> w = Phone(c.port, false);
    w->Send(0, c.bytes);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.stack);
  }
}

TEST_F(SccpTest, ARefusalGivesTheCurrentIdentifierBack) {
  lyx::intrusive_ptr<Wire> w = Phone();
  w->app_stack.SetCurrent(sccp()->sccp_id());
  w->Send(0, Message(0, 347));
  EXPECT_EQ(w->app_stack.Current(), GetProtocolId("TCP"));
}

TEST_F(SccpTest, SccpIsNotPushedTwice) {
  lyx::intrusive_ptr<Wire> w = Phone();
  w->app_stack.Push(sccp()->sccp_id(), true);
  w->Send(0, KeepAlive());
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP SCCP");
}

TEST_F(SccpTest, AnnouncedEndpointsNameTheirMediaFlowSccpOnce) {
  lyx::intrusive_ptr<Wire> w = Phone();
  EXPECT_EQ(w->Send(0, KeepAlive()), kKeepFollow);
  // The server tells the phone where to send, the phone where it receives.
  EXPECT_EQ(w->Send(1, StartMediaTransmission(V4(198, 51, 100, 7), 20000)), kKeepFollow);
  EXPECT_EQ(w->Send(0, OpenReceiveChannelAck(V4(10, 0, 1, 5), 16384)), kKeepFollow);
  EXPECT_EQ(media->RuleCount(), 0u);  // the events reach the handlers after the packet
  DeliverPendingEvents();
  EXPECT_EQ(media->RuleCount(), 2u);
  EXPECT_EQ(MediaFlowTo(kPhone, 16384), "IP UDP RTP SCCP");
  EXPECT_EQ(MediaFlowTo(IpAddr(0, 0xC6336407), 20000), "IP UDP RTP SCCP");
  // Each rule serves one flow.
  EXPECT_EQ(media->RuleCount(), 0u);
  EXPECT_EQ(MediaFlowTo(kPhone, 16384), "IP UDP RTP");
}

TEST_F(SccpTest, AnIpv6EndpointOfANewerHeaderVersion) {
  const std::string v6 = "\x20\x01\x0d\xb8" + std::string(11, '\0') + "\x07";
  lyx::intrusive_ptr<Wire> w = Phone();
  w->Send(1, StartMediaTransmissionV(17, v6, 20002));
  DeliverPendingEvents();
  EXPECT_EQ(MediaFlowTo(IpAddr(0x20010db800000000ull, 7), 20002), "IP UDP RTP SCCP");
}

TEST_F(SccpTest, TheUnspecifiedAddressAndPortZeroTeachNothing) {
  lyx::intrusive_ptr<Wire> w = Phone();
  w->Send(0, OpenReceiveChannelAck(V4(0, 0, 0, 0), 16384));
  w->Send(1, StartMediaTransmission(V4(10, 0, 1, 5), 0));
  w->Send(0, OpenReceiveChannelAckV(20, std::string(16, '\0'), 16384).replace(16, 4, Le32(1)));
  DeliverPendingEvents();
  EXPECT_EQ(media->RuleCount(), 0u);
  // Not from a handler fed by another engine instance either.
  Endpoint any;
  any.port = 16384;
  any.transport = kTransportUdp;
  sccp()->AddMediaRule(&any, sizeof any);
  EXPECT_EQ(media->RuleCount(), 0u);
}

TEST_F(SccpTest, OnlyWholeEndpointRecordsBecomeRules) {
  Endpoint e;
  e.address = kPhone;
  e.port = 16384;
  e.transport = kTransportUdp;
  sccp()->AddMediaRule(&e, sizeof e - 1);
  sccp()->AddMediaRule(nullptr, sizeof e);
  EXPECT_EQ(media->RuleCount(), 0u);
  sccp()->AddMediaRule(&e, sizeof e);
  EXPECT_EQ(media->RuleCount(), 1u);
}

TEST_F(SccpTest, SegmentsOfSeveralMessagesAreReadMessageByMessage) {
  lyx::intrusive_ptr<Wire> w = Phone();
  w->Send(0, KeepAlive(20));
  EXPECT_EQ(w->Send(1, Message(20, 0x111, Le32(1)) + StartMediaTransmissionV(20, V4(198, 51, 100, 7), 20000) +
                           OpenReceiveChannelAck(V4(10, 0, 1, 5), 16384) + KeepAlive(20)),
            kKeepFollow);
  DeliverPendingEvents();
  EXPECT_EQ(media->RuleCount(), 2u);
}

TEST_F(SccpTest, FollowingEndsAtTheFirstSegmentThatIsNotWholeMessages) {
  lyx::intrusive_ptr<Wire> w = Phone();
  w->Send(0, KeepAlive());
  // The media message would be read, but the segment ends inside the next one.
  EXPECT_EQ(w->Send(1, OpenReceiveChannelAck(V4(10, 0, 1, 5), 16384) + KeepAlive().substr(0, 6)), kDone);
  w->Send(1, StartMediaTransmission(V4(198, 51, 100, 7), 20000));
  DeliverPendingEvents();
  EXPECT_EQ(media->RuleCount(), 0u);
}

TEST_F(SccpTest, WithoutFollowingOnlyTheFirstMessageIsRead) {
  lyx::intrusive_ptr<Wire> w = Phone(SccpInspector::kPort, false);
  EXPECT_EQ(w->Send(0, OpenReceiveChannelAck(V4(10, 0, 1, 5), 16384)), kDone);
  w->Send(1, StartMediaTransmission(V4(198, 51, 100, 7), 20000));
  DeliverPendingEvents();
  EXPECT_EQ(media->RuleCount(), 1u);
  EXPECT_EQ(MediaFlowTo(IpAddr(0, 0xC6336407), 20000), "IP UDP RTP");
  EXPECT_EQ(MediaFlowTo(kPhone, 16384), "IP UDP RTP SCCP");
}

TEST_F(SccpTest, WithoutTheMediaStoreNothingIsLearnt) {
  InterfaceBroker::UnregisterInterface(kModuleRtp, kIfaceIpPortRules, media.get());
  lyx::intrusive_ptr<Wire> w = Phone();
  w->Send(0, OpenReceiveChannelAck(V4(10, 0, 1, 5), 16384));
  DeliverPendingEvents();
  EXPECT_EQ(media->RuleCount(), 0u);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP SCCP");
}

TEST_F(SccpTest, TheEventTravelsAsOneEndpoint) {
  Endpoint e;
  e.address = kPhone;
  e.port = 5004;
  e.transport = kTransportUdp;
  uint8_t wire[kEndpointWireSize];
  ASSERT_EQ(EndpointsWireSize(sizeof e), kEndpointWireSize);
  ASSERT_TRUE(SerializeEndpoints(&e, sizeof e, wire, sizeof wire));
  const uint8_t expected[kEndpointWireSize] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 1, 5, 0x13, 0x8C, 17};
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wire), sizeof wire),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST_F(SccpTest, TheRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
  PluginEntries<SccpInspector>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
  // The handler left too: a later event finds nobody.
  Endpoint e;
  e.address = kPhone;
  e.port = 16384;
  e.transport = kTransportUdp;
  ASSERT_TRUE(PostSyncEvent(SccpInspector::kMediaEvent, &e, sizeof e));
  DeliverPendingEvents();
  EXPECT_EQ(media->RuleCount(), 0u);
  ASSERT_TRUE(PluginEntries<SccpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<SccpInspector>::BindInstance());
}

TEST_F(SccpTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<SccpInspector>(rig.ports.get(), 2u);
  ASSERT_TRUE(PluginEntries<SccpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<SccpInspector>::BindInstance());
}

TEST_F(SccpTest, AThreadWhoseHandlerCannotBeRegisteredGetsNoInstance) {
  PluginEntries<SccpInspector>::DestroyInstance();
  StopEventDelivery();  // a fresh, empty handler table that must grow
  StartEventDelivery();
  lyx::intrusive_ptr<SccpInspector> instance(new (kLocalPool) SccpInspector());
  SetLogFlags(8);
  ::testing::internal::CaptureStderr();
  bool ok = true;
  {
    HeapExhausted exhausted;
    ok = instance->InitThread();
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  SetLogFlags(0);
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find("W zorv::SccpInspector::InitThread: Unable to register sync event"), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to register"), log.rfind("Unable to register")) << "warned more than once: " << log;
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data test of the any-port row: wherever it refuses a
// connection's first data, the first call refuses it too and changes
// nothing; the port table's ports keep entries without it.
TEST(SccpInspectorFirstData, TheAnyPortRowRefusesOnlyWhatTheFirstCallRefuses) {
  ExpectAnyPortRowTestedBesideThePortTable<SccpInspector>(
      {std::string("\x04\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00", 12)}, {2000});
}

}  // namespace
}  // namespace zorv::testing
