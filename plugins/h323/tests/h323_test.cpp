// Recognition on the port rules: TPKT on TCP 1720, RAS on UDP 1719, the
// H.225.0 and H.245 identifiers and NetMeeting.
#include <string>

#include "h323_fixture.h"

namespace zorv::testing {
namespace {

using namespace h323wire;

struct Case {
  const char* what;
  uint8_t proto;
  std::string bytes;
  uint32_t result;  // without following
  const char* stack;
};

TEST_F(H323Test, TheFirstDataNamesTheSignalling) {
  const std::string h225_at_7 = Tpkt(std::string("\x08\x02\x00", 3) + kH225Id.substr(0, 6) + "xxxxxx");
  const Case cases[] = {
      {"Q.931 Setup in TPKT", kTransportTcp, SetupMessage(), kDone, "IP TCP H323 H225"},
      {"first byte not 3", kTransportTcp, std::string("\x04\x00", 2) + SetupMessage().substr(2), kDone, "IP TCP"},
      {"TPKT reserved byte not 0", kTransportTcp, std::string("\x03\x01", 2) + SetupMessage().substr(2), kDone,
       "IP TCP"},
      {"five TPKT bytes", kTransportTcp, std::string("\x03\x00\x00\x05\x00", 5), kDone, "IP TCP H323"},
      {"four bytes wait", kTransportTcp, std::string("\x03\x00\x00\x30", 4), kMoreData, "IP TCP"},
      {"H.225.0 before byte 8", kTransportTcp, h225_at_7, kDone, "IP TCP H323"},
      {"both identifiers: H.225.0 only", kTransportTcp, SetupMessage(kH245Id), kDone, "IP TCP H323 H225"},
      {"H.245 in 11 bytes", kTransportTcp, Tpkt(kH245Id), kDone, "IP TCP H323 H245"},
      {"H.245 in 10 bytes", kTransportTcp, Tpkt(kH245Id.substr(0, 6)), kDone, "IP TCP H323"},
      {"H.245 at byte 3", kTransportTcp, std::string("\x03\x00\x00", 3) + kH245Id + "x", kDone, "IP TCP H323"},
      {"NetMeeting in a Setup", kTransportTcp, SetupMessage("NetMeeting 3"), kDone, "IP TCP H323 H225 NETMEETG"},
      // A RAS message's identifier stands at byte 4, before the place
      // H.225.0 is looked for.
      {"RAS request", kTransportUdp, GatekeeperRequest(), kDone, "IP UDP H323"},
      {"RAS with NetMeeting", kTransportUdp, GatekeeperRequest("NetMeeting"), kDone, "IP UDP H323 NETMEETG"},
      {"any five bytes on 1719", kTransportUdp, "abcde", kDone, "IP UDP H323"},
      {"four bytes on 1719", kTransportUdp, "abcd", kMoreData, "IP UDP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lyx::intrusive_ptr<Wire> w = Flow(c.proto, c.proto == kTransportTcp ? 1720 : 1719, false);
    EXPECT_EQ(w->Send(0, c.bytes), c.result);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.stack);
  }
}

TEST_F(H323Test, AHeaderSentApartIsReadWithItsMessage) {
  // A responder that sends the TPKT header in a segment of its own.
  lyx::intrusive_ptr<Wire> w = Flow(kTransportTcp, 1720, false);
  const std::string setup = SetupMessage();
  EXPECT_EQ(w->Send(1, setup.substr(0, 4)), kMoreData);
  EXPECT_EQ(w->Send(1, setup.substr(4)), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP H323 H225");
}

TEST_F(H323Test, FollowingKeepsTheConnection) {
  lyx::intrusive_ptr<Wire> w = Flow(kTransportTcp, 1720);
  EXPECT_EQ(w->Send(0, SetupMessage()), kKeepFollow);
  EXPECT_EQ(w->Send(1, Connect(V4(192, 0, 2, 1), 1234)), kKeepFollow);
  EXPECT_EQ(w->Send(0, Tpkt("x")), kKeepFollow);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP H323 H225");
}

TEST_F(H323Test, ARefusalGivesTheCurrentIdentifierBack) {
  lyx::intrusive_ptr<Wire> w = Flow(kTransportTcp, 1720);
  w->app_stack.SetCurrent(h323()->h323_id());
  w->Send(0, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(w->app_stack.Current(), GetProtocolId("TCP"));
}

TEST_F(H323Test, OtherPortsAreNotLookedAt) {
  lyx::intrusive_ptr<Wire> w = Flow(kTransportTcp, 1721);
  w->Send(0, SetupMessage());
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
}

TEST_F(H323Test, TheRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
  PluginEntries<H323Inspector>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
}

TEST_F(H323Test, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<H323Inspector>(rig.ports.get(), 2u);
}

TEST_F(H323Test, AFollowedConnectionOutlivesTheInstance) {
  // The connection's follower keeps what it needs of the thread instance.
  lyx::intrusive_ptr<Wire> w = Flow(kTransportTcp, 1720);
  w->Send(0, SetupMessage());
  PluginEntries<H323Inspector>::DestroyInstance();
  EXPECT_EQ(w->Send(1, Connect(V4(192, 0, 2, 1), 1234)), kKeepFollow);
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);  // nobody handles kChannelEvent any more
}

TEST_F(H323Test, AThreadWhoseHandlerCannotBeRegisteredGetsNoInstance) {
  PluginEntries<H323Inspector>::DestroyInstance();
  StopEventDelivery();  // a fresh, empty handler table that must grow
  StartEventDelivery();
  lyx::intrusive_ptr<H323Inspector> instance(new (kLocalPool) H323Inspector());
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
  EXPECT_NE(log.find("W zorv::H323Inspector::InitThread: Unable to register sync event"), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to register"), log.rfind("Unable to register")) << "warned more than once: " << log;
}

}  // namespace
}  // namespace zorv::testing
