// The rtsp plug-in on the test thread: its instance bound against an IP and
// port rule store of the test's own, events delivered, RTSP connections fed
// text through the chain that store builds, and the media flows that the
// learnt rules name.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/web_test_support.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "rtsp_inspector.h"
#include "stack_names.h"
#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "rtsp_ids.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

constexpr uint32_t kClient = 0x0A000001;  // 10.0.0.1, FlowTo's client
constexpr uint32_t kServer = 0xC0000201;  // 192.0.2.1
constexpr uint16_t kTcp = kTransportTcp;
constexpr uint16_t kUdp = kTransportUdp;

std::string SetupRequest(int cseq = 3) {
  return "SETUP rtsp://192.0.2.1/media/trackID=1 RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
         "\r\nTransport: RTP/AVP;unicast;client_port=4588-4589\r\n\r\n";
}
std::string Reply(const std::string& transport, int cseq = 3, const std::string& extra = "") {
  std::string r = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra;
  if (!transport.empty()) r += "Transport: " + transport + "\r\n";
  return r + "\r\n";
}

class RtspTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(RtspInspector::InitPlugin());
    ASSERT_TRUE(RegisterProtocol("CLAIMED"));
    ASSERT_TRUE(RegisterProtocol("VIDEOAPP"));
  }
  void SetUp() override {
    StartEventDelivery();
    rig = std::make_unique<PortRuleRig<RtspInspector>>(&RtspInspector::InitPlugin);
    rtsp = rig->own();
    ASSERT_NE(rtsp, nullptr);
    rtsp_id = GetProtocolId("RTSP");
    rtp_id = GetProtocolId("RTP");
    ASSERT_NE(rtsp_id, 0);
    ASSERT_NE(rtp_id, 0);
    static_rules = rig->ports->RuleCount();
  }
  void TearDown() override {
    Configuration::Update(RtspInspector::kMaxPersistKey, "1");
    DeliverPendingEvents();
    rig.reset();
    StopEventDelivery();
  }

  uint64_t Learnt() const { return rig->ports->RuleCount() - static_rules; }

  // A media flow from the server to the client's port; its protocol list
  // after the first packet.
  std::string MediaFlow(uint8_t proto, uint16_t client_port, uint32_t client = kClient) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, 6256);
    w->tuple.src = IpAddr(0, kServer);
    w->tuple.sport = 6256;
    w->tuple.dst = IpAddr(0, client);
    w->tuple.dport = client_port;
    w->Send(0, std::string("\x80\x60\x00\x01", 4) + std::string(16, '\0'));
    return ProtocolNames(w->app_stack);
  }

  std::unique_ptr<PortRuleRig<RtspInspector>> rig;
  RtspInspector* rtsp = nullptr;
  int32_t rtsp_id = 0;
  int32_t rtp_id = 0;
  uint64_t static_rules = 0;
};

TEST_F(RtspTest, RecognisesRtspOnItsPortAndOnAnyPort) {
  EXPECT_EQ(static_rules, 2u);  // TCP 554 and any TCP port
  for (uint16_t port : {uint16_t{554}, uint16_t{8554}}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTcp, port);
    w->Send(0, "OPTIONS rtsp://192.0.2.1/ RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    w->Send(1, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: DESCRIBE, SETUP, PLAY\r\n\r\n");
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP RTSP") << port;
  }
  // HTTP is not RTSP, and a line that is not yet whole is waited for.
  lyx::intrusive_ptr<Wire> http = FlowTo(kTcp, 554);
  http->Send(0, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(ProtocolNames(http->app_stack), "IP TCP");
  lyx::intrusive_ptr<Wire> slow = FlowTo(kTcp, 554);
  slow->Send(0, "DESCRIBE rtsp://192.0.2.1/a");
  EXPECT_EQ(ProtocolNames(slow->app_stack), "IP TCP");
  slow->Send(0, " RTSP/1.0\r\nCSeq: 2\r\n\r\n");
  EXPECT_EQ(ProtocolNames(slow->app_stack), "IP TCP RTSP");
}

