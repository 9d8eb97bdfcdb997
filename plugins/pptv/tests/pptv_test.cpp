// The pptv plug-in beside the http plug-in: the peer-to-peer datagram and
// message forms, the peer event's two forms, the hosts read from XML
// answers (plain and compressed) and the checks on what is learnt.
#include <zlib.h>

#include <string>
#include <vector>

#include "pktbuild/chunked_body.h"
#include "testkit/http_child_fixture.h"
#include "testkit/event_delivery.h"
#include "testkit/first_data_sweeps.h"
#include "pptv_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using pptv::PeerEvent;
using pptv::PptvInspector;

std::string Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set, char fill = '\x55') {
  std::string d(n, fill);
  for (auto [i, v] : set) d[i] = static_cast<char>(v);
  return d;
}
// Bytes 7..13 of the A check.
std::string A(size_t n) { return Bytes(n, {{7, 0}, {8, 0}, {9, 0x11}, {10, 5}, {11, 1}, {12, 0}, {13, 0}}); }
// Bytes 8..10 of the B check.
std::string B(size_t n) { return Bytes(n, {{8, 0}, {9, 3}, {10, 1}}); }

bool Check(bool (*test)(const FlowBuffer&, uint64_t, uint64_t), const std::string& d) {
  FlowBuffer b;
  EXPECT_TRUE(b.Append(d.data(), d.size()));
  return test(b, b.Begin(), d.size());
}

TEST(PptvP2pTest, ClientProbesAndServerReplies) {
  EXPECT_TRUE(Check(&PptvInspector::AcceptsClientProbe, A(14)));
  EXPECT_TRUE(Check(&PptvInspector::AcceptsClientProbe, A(15)));
  EXPECT_TRUE(Check(&PptvInspector::AcceptsClientProbe, A(30)));
  EXPECT_FALSE(Check(&PptvInspector::AcceptsClientProbe, A(31)));
  std::string no_pair = A(30);
  no_pair[11] = 2;
  EXPECT_FALSE(Check(&PptvInspector::AcceptsClientProbe, no_pair));

  EXPECT_TRUE(Check(&PptvInspector::AcceptsServerReply, Bytes(1016, {{12, 1}, {13, 0}, {14, 0x64}, {15, 0}})));
  EXPECT_FALSE(Check(&PptvInspector::AcceptsServerReply, Bytes(1017, {{12, 1}, {13, 0}, {14, 0x64}, {15, 0}})));
  EXPECT_TRUE(Check(&PptvInspector::AcceptsServerReply, Bytes(1015, {{11, 4}, {12, 0}, {13, 0x64}, {14, 0}})));
  EXPECT_TRUE(Check(&PptvInspector::AcceptsServerReply, Bytes(83, {{9, 0}, {10, 0}, {11, 0x0A}, {12, 0}})));
  EXPECT_FALSE(Check(&PptvInspector::AcceptsServerReply, Bytes(83, {{9, 0}, {10, 0}, {11, 0x0B}, {12, 0}})));
}

