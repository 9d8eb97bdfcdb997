// The edonkey plug-in against its own port rules: the marker and opcode
// tables, the length field of a hello, the size sequence, the patience of
// each transport and the tuples it refuses.
#include <gtest/gtest.h>

#include <string>

#include "edonkey_inspector.h"
#include "testkit/byte_text.h"
#include "testkit/keeping_neighbour.h"
#include "testkit/recogniser_test_support.h"

namespace zorv::testing {
namespace {

constexpr uint16_t kOtherPort = 30000;

// A TCP message: marker, the length of what follows the length field,
// opcode, then `body` bytes.
std::string Message(uint8_t marker, uint8_t opcode, size_t body, uint64_t length) {
  return ByteText({marker}) + LittleEndian(length, 4) + ByteText({opcode}) + std::string(body, '\x22');
}
std::string Hello(uint8_t marker = kMarkerEdonkey, size_t body = 31) {
  return Message(marker, 0x01, body, body + 1);
}

std::string Datagram(uint8_t marker, uint8_t opcode, size_t size) {
  return PaddedTo(ByteText({marker, opcode}), size);
}

class EdonkeyTest : public ::testing::Test {
 protected:
  PortRuleRig<EdonkeyInspector> rig{&EdonkeyInspector::InitPlugin};
};

TEST(EdonkeyTables, UdpOpcodes) {
  struct Case {
    uint8_t marker, opcode;
    UdpOpcodeVerdict verdict;
  };
  const Case cases[] = {
      {0xE3, 0x9A, UdpOpcodeVerdict::kKnown},         {0xE3, 0x90, UdpOpcodeVerdict::kKnown},
      {0xE3, 0xA3, UdpOpcodeVerdict::kKnown},         {0xE3, 0x01, UdpOpcodeVerdict::kUnknownOpcode},
      {0xE3, 0x93, UdpOpcodeVerdict::kUnknownOpcode}, {0xC5, 0x90, UdpOpcodeVerdict::kKnown},
      {0xC5, 0x93, UdpOpcodeVerdict::kKnown},         {0xC5, 0x94, UdpOpcodeVerdict::kUnknownOpcode},
      {0xC5, 0x9A, UdpOpcodeVerdict::kUnknownOpcode}, {0xE4, 0x01, UdpOpcodeVerdict::kKnown},
      {0xE5, 0x22, UdpOpcodeVerdict::kKnown},         {0xE4, 0x03, UdpOpcodeVerdict::kUnknownOpcode},
      {0xE5, 0x23, UdpOpcodeVerdict::kUnknownOpcode}, {0xD4, 0x01, UdpOpcodeVerdict::kUnknownMarker},
      {0x00, 0x9A, UdpOpcodeVerdict::kUnknownMarker},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyUdpOpcode(c.marker, c.opcode), c.verdict) << int(c.marker) << " " << int(c.opcode);
}

TEST_F(EdonkeyTest, FirstDatagramOnAnUnrelatedPort) {
  ExpectFirstPieces(kTransportUdp, kOtherPort,
                    {
                        {"server status request", Datagram(0xE3, 0x96, 6), kDone, "IP UDP EDONKEY"},
                        {"search", Datagram(0xE3, 0x9A, 40), kDone, "IP UDP EDONKEY"},
                        {"eDonkey marker, foreign opcode", Datagram(0xE3, 0x01, 40), kNoMatch, "IP UDP"},
                        {"eMule reask", Datagram(0xC5, 0x90, 30), kDone, "IP UDP EDONKEY"},
                        {"eMule marker, foreign opcode", Datagram(0xC5, 0x94, 30), kNoMatch, "IP UDP"},
                        {"Kademlia hello", Datagram(0xE4, 0x11, 35), kDone, "IP UDP EDONKEY"},
                        {"packed Kademlia", Datagram(0xE5, 0x22, 60), kDone, "IP UDP EDONKEY"},
                        {"Kademlia marker, foreign opcode", Datagram(0xE4, 0x03, 35), kNoMatch, "IP UDP"},
                        {"two bytes", Datagram(0xE3, 0x9A, 2), kDone, "IP UDP EDONKEY"},
                        {"199 bytes", Datagram(0xE3, 0x98, 199), kDone, "IP UDP EDONKEY"},
                        {"200 bytes: waits", Datagram(0xE3, 0x98, 200), kMoreData, "IP UDP"},
                        {"250 bytes: waits", Datagram(0xE3, 0x98, 250), kMoreData, "IP UDP"},
                        {"one byte: waits", ByteText({0xE3}), kMoreData, "IP UDP"},
                        {"packed marker has no UDP table", Datagram(0xD4, 0x01, 30), kMoreData, "IP UDP"},
                        {"other first byte", Datagram(0x47, 0x9A, 30), kMoreData, "IP UDP"},
                    });
}

TEST_F(EdonkeyTest, AWellKnownPortNeedsOnlyTheMarker) {
  for (uint16_t port : {EdonkeyInspector::kClientPort, EdonkeyInspector::kServerUdpPort,
                        EdonkeyInspector::kExtendedPort}) {
    ExpectFirstPieces(kTransportUdp, port,
                      {
                          {"Kademlia, any opcode", Datagram(0xE4, 0x77, 30), kDone, "IP UDP EDONKEY"},
                          {"eDonkey, any opcode", Datagram(0xE3, 0x01, 300), kDone, "IP UDP EDONKEY"},
                          {"packed Kademlia", Datagram(0xE5, 0x00, 1), kDone, "IP UDP EDONKEY"},
                          // eMule's marker still needs its opcode there.
                          {"eMule, foreign opcode", Datagram(0xC5, 0x01, 30), kNoMatch, "IP UDP"},
                      });
  }
  // The well-known port as the client's.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, kOtherPort, EdonkeyInspector::kExtendedPort);
  EXPECT_EQ(w->Send(0, Datagram(0xE4, 0x77, 30)), kDone);
}

TEST_F(EdonkeyTest, UdpGivesUpAfterEightPackets) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, kOtherPort);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(w->Send(i % 2, Datagram(0x47, 0x9A, 30)), kMoreData) << i;
  EXPECT_EQ(w->Send(0, Datagram(0x47, 0x9A, 30)), StateAfter(kNoMatch));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP");
}