TEST_F(RtspTest, SetupResponseNamesBothClientPortsForTheClient) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTcp, 554);
  w->Send(0, SetupRequest());
  EXPECT_EQ(Learnt(), 0u);  // a request's Transport is only an offer
  w->Send(1, Reply("RTP/AVP;unicast;client_port=4588-4589;server_port=6256-6257"));
  EXPECT_EQ(Learnt(), 2u);
  DeliverPendingEvents();  // the thread's own event renews the same two rules
  EXPECT_EQ(Learnt(), 2u);
  EXPECT_EQ(MediaFlow(kUdp, 4588), "IP UDP RTP");
  EXPECT_EQ(MediaFlow(kUdp, 4589), "IP UDP RTP");
  EXPECT_EQ(MediaFlow(kUdp, 4590), "IP UDP");
  EXPECT_EQ(MediaFlow(kTcp, 4588), "IP TCP");
  EXPECT_EQ(MediaFlow(kUdp, 4588, 0x0A000009), "IP UDP");  // another host
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP RTSP");
}

TEST_F(RtspTest, OnlyTheTransportHeaderItselfIsRead) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTcp, 554);
  w->Send(0, SetupRequest());
  w->Send(1, "RTSP/1.0 200 OK\r\nCSeq: 3\r\nTransports: RTP/AVP;client_port=5000-5001\r\n"
             "X-Transport: RTP/AVP;client_port=5002\r\n\r\n");
  EXPECT_EQ(Learnt(), 0u);
  w->Send(0, SetupRequest(4));
  w->Send(1, "RTSP/1.0 200 OK\r\nCSeq: 4\r\ntransport: RTP/AVP;client_port=5004\r\n\r\n");
  EXPECT_EQ(Learnt(), 1u);  // the name in any letter case
}

TEST_F(RtspTest, LearntPortCountsAndTransports) {
  struct Case {
    std::string transport;
    uint64_t rules;
    uint8_t proto;
    uint16_t port;
  };
  // A value of any length: real servers add long source lists and SSRCs.
  const std::string padding = "x-padding=" + std::string(1100, 'a') + ";";
  const Case cases[] = {
      {"RTP/AVP/TCP;unicast;client_port=6970-6971", 2, kTcp, 6970},
      {"RTP/AVP;unicast;" + padding + "client_port=5010-5011", 2, kUdp, 5010},
      {"RTP/AVP;unicast;" + padding + padding + padding + "client_port=5012", 1, kUdp, 5012},
      {"RTP/AVP;unicast;client_port=5000", 1, kUdp, 5000},
      {"RTP/AVP;unicast;client_port=5000-5003", 0, kUdp, 5000},
      {"RTP/AVP;unicast;client_port=5001-5000", 0, kUdp, 5000},
      {"RTP/AVP;unicast;client_port=0", 0, kUdp, 0},
      {"RTP/AVPF;unicast;client_port=5000-5001", 0, kUdp, 5000},
      {"RTP/AVP/TCP;unicast;interleaved=0-1", 0, kTcp, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transport);
    lyx::intrusive_ptr<Wire> w = FlowTo(kTcp, 554);
    w->Send(0, SetupRequest());
    w->Send(1, Reply(c.transport));
    DeliverPendingEvents();
    EXPECT_EQ(Learnt(), c.rules);
    if (c.rules) EXPECT_EQ(MediaFlow(c.proto, c.port), c.proto == kTcp ? "IP TCP RTP" : "IP UDP RTP");
    rig->ports->Purge();
    rig.reset();  // a fresh store for the next case
    rig = std::make_unique<PortRuleRig<RtspInspector>>(&RtspInspector::InitPlugin);
    rtsp = rig->own();
  }
}