TEST(PptvP2pTest, TcpMessagesOfTwoSizesEndingInABlankLine) {
  struct Case {
    std::string message;
    bool accepted;
  };
  const Case cases[] = {
      {"\xB2" + std::string(22, 'a') + "\r\n\r\n", true},
      {"\xB0" + std::string(42, 'a') + "\r\n\r\n", true},
      {"\xB1" + std::string(22, 'a') + "\r\n\r\n", false},
      {"\xB2" + std::string(23, 'a') + "\r\n\r\n", false},
      {"\xB2" + std::string(22, 'a') + "\r\n\r\r", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(&PptvInspector::AcceptsTcpMessage, c.message), c.accepted);
}

TEST(PptvP2pTest, PeerDatagramsBySize) {
  struct Case {
    const char* what;
    std::string datagram;
    bool accepted;
  };
  std::string b_zero = B(22);
  b_zero[20] = b_zero[21] = 0;
  std::string c45 = Bytes(45, {{7, 0}, {8, 0}, {43, 0}, {44, 0}});
  std::string a48 = A(48);
  a48[46] = '2';
  a48[47] = 0;
  std::string b94 = B(94);
  b94[50] = 3;
  b94[51] = 1;
  std::string a114 = A(114);
  a114[81] = 0;
  a114[82] = 1;
  const std::string client = B(196) + "client";
  const std::string capital = B(196) + "Client";
  const std::string ios = B(196) + "phone.ios";
  std::string b40 = B(40);
  b40[30] = 0;
  const Case cases[] = {
      {"13 bytes", A(13), false},
      {"A at 14", A(14), true},
      {"B and zeros at 22", b_zero, true},
      {"B without zeros at 22", B(22), false},
      {"C and zeros at 45", c45, true},
      {"A and a digit at 48", a48, true},
      {"A without the digit at 48", A(48), false},
      {"B and a pair at 94", b94, true},
      {"B without the pair at 94", B(94), false},
      {"A and a pair at 114", a114, true},
      {"client at 202", client, true},
      {"Client at 202", capital, false},
      {"phone.ios at 205", ios, true},
      {"B and a zero at 30", b40, true},
      {"B alone at 40", B(40), false},
      {"A at 60", A(60), true},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(&PptvInspector::AcceptsPeerDatagram, c.datagram), c.accepted) << c.what;
}

TEST(PptvP2pTest, ThePeerEventTravelsAs24Bytes) {
  PeerEvent e;
  e.endpoint.address = IpAddr(0, 0x0A010203);
  e.endpoint.port = 6400;
  e.expiry = 360;
  e.kind = 1;
  EXPECT_EQ(pptv::PeerEventWireSize(32), 24u);
  EXPECT_EQ(pptv::PeerEventWireSize(31), 0u);
  EXPECT_EQ(pptv::PeerEventMemorySize(24), 32u);
  EXPECT_EQ(pptv::PeerEventMemorySize(23), 0u);
  uint8_t wire[24] = {};
  ASSERT_TRUE(pptv::SerializePeerEvent(&e, sizeof(e), wire, sizeof(wire)));
  EXPECT_EQ(wire[12], 10);
  EXPECT_EQ(wire[15], 3);
  EXPECT_EQ(wire[16], 0x19);
  EXPECT_EQ(wire[17], 0x00);
  EXPECT_EQ(wire[21], 0x01);
  EXPECT_EQ(wire[22], 0x68);
  EXPECT_EQ(wire[23], 1);
  PeerEvent back;
  ASSERT_TRUE(pptv::DeserializePeerEvent(wire, sizeof(wire), &back, sizeof(back)));
  EXPECT_EQ(back.endpoint.address, e.endpoint.address);
  EXPECT_EQ(back.endpoint.port, 6400);
  EXPECT_EQ(back.expiry, 360u);
  EXPECT_EQ(back.kind, 1u);
  EXPECT_FALSE(pptv::DeserializePeerEvent(wire, 23, &back, sizeof(back)));
}

TEST(PptvHostTest, ShortTextsWithoutAStarAreLearntAsTheyStand) {
  struct Case {
    const char* text;
    bool learnable;
  };
  const Case cases[] = {
      {"198.51.100.7", true}, {"cdn1.pptv.com", true}, {"0.0.0.0", true},   {"224.1.1.1", true},
      {"255.255.255.255", true}, {"1.2.3.4.5", true},  {"*", false},        {"*.pptv.com", false},
      {"", false},            {"a.b.c.d.e.f.g.hh", false}, {"host name", true}, {"999.1.1.1", true},
      {"cdn_1.pptv.com", true}, {"a*b", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PptvInspector::IsLearnableHost(c.text, std::string(c.text).size()), c.learnable) << c.text;
}

class PptvTest : public HttpChildTest<PptvInspector, &PptvInspector::InitPlugin> {
 protected:
  void SetUp() override {
    PublishEngineInterfaces();  // the decompressor
    HttpChildTest::SetUp();
  }
  lyx::intrusive_ptr<Wire> Exchange(const std::string& request, const std::string& reply, uint16_t sport) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, sport, 80);
    w->flags |= ConnFlags::Follow;
    w->Send(0, request);
    if (!reply.empty()) w->Send(1, reply);
    DeliverPendingEvents();
    return w;
  }
  bool Named(const std::string& host, uint16_t sport) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, sport, 80);
    w->Send(0, "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    return w->app_stack.Contains(plugin->ProtocolId());
  }
  static KeyValueRuleStore* HeaderRules() {
    return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  }
  EventDelivery delivery_;
};

