// The session opening on TCP and UDP, the hand-off to the hosted store,
// and the follower of the control channel with the tls plug-in loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openvpn_dpi.h"
#include "openvpn_inspector.h"
#include "pktbuild/openvpn_wire.h"
#include "pktbuild/tls_wire.h"
#include "stack_names.h"
#include "testkit/mutation_support.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/first_data_sweeps.h"
#include "tls_inspector.h"
#include "zorv/app_pusher.h"
#include "zorv/protocol.h"

namespace zorv::openvpn {
namespace {

namespace w = test;
using testing::FlowTo;
using testing::ProtocolNames;
using testing::Wire;

constexpr uint64_t kClient = 0x1122334455667788ull;
constexpr uint64_t kServer = 0x99AABBCCDDEEFF00ull;

// A plug-in of the test's own: pushes its name when its rule is reached.
struct Namer : Inspector {
  explicit Namer(const char* name) : id(RegisterProtocol(name) ? GetProtocolId(name) : 0) { EXPECT_NE(id, 0); }
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    PushProtocolUnlessTop(conn, id);
    return kDone;
  }
  int32_t id;
  int calls = 0;
};

class OpenvpnTest : public ::testing::Test {
 protected:
  OpenvpnInspector* own() const { return rig.own(); }
  // Client opener, then the server's answer; the state word of the answer.
  static uint32_t OpenUdp(Wire& wire, bool long_form = false) {
    EXPECT_EQ(wire.Send(0, w::Opener(kClient, long_form)), kMoreData);
    return wire.Send(1, w::Answer(kServer, kClient, long_form));
  }
  static uint32_t OpenTcp(Wire& wire) {
    EXPECT_EQ(wire.Send(0, w::OverTcp(w::Opener(kClient))), kMoreData);
    return wire.Send(1, w::OverTcp(w::Answer(kServer, kClient)));
  }