TEST_F(RtspTest, ProtocolsAboveRtspLabelTheMediaAndTravelInTheEvent) {
  lyx::intrusive_ptr<AppPusher> app(new (kLocalPool) AppPusher(GetProtocolId("VIDEOAPP")));
  ASSERT_TRUE(rtsp->rule_store()->AddRule("Server", "CamServer*", InspectorCallback(app.get()), kPriorityDefault,
                                          SyncEventId::None, 0, kExpiryFixed));
  // Record what the thread posts: a handler of our own in place of the
  // instance's, for this one delivery.
  struct Seen {
    uint32_t size = 0;
    RtspMediaEvent event;
  } seen;
  lyx::intrusive_ptr<Wire> w = FlowTo(kTcp, 554);
  w->Send(0, SetupRequest());
  w->Send(1, Reply("RTP/AVP;unicast;client_port=4588-4589", 3, "Server: CamServer 2.1\r\n"));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP RTSP VIDEOAPP");
  ASSERT_TRUE(RegisterSyncHandler(kRtspMediaEvent, &seen, [](void* c, const void* p, uint32_t size) {
    auto* s = static_cast<Seen*>(c);
    s->size = size;
    if (size == sizeof s->event) std::memcpy(&s->event, p, size);
  }));
  DeliverPendingEvents();
  ASSERT_TRUE(RegisterSyncHandler(kRtspMediaEvent, rtsp));
  ASSERT_EQ(seen.size, sizeof(RtspMediaEvent));
  EXPECT_EQ(seen.event.address, IpAddr(0, kClient));
  EXPECT_EQ(seen.event.first_port, 4588);
  EXPECT_EQ(seen.event.last_port, 4589);
  EXPECT_EQ(seen.event.transport, 17);
  EXPECT_EQ(seen.event.protocols[0], GetProtocolId("VIDEOAPP"));
  EXPECT_EQ(seen.event.protocols[1], 0);
  EXPECT_EQ(MediaFlow(kUdp, 4588), "IP UDP RTP VIDEOAPP");
  rtsp->rule_store()->RemoveRule("Server", "CamServer*", InspectorCallback(app.get()));
}

TEST_F(RtspTest, EventsFromOtherThreadsAddRulesAndBadOnesNothing) {
  RtspMediaEvent e;
  e.address = IpAddr(0, 0x0A000007);
  e.first_port = 7000;
  e.last_port = 7001;
  e.transport = 17;
  e.protocols[0] = GetProtocolId("VIDEOAPP");
  // Cut, long, unspecified-address, wide-range, port-0 and odd-transport
  // payloads add nothing.
  rtsp->OnSyncEvent(&e, sizeof e - 1);
  rtsp->OnSyncEvent(nullptr, sizeof e);
  RtspMediaEvent any = e;
  any.address = IpAddr();
  rtsp->OnSyncEvent(&any, sizeof any);
  RtspMediaEvent wide = e;
  wide.last_port = 7002;
  rtsp->OnSyncEvent(&wide, sizeof wide);
  RtspMediaEvent zero = e;
  zero.first_port = 0;
  rtsp->OnSyncEvent(&zero, sizeof zero);
  RtspMediaEvent icmp = e;
  icmp.transport = 1;
  rtsp->OnSyncEvent(&icmp, sizeof icmp);
  EXPECT_EQ(Learnt(), 0u);
  // A sound one: two rules; the same again renews them.
  rtsp->OnSyncEvent(&e, sizeof e);
  rtsp->OnSyncEvent(&e, sizeof e);
  EXPECT_EQ(Learnt(), 2u);
  EXPECT_EQ(MediaFlow(kUdp, 7001, 0x0A000007), "IP UDP RTP VIDEOAPP");
  // An id that names no protocol ends the list.
  RtspMediaEvent odd = e;
  odd.first_port = odd.last_port = 7100;
  odd.protocols[0] = 0x7FFFFFF0;
  odd.protocols[1] = GetProtocolId("VIDEOAPP");
  rtsp->OnSyncEvent(&odd, sizeof odd);
  EXPECT_EQ(MediaFlow(kUdp, 7100, 0x0A000007), "IP UDP RTP");
}

TEST_F(RtspTest, UnreadableContentLengthEndsTheParse) {
  // "Content-Length-X" is another header: the reply has no body and the
  // next reply is parsed.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTcp, 554);
  w->Send(0, "DESCRIBE rtsp://192.0.2.1/a RTSP/1.0\r\nCSeq: 2\r\n\r\n");
  w->Send(1, "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length-X: 40\r\n\r\n");
  w->Send(0, SetupRequest());
  w->Send(1, Reply("RTP/AVP;unicast;client_port=4588-4589"));
  EXPECT_EQ(Learnt(), 2u);

  // A length that is no number: the message cannot be framed, the parse
  // of the connection ends and what follows is not read as a body.
  lyx::intrusive_ptr<Wire> bad = FlowTo(kTcp, 554, 40001);
  bad->Send(0, "DESCRIBE rtsp://192.0.2.1/b RTSP/1.0\r\nCSeq: 2\r\n\r\n");
  const uint32_t word = bad->Send(1, "RTSP/1.0 200 OK\r\nCSeq: 2\r\ncontent-length: many\r\n\r\n");
  EXPECT_EQ(word, kDone);
  bad->Send(0, SetupRequest());
  bad->Send(1, Reply("RTP/AVP;unicast;client_port=5588-5589"));
  EXPECT_EQ(Learnt(), 2u);
  EXPECT_EQ(ProtocolNames(bad->app_stack), "IP TCP RTSP");

  // A body of a length that reads is skipped, whatever the letter case.
  lyx::intrusive_ptr<Wire> sdp = FlowTo(kTcp, 554, 40002);
  sdp->Send(0, "DESCRIBE rtsp://192.0.2.1/c RTSP/1.0\r\nCSeq: 2\r\n\r\n");
  sdp->Send(1, "RTSP/1.0 200 OK\r\nCSeq: 2\r\nCONTENT-LENGTH: 11\r\n\r\nv=0\r\ns=x\r\n\r\n");
  sdp->Send(0, SetupRequest());
  sdp->Send(1, Reply("RTP/AVP;unicast;client_port=6588"));
  EXPECT_EQ(Learnt(), 3u);
}