std::string Xml(const std::string& hosts) {
  return "<?xml version=\"1.0\"?><root>" + hosts + "</root>";
}
std::string Dt(const std::string& sh) { return "<dt ft=\"1\"><sh>" + sh + "</sh></dt>"; }

std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 128, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Reply(const std::string& type, const std::string& body, const std::string& encoding = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n" +
         (encoding.empty() ? "" : "Content-Encoding: " + encoding + "\r\n") +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

constexpr const char* kPlay = "GET /boxplay.api?id=1 HTTP/1.1\r\nHost: play.api.pptv.com\r\n\r\n";

TEST_F(PptvTest, APlainServerListTeachesItsHostsWithoutPorts) {
  const uint64_t before = HeaderRules()->RuleCount();
  Exchange(kPlay, Reply("text/xml", Xml(Dt("198.51.100.11:80") + Dt("") + Dt("198.51.100.123456") + Dt("*"))), 40001);
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
  EXPECT_TRUE(Named("198.51.100.11", 40002));
  EXPECT_FALSE(Named("198.51.100.12", 40003));
}

TEST_F(PptvTest, ACompressedServerListIsInflatedFirst) {
  const uint64_t before = HeaderRules()->RuleCount();
  Exchange(kPlay, Reply("text/xml", Gzip(Xml(Dt("198.51.100.21"))), "gzip"), 40011);
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
  EXPECT_TRUE(Named("198.51.100.21", 40012));
  // Not XML, or corrupt: nothing.
  Exchange(kPlay, Reply("text/html", Xml(Dt("198.51.100.22"))), 40013);
  Exchange(kPlay, Reply("text/xml", "\x1f\x8b garbage", "gzip"), 40014);
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
}

// However the compressed body comes (declared length, chunks, to the
// close, in one packet or many), it is gathered whole and then inflated.
TEST_F(PptvTest, ACompressedServerListIsGatheredWhateverItsFraming) {
  struct Case {
    const char* what;
    const char* framing;  // the header after Content-Encoding
    size_t chunk;         // chunk size, 0 for none
    size_t packet;        // bytes a packet of the reply, 0 for one packet
    bool close;           // read to the close (HTTP/1.0, no length)
  };
  const Case cases[] = {
      {"length, one packet", "Content-Length", 0, 0, false},
      {"length, 7-byte packets", "Content-Length", 0, 7, false},
      {"chunked, one packet", "Transfer-Encoding: chunked", 16, 0, false},
      {"chunked, 5-byte packets", "Transfer-Encoding: chunked", 9, 5, false},
      {"to the close, 11-byte packets", "", 0, 11, true},
  };
  uint16_t port = 40100;
  uint8_t host = 60;
  for (const Case& c : cases) {
    const std::string address = "198.51.100." + std::to_string(host++);
    const std::string gz = Gzip(Xml(Dt("x.pptv.example") + Dt(address)));
    // An HTTP/1.0 answer without a length is read to the close.
    std::string head = std::string(c.close ? "HTTP/1.0" : "HTTP/1.1") +
                       " 200 OK\r\nContent-Type: text/xml\r\nContent-Encoding: gzip\r\n";
    std::string body = gz;
    if (std::string(c.framing) == "Content-Length") head += "Content-Length: " + std::to_string(gz.size()) + "\r\n";
    if (c.chunk) {
      head += std::string(c.framing) + "\r\n";
      body = pktbuild::ChunkedBody(gz, c.chunk);
    }
    const std::string reply = head + "\r\n" + body;
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, port++, 80);
    w->flags |= ConnFlags::Follow;
    w->Send(0, kPlay);
    const size_t step = c.packet ? c.packet : reply.size();
    for (size_t at = 0; at < reply.size(); at += step) w->Send(1, reply.substr(at, step));
    DeliverPendingEvents();
    EXPECT_TRUE(Named(address, port++)) << c.what;
  }
}