  testing::PortRuleRig<OpenvpnInspector> rig{&OpenvpnInspector::InitPlugin};
};

TEST_F(OpenvpnTest, TheOpeningPairNamesTheConnectionOnEitherTransport) {
  struct Case {
    const char* what;
    uint8_t proto;
    uint16_t port;
    bool long_form;
  };
  const Case cases[] = {
      {"UDP 1194", kTransportUdp, 1194, false},
      {"UDP elsewhere", kTransportUdp, 40123, false},
      {"UDP, long form", kTransportUdp, 5000, true},
      {"TCP 1194", kTransportTcp, 1194, false},
      {"TCP elsewhere", kTransportTcp, 8443, false},
      {"TCP, long form", kTransportTcp, 443, true},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> wire = FlowTo(c.proto, c.port);
    const auto send = [&](uint8_t d, const std::string& p) {
      return wire->Send(d, c.proto == kTransportTcp ? w::OverTcp(p) : p);
    };
    EXPECT_EQ(send(0, w::Opener(kClient, c.long_form)), kMoreData) << c.what;
    EXPECT_EQ(send(1, w::Answer(kServer, kClient, c.long_form)), kKeep) << c.what;
    EXPECT_EQ(ProtocolNames(wire->app_stack), std::string("IP ") + (c.proto == kTransportTcp ? "TCP" : "UDP") + " OPENVPN")
        << c.what;
    EXPECT_EQ(wire->app_stack.Current(), own()->openvpn_id()) << c.what;
    // The follower waits on both directions.
    EXPECT_FALSE(wire->pending_callback(0).empty()) << c.what;
    EXPECT_FALSE(wire->pending_callback(1).empty()) << c.what;
  }
}

TEST_F(OpenvpnTest, FirstPacketsThatOpenNoSession) {
  const std::string opener = w::Opener(kClient);
  std::string message_id = opener;
  message_id.back() = 1;
  std::string soft_reset = opener;
  soft_reset[0] = static_cast<char>(w::kOpSoftReset << 3);
  const std::vector<testing::FirstPieceCase> udp = {
      {"opener", opener, kMoreData, "IP UDP"},
      {"message id 1", message_id, kNoMatch, "IP UDP"},
      {"soft reset", soft_reset, kNoMatch, "IP UDP"},
      {"control packet", w::Control(kClient, 0, 0, std::string(30, 'x')), kNoMatch, "IP UDP"},
      {"one byte more", opener + "x", kNoMatch, "IP UDP"},
      {"a size between the forms", w::Opener(kClient) + std::string(10, '\0'), kNoMatch, "IP UDP"},
  };
  testing::ExpectFirstPieces(kTransportUdp, 1194, udp);
  std::string bad_length = w::OverTcp(opener);
  bad_length[1] = 15;
  const std::vector<testing::FirstPieceCase> tcp = {
      {"opener", w::OverTcp(opener), kMoreData, "IP TCP"},
      {"length prefix not the size", bad_length, kNoMatch, "IP TCP"},
      {"opener without its length", opener, kNoMatch, "IP TCP"},
  };
  testing::ExpectFirstPieces(kTransportTcp, 1194, tcp);
}

TEST_F(OpenvpnTest, TheAnswerMustNameTheOpenersSession) {
  lyx::intrusive_ptr<Wire> wire = FlowTo(kTransportUdp, 1194);
  EXPECT_EQ(wire->Send(0, w::Opener(kClient)), kMoreData);
  EXPECT_EQ(wire->Send(1, w::Answer(kServer, kClient + 1)), kDone);  // refused: the chain is empty
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP");

  // A retransmitted opener is read alone, and the answer still decides.
  wire = FlowTo(kTransportUdp, 1194);
  EXPECT_EQ(wire->Send(0, w::Opener(kClient)), kMoreData);
  EXPECT_EQ(wire->Send(0, w::Opener(kClient)), kMoreData);
  EXPECT_EQ(wire->Send(1, w::Answer(kServer, kClient)), kKeep);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP OPENVPN");

  // Two openers of two sessions: the answer is read against the latest,
  // on both transports.
  struct Latest {
    uint8_t proto;
    uint64_t answered;
    const char* names;
  };
  for (const Latest& c : {Latest{kTransportUdp, kClient + 1, "IP UDP OPENVPN"}, Latest{kTransportUdp, kClient, "IP UDP"},
                          Latest{kTransportTcp, kClient + 1, "IP TCP OPENVPN"}, Latest{kTransportTcp, kClient, "IP TCP"}}) {
    const bool tcp = c.proto == kTransportTcp;
    auto framed = [tcp](const std::string& packet) { return tcp ? w::OverTcp(packet) : packet; };
    wire = FlowTo(c.proto, 1194);
    EXPECT_EQ(wire->Send(0, framed(w::Opener(kClient))), kMoreData);
    EXPECT_EQ(wire->Send(0, framed(w::Opener(kClient + 1))), kMoreData);
    wire->Send(1, framed(w::Answer(kServer, c.answered)));
    EXPECT_EQ(ProtocolNames(wire->app_stack), c.names) << c.answered - kClient << tcp;
  }

  // An answer seen before any opener waits for the other side.
  wire = FlowTo(kTransportUdp, 1194);
  EXPECT_EQ(wire->Send(1, w::Answer(kServer, kClient)), kMoreData);
}

TEST_F(OpenvpnTest, OneSidedOpenersAreGivenUpAfterEightPackets) {
  lyx::intrusive_ptr<Wire> wire = FlowTo(kTransportUdp, 1194);
  for (uint64_t i = 1; i < OpenvpnInspector::kMaxHandshakePackets; ++i)
    EXPECT_EQ(wire->Send(0, w::Opener(kClient)), kMoreData) << i;
  EXPECT_EQ(wire->Send(0, w::Opener(kClient)), kDone);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP");
}

TEST_F(OpenvpnTest, ARuleOfTheHostedStoreNamesTheServiceAndNothingFollows) {
  lyx::intrusive_ptr<Namer> service(new (kLocalPool) Namer("VPNSVC"));
  uint8_t udp = kTransportUdp;
  uint16_t port = 1194;
  IpAddr server(0, 0xC0000201);  // FlowTo's server
  IpAddr last = server;
  ASSERT_TRUE(own()->store()->AddRule(udp, InspectorCallback(service.get()), port, port, server, last,
                                      SyncEventId::None, 0, kExpiryFixed, kPriorityDefault));
  lyx::intrusive_ptr<Wire> wire = FlowTo(kTransportUdp, 1194);
  EXPECT_EQ(OpenUdp(*wire), kDone);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP OPENVPN VPNSVC");
  EXPECT_EQ(service->calls, 1);
  EXPECT_TRUE(wire->pending_callback(0).empty());
  EXPECT_TRUE(wire->pending_callback(1).empty());

  // Another server is only OPENVPN.
  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportUdp, 1194);
  other->tuple.dst = IpAddr(0, 0xC0000202);
  EXPECT_EQ(OpenUdp(*other), kKeep);
  EXPECT_EQ(ProtocolNames(other->app_stack), "IP UDP OPENVPN");
}