TEST_F(RtspTest, MaxPersistEndsHeaderRulesAfterItsTransactions) {
  lyx::intrusive_ptr<AppPusher> claimed(new (kLocalPool) AppPusher(GetProtocolId("CLAIMED")));
  Inspector* handle = nullptr;
  ASSERT_EQ(rtsp->AddCustomRule("Server=Late*", GetProtocolId("CLAIMED"), handle), 0);
  for (const char* setting : {"1", "0"}) {
    SCOPED_TRACE(setting);
    ASSERT_TRUE(Configuration::Update(RtspInspector::kMaxPersistKey, setting));
    lyx::intrusive_ptr<Wire> w = FlowTo(kTcp, 554);
    w->Send(0, "OPTIONS rtsp://192.0.2.1/ RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    w->Send(1, "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
    w->Send(0, "DESCRIBE rtsp://192.0.2.1/ RTSP/1.0\r\nCSeq: 2\r\n\r\n");
    w->Send(1, "RTSP/1.0 200 OK\r\nCSeq: 2\r\nServer: Late 1.0\r\n\r\n");
    EXPECT_EQ(ProtocolNames(w->app_stack), setting[0] == '1' ? "IP TCP RTSP" : "IP TCP RTSP CLAIMED");
  }
  EXPECT_EQ(rtsp->maxpersist(), 0u);
  EXPECT_FALSE(Configuration::Update(RtspInspector::kMaxPersistKey, "-1"));
  EXPECT_FALSE(Configuration::Update(RtspInspector::kMaxPersistKey, "many"));
  EXPECT_TRUE(Configuration::Update(RtspInspector::kMaxPersistKey, "3x"));
  EXPECT_EQ(rtsp->maxpersist(), 3u);
  EXPECT_EQ(rtsp->RemoveCustomRule("Server=Late*", 0, handle), 0);
  EXPECT_EQ(rtsp->RemoveCustomRule("Server=Other*", 0, claimed.get()), 2);
  EXPECT_EQ(rtsp->AddCustomRule("no equals sign", 0, handle), 22);
}

TEST_F(RtspTest, PublishesItsStoresAndWithdrawsThem) {
  EXPECT_EQ(InterfaceBroker::Get<KeyValueRuleStore>(kModuleRtsp, kIfaceKeyValueRules), rtsp->rule_store());
  EXPECT_EQ(InterfaceBroker::Get<ICustomClassify>(kModuleRtsp, kIfaceCustomClassify),
            static_cast<ICustomClassify*>(rtsp));
  // Registering the names again (as another media plug-in does) keeps
  // their ids.
  EXPECT_TRUE(RegisterProtocol("RTP"));
  EXPECT_TRUE(RegisterProtocol("RTSP"));
  EXPECT_EQ(GetProtocolId("RTP"), rtp_id);
  EXPECT_EQ(GetProtocolId("RTSP"), rtsp_id);
  ExpectTeardownAfterTheStoreEnded<RtspInspector>(rig->ports.get(), 2);
  rtsp = rig->own();
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data test of the any-port row: wherever it refuses a
// connection's first data, the first call refuses it too and changes
// nothing; the port table's ports keep entries without it.
TEST(RtspInspectorFirstData, TheAnyPortRowRefusesOnlyWhatTheFirstCallRefuses) {
  ExpectAnyPortRowTestedBesideThePortTable<RtspInspector>(
      {"OPTIONS rtsp://example.com/a RTSP/1.0\r\nCSeq: 1\r\n\r\n", "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"}, {554});
}

}  // namespace
}  // namespace zorv::testing