// Every element's text is posted, an empty one too; the handler makes
// rules of the learnable ones only.
TEST_F(PptvTest, AnEmptyServerHostIsPosted) {
  std::vector<std::string> posted;
  ASSERT_TRUE(RegisterSyncHandler(kPptvHostsEvent, &posted, [](void* to, const void* payload, uint32_t size) {
    static_cast<std::vector<std::string>*>(to)->emplace_back(static_cast<const char*>(payload), size);
  }));
  Exchange(kPlay, Reply("text/xml", Xml(Dt("198.51.100.51") + Dt("") + Dt(":8080") + Dt("12345678901234567"))),
           40200);
  ASSERT_TRUE(RegisterSyncHandler(kPptvHostsEvent, plugin, [](void* to, const void* payload, uint32_t size) {
    static_cast<PptvInspector*>(to)->OnHostEvent(payload, size);
  }));
  EXPECT_EQ(posted, (std::vector<std::string>{std::string("198.51.100.51\0", 14), std::string(1, '\0'),
                                              std::string(1, '\0')}));
}

TEST_F(PptvTest, TheJumpHostTeachesItsFirstServerHostOnly) {
  const uint64_t before = HeaderRules()->RuleCount();
  Exchange("GET /live/1.jump HTTP/1.1\r\nHost: jump.synacast.com\r\n\r\n",
           Reply("application/xml",
                 "<?xml?><r><server_host>198.51.100.31:8080</server_host><server_host>198.51.100.32</server_host></r>"),
           40021);
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
  EXPECT_TRUE(Named("198.51.100.31", 40022));
  EXPECT_FALSE(Named("198.51.100.32", 40023));
}

TEST_F(PptvTest, HostEventsAreTerminatedLearnableTexts) {
  const uint64_t before = HeaderRules()->RuleCount();
  const std::string unterminated = "198.51.100.40";
  plugin->OnHostEvent(unterminated.data(), static_cast<uint32_t>(unterminated.size()));
  plugin->OnHostEvent("\0", 1);
  plugin->OnHostEvent("*\0", 2);
  EXPECT_EQ(HeaderRules()->RuleCount(), before);
  plugin->OnHostEvent("198.51.100.40\0", 14);
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
}

TEST_F(PptvTest, PeerEventsOnAnyAddressOrOfAnotherKindAddNothing) {
  const uint64_t before = ports->RuleCount();
  PeerEvent e;
  e.expiry = 360;
  e.kind = 1;
  plugin->OnPeerEvent(&e, sizeof(e));  // the unspecified address
  e.endpoint.address = IpAddr(0, 0xE0000001);
  plugin->OnPeerEvent(&e, sizeof(e));  // multicast
  e.endpoint.address = IpAddr(0, 0xC6336432);
  e.kind = 2;
  plugin->OnPeerEvent(&e, sizeof(e));
  e.kind = 1;
  e.expiry = 0;
  plugin->OnPeerEvent(&e, sizeof(e));  // would never expire
  e.expiry = 360;
  plugin->OnPeerEvent(&e, sizeof(e) - 1);
  EXPECT_EQ(ports->RuleCount(), before);
  plugin->OnPeerEvent(&e, sizeof(e));
  EXPECT_EQ(ports->RuleCount(), before + 1);
}

TEST_F(PptvTest, AnExchangeOnPort6400LearnsTheClientAsAPeer) {
  lyx::intrusive_ptr<Wire> w = Connect(kTransportUdp, 5000, 6400);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w->Send(0, A(30)) & kNoMatch, 0u);
  w->Send(1, Bytes(1016, {{12, 1}, {13, 0}, {14, 0x64}, {15, 0}}));
  EXPECT_TRUE(w->app_stack.Contains(plugin->P2pId()));
  const uint64_t before = ports->RuleCount();
  DeliverPendingEvents();
  EXPECT_EQ(ports->RuleCount(), before + 1);
  // Too few client datagrams first: not named.
  lyx::intrusive_ptr<Wire> early = Connect(kTransportUdp, 5001, 6400);
  early->tuple.src = IpAddr(0, 0x0A000002);  // not the peer just learnt
  for (int i = 0; i < 4; ++i) early->Send(0, A(30));
  early->Send(1, Bytes(1016, {{12, 1}, {13, 0}, {14, 0x64}, {15, 0}}));
  EXPECT_FALSE(early->app_stack.Contains(plugin->P2pId()));
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(PptvInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<pptv::PptvInspector>(
      {std::string("\xb0", 1) + std::string(22, 'x') + "\r\n\r\n"});
}

}  // namespace
}  // namespace zorv::testing
