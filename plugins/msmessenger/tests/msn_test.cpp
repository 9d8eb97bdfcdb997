// The msmessenger plug-in on the test thread, bound against an IP and port
// store of the test's own: the command-line tests, the four port rules,
// the command stream walked by payload lengths, and the candidates learnt
// from invitations.
#include <string>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "msn_inspector.h"
#include "msn_wire.h"
#include "zorv/conn.h"
#include "framework/sync_serializers.h"

namespace zorv::testing {
namespace {

using msnwire::Base64;
using msnwire::Candidate;
using msnwire::Command;
using msnwire::Invite;
using msnwire::Payload;

class MsnTest : public ::testing::Test {
 protected:
  MSMessengerInspector* msn() const { return rig_.own(); }
  bool HasMsnp(const Conn& c) const { return c.app_stack.Contains(msn()->ProtocolId()); }

  // The learnt rule for address:port (taken out of the store).
  bool TakeLearnt(uint8_t proto, uint32_t address, uint16_t port) {
    IpAddr a(0, address), b(0, address);
    InspectorCallback cb = InspectorCallback::Bind<&MSMessengerInspector::AppendProtocolId>(msn());
    return rig_.ports->RemoveRule(proto, cb, port, port, a, b);
  }
  uint64_t Learnt() {
    DeliverPendingEvents();
    return rig_.ports->RuleCount() - 4;
  }
  // A notification connection whose first command is VER.
  lyx::intrusive_ptr<Wire> Session() {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 1863);
    w->Send(0, "VER 1 MSNP15 CVR0\r\n");
    EXPECT_TRUE(HasMsnp(*w));
    return w;
  }

  // Events are delivered on this thread from before the instance exists
  // until after it is gone.
  EventDelivery delivery_;
  PortRuleRig<MSMessengerInspector> rig_{&MSMessengerInspector::InitPlugin};
};

TEST_F(MsnTest, CommandLikeLines) {
  struct Case {
    const char* text;
    bool like;
    bool line;  // ParseCommandLine yields a command
  };
  const Case cases[] = {
      {"VER 1 MSNP15\r\n", true, true}, {"PNG\r\n", true, true},   {"911 3\r\n", true, true},
      {"199 3\r\n", false, true},       {"VER  1\r\n", false, true}, {"vER 1\r\n", false, true},
      {"VER 1 MSNP15", true, false},    {"VER\r", false, false},      {"VERX 1\r\n", false, false},
      {"VE 1\r\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.text, std::string(c.text).size()));
    EXPECT_EQ(IsCommandLike(b, 0), c.like);
    MsnCommandLine line;
    EXPECT_EQ(ParseCommandLine(b, 0, &line), c.line);
  }
}

TEST_F(MsnTest, TheFirstCommandOnTheServerPortDecides) {
  EXPECT_EQ(rig_.ports->RuleCount(), 4u);
  Session();
  for (const char* first : {"ABC 1 MSNP15\r\n", "VER 1 MSNP15", "500 1 0\r\n"}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 1863);
    w->Send(0, first);
    EXPECT_FALSE(HasMsnp(*w)) << first;
  }
}

TEST_F(MsnTest, DirectConnectionsByGreetingAndByDatagramSize) {
  lyx::intrusive_ptr<Wire> greeting = FlowTo(kTransportTcp, 3456);
  greeting->Send(0, std::string("\x04\0\0\0foo\0rest", 12));
  EXPECT_TRUE(HasMsnp(*greeting));
  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportTcp, 3457);
  other->Send(0, std::string("\x04\0\0\0bar\0", 8));
  EXPECT_FALSE(HasMsnp(*other));
  for (size_t size : {20u, 21u}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 7001);
    w->Send(0, std::string(size, 'x'));
    EXPECT_EQ(HasMsnp(*w), size == 20) << size;
  }
}