TEST_F(EdonkeyTest, LaterDatagramsAreStillLookedAt) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, kOtherPort);
  EXPECT_EQ(w->Send(0, std::string(300, 'x')), kMoreData);
  EXPECT_EQ(w->Send(1, Datagram(0xE4, 0x19, 40)), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP EDONKEY");
}

TEST_F(EdonkeyTest, NetbiosAndMulticastAreRefused) {
  struct Case {
    const char* what;
    uint16_t sport, dport;
    uint32_t dst;
    bool named;
  };
  const Case cases[] = {
      {"both ends 137", 137, 137, 0xC0000201, false},
      {"both ends 138", 138, 138, 0xC0000201, false},
      {"137 to 138", 137, 138, 0xC0000201, true},
      {"one end 137", 137, kOtherPort, 0xC0000201, true},
      {"to a group", kOtherPort, kOtherPort, 0xEFFFFFFA, false},
      {"to 224.0.0.1", kOtherPort, kOtherPort, 0xE0000001, false},
      {"just below the groups", kOtherPort, kOtherPort, 0xDFFFFFFF, true},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, c.dport, c.sport);
    w->tuple.dst = IpAddr(0, c.dst);
    w->Send(0, Datagram(0xE3, 0x9A, 30));
    EXPECT_EQ(ProtocolNames(w->app_stack), c.named ? "IP UDP EDONKEY" : "IP UDP") << c.what;
  }
  // IPv6 groups by the first byte ff; an IPv6 address whose low bits look
  // like an IPv4 group is none.
  struct V6Case {
    IpAddr dst;
    bool named;
  };
  for (const V6Case& c : {V6Case{IpAddr(0xFF02000000000000ull, 1), false},
                          V6Case{IpAddr(0x20010DB800000000ull, 0xE0000001), true},
                          V6Case{IpAddr(0, 0xE0000001), true}}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, kOtherPort);
    w->tuple.v6 = true;
    w->tuple.src = IpAddr(0x20010DB800000000ull, 2);
    w->tuple.dst = c.dst;
    w->Send(0, Datagram(0xE3, 0x9A, 30));
    EXPECT_EQ(ProtocolNames(w->app_stack), c.named ? "IP UDP EDONKEY" : "IP UDP") << c.dst.hi << " " << c.dst.lo;
  }
  lyx::intrusive_ptr<Wire> tcp = FlowTo(kTransportTcp, EdonkeyInspector::kClientPort);
  tcp->tuple.dst = IpAddr(0, 0xEFFFFFFA);
  EXPECT_EQ(tcp->Send(0, Hello()), StateAfter(kNoMatch));
  EXPECT_EQ(ProtocolNames(tcp->app_stack), "IP TCP");
}

