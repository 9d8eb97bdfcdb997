// The funshion plug-in: its TCP start and datagram patterns, the live
// playlist, and the learnt peer servers and peers with their entropy test.
#include <random>
#include <string>

#include "testkit/http_child_fixture.h"
#include "testkit/event_delivery.h"
#include "testkit/first_data_sweeps.h"
#include "funshion_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/sync_serializers.h"

namespace zorv::testing {
namespace {

using funshion::FunshionInspector;

std::string Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set, char fill = '\x41') {
  std::string d(n, fill);
  for (auto [i, v] : set) d[i] = static_cast<char>(v);
  return d;
}

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string d(n, '\0');
  for (char& c : d) c = static_cast<char>(g() & 0xFF);
  return d;
}

TEST(FunshionPatternTest, TheTcpStart) {
  struct Case {
    std::string start;
    bool matched;
  };
  const Case cases[] = {
      {Bytes(12, {{2, 0x21}, {3, 0x00}, {4, 0x11}, {6, 0x11}, {10, 0x11}}), true},
      {Bytes(12, {{2, 0x11}, {3, 0x00}, {4, 0x11}, {6, 0x11}, {10, 0x11}}), false},  // byte 2 equals x
      {Bytes(12, {{2, 0x21}, {3, 0x00}, {4, 0x00}, {6, 0x00}, {10, 0x00}}), false},  // x is 0
      {Bytes(12, {{2, 0x21}, {3, 0x01}, {4, 0x11}, {6, 0x11}, {10, 0x11}}), false},  // masked 0x101
      {Bytes(12, {{2, 0x21}, {3, 0x00}, {4, 0x11}, {6, 0x11}, {10, 0x12}}), false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.start.data(), c.start.size()));
    EXPECT_EQ(FunshionInspector::IsTcpStart(b, b.Begin()), c.matched);
  }
}

std::string Peer(size_t n) {
  return Bytes(n, {{4, 0x10}, {5, 0x20}, {10, 0x11}, {11, 0x1F}, {6, 0x10}, {14, 0x10}, {18, 0x10}, {15, 0x20},
                   {17, 0x20}});
}

TEST(FunshionPatternTest, PeerDatagramsAndHexDigits) {
  std::string off = Peer(25);
  off[10] = 0x12;
  std::string wrap = Bytes(25, {{4, 0}, {5, 0xFF}, {10, 0xFF}, {11, 0}, {6, 0}, {14, 0}, {18, 0}, {15, 0xFF}, {17, 0xFF}});
  const std::pair<std::string, bool> cases[] = {
      {Peer(25), true}, {Peer(24), false}, {off, false}, {wrap, true}, {Peer(200), true},
  };
  for (const auto& [d, matched] : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(d.data(), d.size()));
    EXPECT_EQ(FunshionInspector::IsPeerDatagram(b, b.Begin(), d.size()), matched);
  }
  FlowBuffer h;
  const std::string hex = "0123456789abcdefABCDEF";
  ASSERT_TRUE(h.Append(hex.data(), hex.size()));
  EXPECT_TRUE(FunshionInspector::IsHexDigits(h, h.Begin(), hex.size()));
  EXPECT_FALSE(FunshionInspector::IsHexDigits(h, h.Begin(), hex.size() + 1));  // past the data
  FlowBuffer g;
  ASSERT_TRUE(g.Append("12g4", 4));
  EXPECT_FALSE(FunshionInspector::IsHexDigits(g, g.Begin(), 4));
}

TEST(FunshionPatternTest, LivePlaylistsHaveTheirSecondLineAtEightOrNine) {
  const std::pair<std::string, bool> cases[] = {
      {"#EXTM3U\n#EXT-X-VERSION:3\n", true},
      {"#EXTM3U\r\n#EXT-X-VERSION:3\n", true},
      {"#EXTM3U\n\n\n#EXT-X-VERSION:3\n", false},
      {"#EXTINF:10\n#EXT-X-", false},
      {"<html>", false},
  };
  for (const auto& [body, live] : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(body.data(), body.size()));
    EXPECT_EQ(FunshionInspector::IsLivePlaylist(b, b.Begin()), live) << body;
  }
}

class FunshionTest : public HttpChildTest<FunshionInspector, &FunshionInspector::InitPlugin> {
 protected:
  bool Named(lyx::intrusive_ptr<Wire>& w) { return w->app_stack.Contains(plugin->ProtocolId()); }
  EventDelivery delivery_;
};