TEST_F(MsnTest, PayloadsAreSkippedWhereverTheirSegmentsEnd) {
  const std::string invite = Payload(Invite(Candidate("UDP", "192.168.1.5", "50000")));
  const std::string message = std::string(120, 'm');
  lyx::intrusive_ptr<Wire> w = Session();
  // MSG with its payload cut; a line that ends where its segment ends; an
  // error reply with a payload; one without.
  w->Send(1, "MSG Hotmail Hotmail 120\r\n" + message.substr(0, 7));
  w->Send(1, message.substr(7) + "NOT 5\r\n");
  w->Send(1, "hello911 3 4\r\nbody");
  w->Send(1, "911 3\r\n");
  const std::string uun = Command("UUN 7 bob@example.com 12", invite);
  w->Send(1, uun.substr(0, 40));
  w->Send(1, uun.substr(40, 30));
  EXPECT_EQ(Learnt(), 0u);
  w->Send(1, uun.substr(70));
  EXPECT_EQ(Learnt(), 1u);
  EXPECT_TRUE(TakeLearnt(kTransportUdp, 0xC0A80105, 50000));
  // The stream is still in step: another invitation is read.
  w->Send(1, Command("UBN bob@example.com 12", Payload(Invite(Candidate("TCP-ACT", "192.168.1.5", "50001")))));
  EXPECT_EQ(Learnt(), 1u);
  EXPECT_TRUE(TakeLearnt(6, 0xC0A80105, 50001));
}