TEST_F(OpenvpnTest, TheFollowerEndsAtDataOrAtARecordItCannotRead) {
  struct Case {
    const char* what;
    std::string packet;
    uint32_t state;
  };
  const Case cases[] = {
      {"acknowledgement", w::Ack(kClient, kServer), kKeep},
      {"data", w::Data(std::string(60, '\x42')), kDone},
      {"control without payload", w::Control(kClient, kServer, 1, ""), kDone},
      {"eight bytes", std::string(8, '\x20'), kDone},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> wire = FlowTo(kTransportUdp, 1194);
    ASSERT_EQ(OpenUdp(*wire), kKeep) << c.what;
    EXPECT_EQ(wire->Send(0, c.packet), c.state) << c.what;
    EXPECT_EQ(wire->pending_callback(0).empty(), c.state == kDone) << c.what;
    EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP OPENVPN") << c.what;
  }
}

// The tls plug-in on the test thread, and a name rule of the test's own.
class OpenvpnTlsTest : public OpenvpnTest {
 protected:
  OpenvpnTlsTest() {
    static const bool ready = tls::TlsInspector::InitPlugin();
    EXPECT_TRUE(ready);
    EXPECT_TRUE(PluginEntries<tls::TlsInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<tls::TlsInspector>::RegisterInterfaces());
    EXPECT_TRUE(PluginEntries<tls::TlsInspector>::BindInstance());
    own()->OnBind();  // the SSL identifier now exists
    tls_rules = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
    EXPECT_TRUE(tls_rules && tls_rules->AddHostRule("vpn.example.net", InspectorCallback(namer.get()),
                                                    kPriorityDefault, SyncEventId::None, 0, kExpiryFixed));
  }
  ~OpenvpnTlsTest() override {
    if (tls_rules) tls_rules->RemoveHostRule("vpn.example.net", InspectorCallback(namer.get()));
    PluginEntries<tls::TlsInspector>::DestroyInstance();
  }

  static std::string ClientHello(const char* name) {
    return tls::test::RecordBytes(22, tls::test::Message(1, tls::test::ClientHelloBody(tls::test::SniExtension({{0, name}}))));
  }

  lyx::intrusive_ptr<Namer> namer{new (kLocalPool) Namer("VPNBRAND")};
  tls::IRegisterTlsEvent* tls_rules = nullptr;
};

TEST_F(OpenvpnTlsTest, ANameRuleReachesTheTlsOfTheControlChannel) {
  lyx::intrusive_ptr<Wire> wire = FlowTo(kTransportUdp, 1194);
  ASSERT_EQ(OpenUdp(*wire), kKeep);
  wire->Send(0, w::Control(kClient, kServer, 1, ClientHello("vpn.example.net")));
  EXPECT_EQ(namer->calls, 1);
  // The name rule's identifier stays current, above OPENVPN.
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP OPENVPN SSL VPNBRAND");
  EXPECT_EQ(wire->app_stack.Current(), namer->id);
}

