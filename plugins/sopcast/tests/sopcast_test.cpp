// The sopcast plug-in on the test thread: its 52- and 76-byte datagrams,
// the 54-byte first message and the 12-byte exchange on TCP.
#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "sopcast_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

std::string Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  std::string d(n, '\x5A');
  for (auto [i, v] : set) d[i] = static_cast<char>(v);
  return d;
}
std::string Marked(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  std::string d = Bytes(n, set);
  d[0] = d[1] = '\xFF';
  d[2] = 1;
  return d;
}

TEST(SopcastDatagramTest, The52And76ByteForms) {
  Tuple v4;
  v4.src = IpAddr(0, 0x0A000001);
  v4.dst = IpAddr(0, 0x0A000002);
  Tuple v6 = v4;
  v6.v6 = true;
  const std::string tail("\x13\x88\x00\x00\x00\x02\x00\x00\x00\x02", 10);
  std::string with_tail = Marked(52, {});
  with_tail.replace(42, 10, tail);
  std::string other_marker = Marked(52, {{8, 2}, {9, 0xFF}, {10, 0}, {11, 0x2C}});
  other_marker[2] = 2;
  struct Case {
    const char* what;
    std::string datagram;
    const Tuple* tuple;
    bool accepted;
  };
  const Case cases[] = {
      {"52, channel word", Marked(52, {{8, 2}, {9, 0xFF}, {10, 0}, {11, 0x2C}}), &v4, true},
      {"52, tail", with_tail, &v4, true},
      {"52, neither", Marked(52, {}), &v4, false},
      {"52, FF FF 02", other_marker, &v4, false},
      {"53, channel word", Marked(53, {{8, 2}, {9, 0xFF}, {10, 0}, {11, 0x2C}}), &v4, false},
      {"76, destination at 68", Marked(76, {{68, 10}, {69, 0}, {70, 0}, {71, 2}}), &v4, true},
      {"76, source at 60", Marked(76, {{60, 10}, {61, 0}, {62, 0}, {63, 1}}), &v4, true},
      {"76, other addresses", Marked(76, {{68, 10}, {69, 0}, {70, 0}, {71, 3}}), &v4, false},
      {"76 over IPv6", Marked(76, {{68, 10}, {69, 0}, {70, 0}, {71, 2}}), &v6, false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.datagram.data(), c.datagram.size()));
    EXPECT_EQ(SopcastInspector::IsDatagram(b, b.Begin(), c.datagram.size(), *c.tuple), c.accepted) << c.what;
  }
}

class SopcastTest : public ::testing::Test {
 protected:
  PortRuleRig<SopcastInspector> rig{&SopcastInspector::InitPlugin};
  bool Named(Wire& w) const { return w.app_stack.Contains(rig.own()->ProtocolId()); }
};

TEST_F(SopcastTest, TheTcpFirstMessages) {
  struct Case {
    std::string first;
    bool named;
  };
  const Case cases[] = {
      {Bytes(54, {{45, 'A'}, {46, 'B'}, {47, 'C'}, {49, 'A'}, {50, 'B'}, {51, 'C'}}), true},
      {Bytes(54, {{45, 'A'}, {46, 'B'}, {47, 'C'}, {49, 'A'}, {50, 'B'}, {51, 'D'}}), false},
      // Repeated zeros are repeated bytes like any others.
      {std::string(54, '\0'), true},
      {Bytes(54, {{45, 'A'}}), false},
      {Bytes(53, {}), false},
      {Bytes(55, {}), false},
  };
  uint16_t port = 40000;
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 8902, port++);
    w->Send(0, c.first);
    EXPECT_EQ(Named(*w), c.named) << c.first.size();
  }
  // A second client packet is never judged.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 8902, port++);
  w->Send(0, "x");
  w->Send(0, Bytes(54, {}));
  EXPECT_FALSE(Named(*w));
}

TEST_F(SopcastTest, TheTwelveByteExchange) {
  const std::string request = "REQ123abcdef";
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 8902, 41000);
  EXPECT_EQ(w->Send(0, request) & kMoreData, kMoreData);
  w->Send(1, "ANS456abcdef");
  EXPECT_TRUE(Named(*w));
  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportTcp, 8902, 41001);
  other->Send(0, request);
  other->Send(1, "ANS456abcdeg");
  EXPECT_FALSE(Named(*other));
  // An answer that repeats the whole request repeats its bytes 6..11 too.
  lyx::intrusive_ptr<Wire> echo = FlowTo(kTransportTcp, 8902, 41003);
  echo->Send(0, request);
  echo->Send(1, request);
  EXPECT_TRUE(Named(*echo));
  lyx::intrusive_ptr<Wire> longer = FlowTo(kTransportTcp, 8902, 41002);
  longer->Send(0, request);
  longer->Send(1, "ANS456abcdef!");
  EXPECT_FALSE(Named(*longer));
}

TEST_F(SopcastTest, AnUnmatchedFlowIsWatchedForSixPackets) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 3908, 42000);
  uint32_t r = 0;
  for (int i = 0; i < 5; ++i) r = w->Send(0, "not it");
  EXPECT_EQ(r & kMoreData, kMoreData);
  r = w->Send(0, "not it");
  EXPECT_EQ(r & kMoreData, 0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(SopcastInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<SopcastInspector>(
      {std::string(45, '\x11') + "\x21\x22\x23\x00\x21\x22\x23\x00\x00"});
}

}  // namespace
}  // namespace zorv::testing