TEST_F(FunshionTest, UdpFormsOnAnyPort) {
  lyx::intrusive_ptr<Wire> k = Connect(17, 5000, 12000);
  k->Send(0, "keep alive packet");
  EXPECT_TRUE(Named(k));
  EXPECT_FALSE(k->app_stack.Contains(plugin->VideoId()));
  lyx::intrusive_ptr<Wire> longer = Connect(17, 5001, 12000);
  longer->Send(0, "keep alive packet!");
  EXPECT_FALSE(Named(longer));
  lyx::intrusive_ptr<Wire> v = Connect(17, 5002, 12000);
  v->Send(0, std::string("\0\0\0\0\0\0\0\x68\0\x08", 10) + std::string(94, 'v'));
  EXPECT_TRUE(v->app_stack.Contains(plugin->VideoId()));
}

TEST_F(FunshionTest, ATcpStartWaitsForTwelveBytesFromTheClient) {
  lyx::intrusive_ptr<Wire> w = Connect(6, 40000, 8080);
  const std::string start = Bytes(12, {{2, 0x21}, {3, 0x00}, {4, 0x11}, {6, 0x11}, {10, 0x11}});
  EXPECT_EQ(w->Send(0, start.substr(0, 11)) & kMoreData, kMoreData);
  w->Send(0, start.substr(11));
  EXPECT_TRUE(w->app_stack.Contains(plugin->VideoId()));
  lyx::intrusive_ptr<Wire> r = Connect(6, 40001, 8080);
  r->Send(1, start);
  EXPECT_FALSE(Named(r));
}

TEST_F(FunshionTest, AClientThatTricklesItsStartIsNotWaitedForForEver) {
  // A start that would match, one byte a packet: a few packets are waited
  // for, then the connection is given up before its twelve bytes have come.
  const std::string start = Bytes(12, {{2, 0x21}, {3, 0x00}, {4, 0x11}, {6, 0x11}, {10, 0x11}});
  lyx::intrusive_ptr<Wire> w = Connect(6, 40002, 8080);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(w->Send(0, start.substr(i, 1)) & kMoreData, kMoreData) << i;
  EXPECT_EQ(w->Send(0, start.substr(4, 1)) & kMoreData, 0u);
  for (size_t i = 5; i < start.size(); ++i) w->Send(0, start.substr(i, 1));
  EXPECT_FALSE(Named(w));
}

TEST_F(FunshionTest, LearntPeerServersTeachThePeersThatSendThemRandomData) {
  // A peer server learnt from DNS: any UDP port of that address.
  Endpoint server;
  server.address = IpAddr(0, 0xC0000201);
  server.transport = 17;
  Endpoint any;  // the unspecified address adds nothing
  any.transport = 17;
  const uint64_t before = ports->RuleCount();
  plugin->OnPeerServerEvent(&any, sizeof(any));
  EXPECT_EQ(ports->RuleCount(), before);
  plugin->OnPeerServerEvent(&server, sizeof(server));
  EXPECT_EQ(ports->RuleCount(), before + 1);
  // Text of 68 bytes learns nothing; random bytes learn the sender.
  lyx::intrusive_ptr<Wire> text = Connect(17, 5100, 30000);
  text->Send(0, std::string(68, 'a'));
  EXPECT_FALSE(Named(text));
  lyx::intrusive_ptr<Wire> peer = Connect(17, 5101, 30001);
  peer->Send(0, Random(68, 1));
  EXPECT_TRUE(Named(peer));
  DeliverPendingEvents();
  EXPECT_EQ(ports->RuleCount(), before + 2);
  // The learnt peer: random datagrams of its sizes from it are named.
  lyx::intrusive_ptr<Wire> later = Connect(17, 5101, 40000);
  later->tuple.dst = IpAddr(0, 0xC6336401);
  later->Send(0, Random(100, 2));
  EXPECT_TRUE(Named(later));
  lyx::intrusive_ptr<Wire> odd = Connect(17, 5101, 40001);
  odd->tuple.dst = IpAddr(0, 0xC6336401);
  odd->Send(0, Random(69, 3));
  EXPECT_FALSE(Named(odd));
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.  The zeros, ones and noise of the sweep make the data: the
// tests are sizes and first bytes alone.
TEST(FunshionInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<funshion::FunshionInspector>({});
}

}  // namespace
}  // namespace zorv::testing