TEST_F(OpenvpnTlsTest, OpenvpnStaysCurrentOverTheTlsLayer) {
  lyx::intrusive_ptr<Wire> wire = FlowTo(kTransportUdp, 1194);
  ASSERT_EQ(OpenUdp(*wire), kKeep);
  wire->Send(0, w::Control(kClient, kServer, 1, ClientHello("other.example.org")));
  EXPECT_EQ(namer->calls, 0);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP OPENVPN SSL");
  EXPECT_EQ(wire->app_stack.Current(), own()->openvpn_id());
}

TEST_F(OpenvpnTlsTest, TcpRecordsAreWalkedAcrossAndWithinSegments) {
  const std::string hello = ClientHello("vpn.example.net");
  const std::string first = w::OverTcp(w::Control(kClient, kServer, 1, hello.substr(0, 20)));
  const std::string second = w::OverTcp(w::Control(kClient, 0, 2, hello.substr(20)));
  // Two records in one segment: both payloads reach the TLS layer.
  lyx::intrusive_ptr<Wire> wire = FlowTo(kTransportTcp, 1194);
  ASSERT_EQ(OpenTcp(*wire), kKeep);
  wire->Send(0, first + second);
  EXPECT_EQ(namer->calls, 1);
  // One record cut between segments: its rest is awaited, not read as a
  // record of its own.
  wire = FlowTo(kTransportTcp, 1194);
  ASSERT_EQ(OpenTcp(*wire), kKeep);
  const std::string both = first + second;
  EXPECT_EQ(wire->Send(0, both.substr(0, 30)), kKeep);
  wire->Send(0, both.substr(30));
  EXPECT_EQ(namer->calls, 2);
}

TEST_F(OpenvpnTlsTest, EveryChangeOfASessionIsReadWithoutHarm) {
  const std::string hello = ClientHello("vpn.example.net");
  const std::string flight = tls::test::RecordBytes(22, tls::test::Message(2, tls::test::ServerHelloBody("")));
  for (uint8_t proto : {kTransportUdp, kTransportTcp}) {
    const auto wrap = [&](const std::string& p) { return proto == kTransportTcp ? w::OverTcp(p) : p; };
    const testing::Session valid = {
        {0, wrap(w::Opener(kClient))},
        {1, wrap(w::Answer(kServer, kClient))},
        {0, wrap(w::Ack(kClient, kServer)) + (proto == kTransportTcp ? wrap(w::Control(kClient, 0, 1, hello)) : "")},
        {0, wrap(w::Control(kClient, kServer, 1, hello))},
        {1, wrap(w::Control(kServer, kClient, 1, flight))},
        {0, wrap(w::Data(std::string(40, '\x42')))},
    };
    uint64_t named = 0;
    const uint64_t fed = testing::ForEachMutation(valid, [&](const testing::Session& session) {
      lyx::intrusive_ptr<Wire> wire = FlowTo(proto, 1194);
      for (const testing::SessionStep& step : session) wire->Send(step.direction, step.bytes);
      if (wire->app_stack.Contains(own()->openvpn_id())) ++named;
    });
    EXPECT_GT(fed, 1000u);
    EXPECT_GT(named, 0u);
  }
}

TEST_F(OpenvpnTest, RulesLeaveWithTheInstance) {
  testing::ExpectRulesLeaveWithTheInstance(rig, 4);
}

}  // namespace
}  // namespace zorv::openvpn

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(OpenvpnInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<openvpn::OpenvpnInspector>(
      {std::string("\x38\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x00\x00", 14),
       std::string("\x00\x0e\x38\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x00\x00", 16)});
}

}  // namespace
}  // namespace zorv::testing
