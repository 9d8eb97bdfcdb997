// The ssh plug-in on the test thread, bound against an IP and port store
// of the test's own: the banner, and the type-of-service watch over the
// frames the packets came in.
#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "pktbuild/packet.h"
#include "ssh_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"

namespace zorv::testing {
namespace {

namespace pb = pktbuild;

const std::string kBanner = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";

// A TCP segment carrying `payload` in an IPv4 packet with the given
// type-of-service byte, framed in Ethernet (with VLAN tags) unless `bare`.
struct Frame {
  pb::Bytes bytes;
  uint32_t payload_at = 0;
};
Frame MakeFrame(const std::string& payload, uint8_t tos, bool bare = false, std::vector<uint16_t> vlans = {}) {
  pb::Ipv4Fields f;
  f.tos = tos;
  const pb::Bytes tcp = pb::Tcp({pb::Ip("10.0.0.1"), 40000}, {pb::Ip("192.0.2.1"), 22}, {}, pb::Text(payload));
  const pb::Bytes ip = pb::Ipv4(pb::Ip("10.0.0.1"), pb::Ip("192.0.2.1"), 6, tcp, f);
  Frame out;
  out.bytes = bare ? ip : pb::Ethernet(pb::MacFor(pb::Ip("192.0.2.1")), pb::MacFor(pb::Ip("10.0.0.1")),
                                       pb::kEtherIpv4, ip, vlans);
  out.payload_at = static_cast<uint32_t>(out.bytes.size() - payload.size());
  return out;
}

class SshTest : public ::testing::Test {
 protected:
  SshInspector* ssh() const { return rig_.own(); }

  // A flow whose lowest layer is Ethernet (or IP when `bare`).
  lyx::intrusive_ptr<Wire> Flow(bool bare = false, uint16_t port = 22) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, port);
    if (!bare) w->app_stack.PushFront(GetProtocolId("ETH"));
    return w;
  }
  // One frame from direction d: its payload appended to the stream and the
  // packet record pointing at the whole frame.
  static uint32_t SendFrame(Wire& w, uint8_t d, const Frame& f) {
    w.direction = d;
    PktInfo p(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), f.payload_at, nullptr);
    lyx::intrusive_ptr<Conn> c;
    return w.Classify(p, c);
  }

  PortRuleRig<SshInspector> rig_{&SshInspector::InitPlugin};
};

TEST_F(SshTest, TheBanner) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    uint32_t last;
    const char* stack;
  };
  const Case cases[] = {
      {"whole", {kBanner}, kDone, "IP TCP SSH"},
      {"the first two bytes wait", {"SS"}, kMoreData, "IP TCP"},
      {"split after two bytes", {"SS", "H-2.0-x\r\n"}, kDone, "IP TCP SSH"},
      {"split byte by byte", {"S", "S", "H", "-"}, kDone, "IP TCP SSH"},
      {"the banner's first four bytes only", {"SSH-"}, kDone, "IP TCP SSH"},
      {"lower case", {"ssh-2.0-x\r\n"}, kNoMatch, "IP TCP"},
      {"HTTP", {"GET / HTTP/1.1\r\n"}, kNoMatch, "IP TCP"},
      {"a partial banner that goes wrong", {"SS", "X-"}, kNoMatch, "IP TCP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, 22);
    uint32_t last = 0;
    for (const std::string& piece : c.pieces) last = w->Send(1, piece);
    // Without a lower-layer header in the packet the watch ends at once.
    if (c.last != kNoMatch) EXPECT_EQ(last, c.last) << c.what;
    EXPECT_EQ(ProtocolNames(w->app_stack), c.stack) << c.what;
  }
}

TEST_F(SshTest, EveryRuleLeadsToTheInspectorAndLeavesWithIt) {
  for (uint16_t port : {22, 115, 2222}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, port);
    w->Send(1, kBanner);
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP SSH") << port;
  }
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
  PluginEntries<SshInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
}

TEST_F(SshTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<SshInspector>(rig_.ports.get(), 3u);
}

TEST_F(SshTest, TheThroughputBitTurnsSshIntoSftp) {
  struct Case {
    const char* what;
    bool bare;
    std::vector<uint16_t> vlans;
  };
  const Case cases[] = {
      {"over Ethernet", false, {}},
      {"behind two VLAN tags", false, {10, 20}},
      {"in a bare IP capture", true, {}},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Flow(c.bare);
    EXPECT_EQ(SendFrame(*w, 1, MakeFrame(kBanner, 0x08, c.bare, c.vlans)), kDone) << c.what;
    EXPECT_EQ(ProtocolNames(w->app_stack), c.bare ? "IP TCP SFTP" : "ETH IP TCP SFTP") << c.what;
  }
}