TEST_F(EdonkeyTest, WellKnownTcpPortsNeedAMarker) {
  for (uint16_t port : {EdonkeyInspector::kClientPort, EdonkeyInspector::kServerUdpPort,
                        EdonkeyInspector::kExtendedPort}) {
    ExpectFirstPieces(kTransportTcp, port,
                      {
                          {"eDonkey", ByteText({0xE3, 0x00}), kDone, "IP TCP EDONKEY"},
                          {"eMule", ByteText({0xC5}), kDone, "IP TCP EDONKEY"},
                          {"Kademlia", ByteText({0xE4, 0x01}), kDone, "IP TCP EDONKEY"},
                          {"packed Kademlia", ByteText({0xE5, 0x01}), kDone, "IP TCP EDONKEY"},
                          // The every-port rule keeps watching what the port rule let go.
                          {"packed eMule alone", ByteText({0xD4, 0x01}), kMoreData, "IP TCP"},
                          {"text", "GET / HTTP/1.1\r\n\r\n", kMoreData, "IP TCP"},
                      });
  }
}

TEST_F(EdonkeyTest, HelloOnAnyTcpPort) {
  ExpectFirstPieces(kTransportTcp, kOtherPort,
                    {
                        {"eDonkey hello, 37 bytes", Hello(), kDone, "IP TCP EDONKEY"},
                        {"eMule hello", Hello(kMarkerEmule), kDone, "IP TCP EDONKEY"},
                        {"packed hello", Hello(kMarkerPacked), kDone, "IP TCP EDONKEY"},
                        {"hello of opcode and no body", Message(0xE3, 0x01, 0, 1), kDone, "IP TCP EDONKEY"},
                        {"Kademlia marker on TCP", Hello(kMarkerKademlia), kMoreData, "IP TCP"},
                        {"opcode 2", Message(0xE3, 0x02, 31, 32), kMoreData, "IP TCP"},
                        {"length one short", Message(0xE3, 0x01, 31, 31), kMoreData, "IP TCP"},
                        {"length one long", Message(0xE3, 0x01, 31, 33), kMoreData, "IP TCP"},
                        {"length near 2^32", Message(0xE3, 0x01, 31, 0xFFFFFFFF), kMoreData, "IP TCP"},
                        {"header alone", Message(0xE3, 0x01, 0, 1).substr(0, 5), kMoreData, "IP TCP"},
                    });
}

TEST_F(EdonkeyTest, AHelloFromTheAcceptingSideIsNotEnough) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kOtherPort);
  EXPECT_EQ(w->Send(1, Hello()), kMoreData);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
  EXPECT_EQ(w->Send(0, Hello()), kDone);
}

