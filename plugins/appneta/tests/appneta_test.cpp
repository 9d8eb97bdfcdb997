// The appneta plug-in: the signature at its offsets in datagrams and ICMP
// messages, and the UDP rule's patience on the test thread.
#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "appneta_inspector.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

std::string Probe(std::initializer_list<uint8_t> tail, size_t at, size_t size) {
  std::string d(size, '\x11');
  size_t i = at;
  for (uint8_t c : {0xEC, 0xBD, 0x7F, 0x60}) d[i++] = static_cast<char>(c);
  for (uint8_t c : tail) d[i++] = static_cast<char>(c);
  return d;
}

class AppnetaTest : public ::testing::Test {
 protected:
  AppnetaInspector* own() const { return rig_.own(); }
  int32_t Datagram(const std::string& d) const {
    FlowBuffer b;
    EXPECT_TRUE(b.Append(d.data(), d.size()));
    return own()->MatchDatagram(b, 0, d.size());
  }
  int32_t Icmp(const std::string& m) const {
    return own()->MatchIcmp(reinterpret_cast<const uint8_t*>(m.data()), m.size());
  }
  PortRuleRig<AppnetaInspector> rig_{&AppnetaInspector::InitPlugin};
};

TEST_F(AppnetaTest, SignatureOffsetsInDatagrams) {
  const int32_t test = own()->pathtest_id();
  const int32_t view = own()->pathview_id();
  struct Case {
    std::string d;
    int32_t id;
  };
  const Case cases[] = {
      {Probe({0xFE}, 0, 5), test},
      {Probe({0x54, 0xD5}, 0, 6), view},
      {Probe({0x54}, 0, 6), 0},             // 54 without D5
      {Probe({0x54, 0xD5}, 18, 30), view},
      {Probe({0x54, 0xD5}, 18, 24), view},
      {Probe({0xFF}, 36, 41), view},
      {Probe({0xFF}, 36, 40).substr(0, 40), 0},  // needs 41 bytes
      {Probe({0xFF}, 58, 63), view},
      {Probe({0xFE}, 36, 41), 0},           // FE only at the start
      {std::string(64, '\0'), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Datagram(c.d), c.id) << c.d.size();
}

TEST_F(AppnetaTest, EchoPayloadsAndQuotedDatagrams) {
  const std::string header(8, '\0');
  const std::string quoted_headers(28, '\x45');
  EXPECT_EQ(Icmp(header + Probe({0x54}, 0, 5)), own()->pathview_id());  // 13 bytes
  EXPECT_EQ(Icmp(header + Probe({0xFF}, 0, 5)), own()->pathview_id());
  EXPECT_EQ(Icmp(header + Probe({0x54}, 0, 4).substr(0, 4)), 0);   // 12 bytes
  EXPECT_EQ(Icmp(header + Probe({0x01}, 0, 5)), 0);                // no such type
  EXPECT_EQ(Icmp(header + quoted_headers + Probe({0xFE}, 0, 5)), own()->pathtest_id());
  EXPECT_EQ(Icmp(header + quoted_headers + Probe({0xFE}, 0, 4).substr(0, 4)), 0);
  EXPECT_EQ(Icmp(""), 0);
}

TEST_F(AppnetaTest, AUdpFlowIsWatchedForTenPackets) {
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  lyx::intrusive_ptr<Wire> w = FlowTo(17, 40000);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(w->Send(i & 1, std::string(48, 'x')) & kMoreData, kMoreData) << i;
  EXPECT_EQ(w->Send(0, std::string(48, 'x')) & kMoreData, 0u);
  lyx::intrusive_ptr<Wire> probe = FlowTo(17, 40000, 40001);
  probe->Send(0, std::string(20, 'x'));
  probe->Send(0, Probe({0x54, 0xD5}, 0, 20));
  EXPECT_EQ(probe->app_stack.Current(), own()->pathview_id());
}

}  // namespace
}  // namespace zorv::testing