TEST_F(SshTest, TheBitOnALaterPacketOfEitherDirectionCounts) {
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(SendFrame(*w, 1, MakeFrame(kBanner, 0x10)), kKeep);
  EXPECT_EQ(SendFrame(*w, 0, MakeFrame("SSH-2.0-PuTTY\r\n", 0x10)), kKeep);
  EXPECT_EQ(SendFrame(*w, 1, MakeFrame("keys", 0x00)), kKeep);
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP TCP SSH");
  EXPECT_EQ(SendFrame(*w, 0, MakeFrame("data", 0x08)), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP TCP SFTP");
}

TEST_F(SshTest, TheWatchEndsAfterTwentyPacketsOfADirection) {
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(SendFrame(*w, 0, MakeFrame(kBanner, 0x10)), kKeep);
  for (int i = 2; i < 20; ++i) EXPECT_EQ(SendFrame(*w, 0, MakeFrame("x", 0x10)), kKeep) << i;
  EXPECT_EQ(SendFrame(*w, 0, MakeFrame("x", 0x10)), kDone);
  // Nobody watches any more: a later bulk packet changes nothing.
  SendFrame(*w, 0, MakeFrame("x", 0x08));
  SendFrame(*w, 1, MakeFrame("x", 0x08));
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP TCP SSH");
}

TEST_F(SshTest, FramesWithoutAnIpv4HeaderInFrontEndTheWatch) {
  // An IPv6 frame, an Ethernet frame cut before its IPv4 header ends, and
  // a connection whose lowest layer is neither Ethernet nor IP.
  pb::Ipv6Fields f6;
  f6.traffic_class = 0x08;
  const pb::Bytes tcp = pb::Tcp({pb::Ip("fd00::1"), 40000}, {pb::Ip("fd00::2"), 22}, {}, pb::Text(kBanner));
  Frame v6;
  v6.bytes = pb::Ethernet(pb::MacFor(pb::Ip("fd00::2")), pb::MacFor(pb::Ip("fd00::1")), pb::kEtherIpv6,
                          pb::Ipv6(pb::Ip("fd00::1"), pb::Ip("fd00::2"), 6, tcp, f6));
  v6.payload_at = static_cast<uint32_t>(v6.bytes.size() - kBanner.size());
  lyx::intrusive_ptr<Wire> a = Flow();
  EXPECT_EQ(SendFrame(*a, 0, v6), kDone);
  EXPECT_EQ(ProtocolNames(a->app_stack), "ETH IP TCP SSH");

  Frame cut = MakeFrame(kBanner, 0x08);
  cut.bytes.erase(cut.bytes.begin() + 14 + 10, cut.bytes.begin() + cut.payload_at);
  cut.payload_at = 14 + 10;
  lyx::intrusive_ptr<Wire> b = Flow();
  EXPECT_EQ(SendFrame(*b, 0, cut), kDone);
  EXPECT_EQ(ProtocolNames(b->app_stack), "ETH IP TCP SSH");

  lyx::intrusive_ptr<Wire> c = FlowTo(6, 22);
  c->app_stack.PushFront(GetProtocolId("SSH"));  // an odd lowest layer
  EXPECT_EQ(SendFrame(*c, 0, MakeFrame(kBanner, 0x08)), kDone);
  EXPECT_EQ(ProtocolNames(c->app_stack), "SSH IP TCP SSH");
}

TEST_F(SshTest, NothingToCompareIsNoBanner) {
  // A stream with no contiguous bytes from its start would compare zero
  // bytes equal and wait for ever.
  FlowBuffer empty;
  EXPECT_EQ(SshInspector::CheckBanner(empty), kNoMatch);
}

TEST_F(SshTest, OnlyTheConnectionsOwnEntryMakesWayForSftp) {
  lyx::intrusive_ptr<Wire> w = Flow();
  w->app_stack.Push(GetProtocolId("ETH"), true);  // an entry that is not ours on top
  const Frame f = MakeFrame("data", 0x08);
  w->DirectionBuffer().Append("data", 4);
  PktInfo p(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), f.payload_at, nullptr);
  lyx::intrusive_ptr<Conn> c(w.get());
  EXPECT_EQ(ssh()->WatchTos(w.get(), p, w->tuple, c), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP TCP ETH SFTP");
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data test of the any-port row: wherever it refuses a
// connection's first data, the first call refuses it too and changes
// nothing; the port table's ports keep entries without it.
TEST(SshInspectorFirstData, TheAnyPortRowRefusesOnlyWhatTheFirstCallRefuses) {
  ExpectAnyPortRowTestedBesideThePortTable<SshInspector>({"SSH-2.0-OpenSSH_9.6\r\n"}, {22, 115});
}

}  // namespace
}  // namespace zorv::testing