TEST_F(EdonkeyTest, SizeSequence) {
  struct Case {
    const char* what;
    std::vector<size_t> sizes;
    bool named;  // at the last packet
  };
  const Case cases[] = {
      {"11 22 55", {11, 22, 55}, true},
      {"11 82 83", {11, 82, 83}, true},
      {"11 55 55", {11, 55, 55}, true},
      {"11 22 11 55", {11, 22, 11, 55}, false},
      {"11 22 11 55 82", {11, 22, 11, 55, 82}, true},
      {"11 22 30 55", {11, 22, 30, 55}, true},  // other sizes leave the state alone
      {"12 22 55", {12, 22, 55}, false},
      {"22 55 82", {22, 55, 82}, false},
      {"11 23 55", {11, 23, 55}, false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kOtherPort);
    uint32_t last = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) last = w->Send(i % 2, std::string(c.sizes[i], 'a'));
    EXPECT_EQ(last, c.named ? kDone : kMoreData) << c.what;
  }
}

TEST_F(EdonkeyTest, PacketsAreMeasuredAloneWhateverANeighbourKeeps) {
  KeepingNeighbourRule keeper(rig.ports.get(), kTransportTcp);
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kOtherPort);
  w->Send(0, std::string(11, 'a'));
  w->Send(1, std::string(22, 'b'));
  w->Send(0, std::string(55, 'c'));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP EDONKEY");
  lyx::intrusive_ptr<Wire> hello = FlowTo(kTransportTcp, kOtherPort, 40001);
  hello->Send(1, "banner");
  hello->Send(0, Hello());
  EXPECT_EQ(ProtocolNames(hello->app_stack), "IP TCP EDONKEY");
}

TEST_F(EdonkeyTest, TcpGivesUpAfterTenPackets) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kOtherPort);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(w->Send(i % 2, "plain text"), kMoreData) << i;
  EXPECT_EQ(w->Send(0, "plain text"), StateAfter(kNoMatch));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
  EXPECT_EQ(rig.own()->ConnectionCount(), 0u);
}

TEST_F(EdonkeyTest, AnObfuscatedFirstPacketIsWatched) {
  // 98 + the byte at 97 is the packet's length: the first packet of the
  // opening side keeps the connection under watch past the patience limit.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kOtherPort);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(w->Send(1, "banner"), kMoreData) << i;
  std::string padded(98 + 5, '\x33');
  padded[97] = 5;
  EXPECT_EQ(w->Send(0, padded), kMoreData);
  EXPECT_EQ(w->Send(0, padded), StateAfter(kNoMatch));  // no longer the first packet
  EXPECT_EQ(rig.own()->ConnectionCount(), 0u);
  lyx::intrusive_ptr<Wire> off = FlowTo(kTransportTcp, kOtherPort, 40001);
  for (int i = 1; i <= 10; ++i) off->Send(1, "banner");
  padded[97] = 6;
  EXPECT_EQ(off->Send(0, padded), StateAfter(kNoMatch));
  EXPECT_EQ(rig.own()->ConnectionCount(), 0u);
}

TEST_F(EdonkeyTest, MutatedSessionsStayInsideTheirBytes) {
  const std::vector<Session> sessions = {
      {{0, Hello()}},
      {{1, "banner"}, {0, PaddedTo(std::string(97, '\x33') + ByteText({5}), 103)}},
      {{0, std::string(11, 'a')}, {1, std::string(22, 'b')}, {0, std::string(55, 'c')}},
      {{0, Datagram(0xE4, 0x11, 35)}, {1, Datagram(0xC5, 0x90, 30)}},
  };
  for (uint8_t proto : {kTransportTcp, kTransportUdp}) EXPECT_GT(FeedMutatedSessions(proto, kOtherPort, sessions), 0u);
  // Every cut of a hello short of its whole length leaves it unnamed.
  const std::string hello = Hello();
  for (size_t n = 1; n < hello.size(); ++n) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kOtherPort, static_cast<uint16_t>(50000 + n));
    w->Send(0, hello.substr(0, n));
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP") << n;
  }
}

TEST_F(EdonkeyTest, ARefusalLeavesTheCurrentNameAlone) {
  EXPECT_TRUE(CurrentSurvivesRefusal(kTransportUdp, kOtherPort, Datagram(0xE3, 0x01, 30), rig.own()->protocol_id()));
}

TEST_F(EdonkeyTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 5u); }

}  // namespace
}  // namespace zorv::testing