// A last argument that does not read as a number ends the command at its
// line; one that reads is skipped over, however long, and the stream goes
// on after it.
TEST_F(MsnTest, LengthsThatDoNotReadEndTheCommandAtItsLine) {
  const std::string invite = Payload(Invite(Candidate("UDP", "192.168.1.5", "50000")));
  const std::string uun = Command("UUN 7 bob@example.com 12", invite);
  struct Case {
    const char* line;
    uint64_t learnt;  // the invitation after it is read
  };
  const Case cases[] = {
      {"MSG a b 99999999999999999999999\r\n", 1},
      {"XYZ 1 18446744073709551616\r\n", 1},
      {"MSG a b 1048577\r\n", 0},  // a payload that holds the invitation
      {"XYZ 1 18446744073709551615\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    lyx::intrusive_ptr<Wire> w = Session();
    EXPECT_EQ(w->Send(1, std::string(c.line) + uun), kKeepFollow);
    EXPECT_EQ(Learnt(), c.learnt);
    if (c.learnt) EXPECT_TRUE(TakeLearnt(kTransportUdp, 0xC0A80105, 50000));
  }
}

// Payloads are passed over as they arrive, never kept: an invitation longer
// than the bound as much as any other.
TEST_F(MsnTest, LongPayloadsArePassedOverUnkept) {
  const std::string invite = Payload(Invite(Candidate("UDP", "192.168.1.5", "50000")));
  for (const char* line : {"MSG a b 2097152\r\n", "UUN 7 bob@example.com 1048577\r\n"}) {
    SCOPED_TRACE(line);
    lyx::intrusive_ptr<Wire> w = Session();
    std::string payload = "<sip><msg>";
    payload.resize(std::stoull(std::string(line).substr(std::string(line).rfind(' ') + 1)), 'x');
    w->Send(1, line + payload.substr(0, 65536));
    for (uint64_t at = 65536; at < payload.size(); at += 65536) w->Send(1, payload.substr(at, 65536));
    EXPECT_LT(w->DirectionBuffer().End() - w->DirectionBuffer().Begin(), 65537u);
    w->Send(1, Command("UUN 7 bob@example.com 12", invite));
    EXPECT_EQ(Learnt(), 1u);
    EXPECT_TRUE(TakeLearnt(kTransportUdp, 0xC0A80105, 50000));
  }
}

TEST_F(MsnTest, TextThatStopsLookingLikeCommandsEndsTheParsing) {
  lyx::intrusive_ptr<Wire> w = Session();
  EXPECT_EQ(w->Send(1, "hello world\r\n"), kDone);
  lyx::intrusive_ptr<Wire> endless = Session();
  EXPECT_NE(endless->Send(1, "MSG " + std::string(100, 'a')), kDone);
  EXPECT_EQ(endless->Send(1, std::string(MSMessengerInspector::kMaxLine, 'a')), kDone);
}

TEST_F(MsnTest, CandidatesOfTheInvitation) {
  struct Case {
    std::string sdp;
    std::string type_header;
    uint8_t proto;  // 0: nothing learnt
    uint32_t address;
    uint16_t port;
  };
  const std::string ok = "v=0\r\n";
  const Case cases[] = {
      {ok + Candidate("UDP", "192.168.1.5", "50000"), "c: application/sdp\r\n", 17, 0xC0A80105, 50000},
      {ok + Candidate("TCP-ACT", "192.168.1.5", "50000"), "c: application/sdp\r\n", 6, 0xC0A80105, 50000},
      {ok + Candidate("TCP-PASS", "10.0.0.9", "1"), "c: application/sdp\r\n", 6, 0x0A000009, 1},
      {ok + Candidate("TCP", "192.168.1.5", "50000"), "c: application/sdp\r\n", 0, 0, 0},
      {ok + Candidate("UDP", "192.168.1.5", "70000"), "c: application/sdp\r\n", 0, 0, 0},
      {ok + Candidate("UDP", "192.168.1.5", "0"), "c: application/sdp\r\n", 0, 0, 0},
      {ok + Candidate("UDP", "0.0.0.0", "50000"), "c: application/sdp\r\n", 0, 0, 0},
      {ok + Candidate("UDP", "2001:db8:1:2::15", "50000"), "c: application/sdp\r\n", 0, 0, 0},
      {ok + Candidate("UDP", "192.168.1.256", "50000"), "c: application/sdp\r\n", 0, 0, 0},
      {ok + Candidate("UDP", "192.168.1.5", "50000"), "c: text/plain\r\n", 0, 0, 0},
      {ok + Candidate("UDP", "192.168.1.5", "50000"), "Content-Type: application/sdp\r\n", 0, 0, 0},
      {ok + "a=candidate:1 1 UDP 2130706431 192.168.1.5 50000", "c: application/sdp\r\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sdp + c.type_header);
    const std::string invite = Invite(c.sdp, c.type_header);
    msn()->HandleInvite(invite.data(), invite.size());
    EXPECT_EQ(Learnt(), c.proto ? 1u : 0u);
    if (c.proto) EXPECT_TRUE(TakeLearnt(c.proto, c.address, c.port));
  }
}

TEST_F(MsnTest, PayloadsThatAreNoInvitationTeachNothing) {
  const std::string invite = Invite(Candidate("UDP", "192.168.1.5", "50000"));
  for (const std::string& payload :
       {"<xml><msg>" + Base64(invite) + "</msg></sip>", "<sip><msg>" + Base64(invite), std::string("<sip><msg>!!!!</msg></sip>"),
        std::string("<sip><msg></msg></sip>"), "<sip><msg>" + Base64("BYE " + invite) + "</msg></sip>"}) {
    SCOPED_TRACE(payload);
    lyx::intrusive_ptr<Wire> w = Session();
    w->Send(1, Command("UUN 7 bob@example.com 12", payload));
    EXPECT_EQ(Learnt(), 0u);
  }
}

TEST_F(MsnTest, ReplicatedCandidatesAreChecked) {
  Endpoint e;
  e.address = IpAddr(0, 0xC0A80105);
  e.port = 50000;
  e.transport = kTransportUdp;
  msn()->OnSyncEvent(&e, sizeof e - 1);
  Endpoint other = e;
  other.transport = 1;
  msn()->OnSyncEvent(&other, sizeof other);
  EXPECT_EQ(rig_.ports->RuleCount(), 4u);
  msn()->OnSyncEvent(&e, sizeof e);
  EXPECT_TRUE(TakeLearnt(kTransportUdp, 0xC0A80105, 50000));
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.  A refusal gives way to MSNP when it is current, which the port
// table makes it on no port: no name is current at the first call.
TEST(MSMessengerInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  const std::vector<const char*> none;
  ExpectTestedRowsRefuseLikeTheFirstCall<MSMessengerInspector>({std::string("\x04\x00\x00\x00\x66\x6f\x6f\x00", 8)},
                                                               &none);
}

}  // namespace
}  // namespace zorv::testing
