// Link-type mapping and the choice of worker thread.
#include <gtest/gtest.h>

#include <vector>

#include "link_layer.h"
#include "pktbuild/packet.h"

namespace zorv {
namespace {

std::vector<uint8_t> Ipv4(uint8_t a, uint8_t b) {
  std::vector<uint8_t> p(20, 0);
  p[0] = 0x45;
  p[12] = 10; p[15] = a;
  p[16] = 10; p[19] = b;
  return p;
}

std::vector<uint8_t> Ether(uint16_t type, const std::vector<uint8_t>& payload, int vlan_tags = 0) {
  std::vector<uint8_t> f(12, 0xAA);
  for (int i = 0; i < vlan_tags; ++i) {
    f.push_back(0x81); f.push_back(0x00); f.push_back(0x00); f.push_back(0x05);
  }
  f.push_back(static_cast<uint8_t>(type >> 8));
  f.push_back(static_cast<uint8_t>(type));
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

uint32_t HashOf(int dlt, const std::vector<uint8_t>& f) {
  return SymmetricAddressHash(ToLinkFrame(dlt, f.data(), static_cast<uint32_t>(f.size())));
}

TEST(LinkLayer, LinkTypesMapToWhatTheEngineClassifies) {
  auto ip = Ipv4(1, 2);
  std::vector<uint8_t> loop = {2, 0, 0, 0};
  loop.insert(loop.end(), ip.begin(), ip.end());
  std::vector<uint8_t> sll(16, 0);
  sll[14] = 0x08;
  sll.insert(sll.end(), ip.begin(), ip.end());
  std::vector<uint8_t> sll_arp(16, 0);
  sll_arp[14] = 0x08; sll_arp[15] = 0x06;
  sll_arp.insert(sll_arp.end(), 28, 0);
  std::vector<uint8_t> hdlc = {0x0F, 0x00, 0x08, 0x00};
  hdlc.insert(hdlc.end(), ip.begin(), ip.end());
  std::vector<uint8_t> ppp = {0xFF, 0x03, 0x00, 0x21};
  ppp.insert(ppp.end(), ip.begin(), ip.end());
  std::vector<uint8_t> ppp_lcp = {0xFF, 0x03, 0xC0, 0x21, 1, 2, 3};
  auto framed = [&ip](std::vector<uint8_t> header) {
    header.insert(header.end(), ip.begin(), ip.end());
    return header;
  };
  struct Case {
    int dlt;
    std::vector<uint8_t> frame;
    LinkKind kind;
    uint32_t stripped;
  } cases[] = {
      {104, hdlc, LinkKind::kIpv4, 4},
      {9, ppp, LinkKind::kIpv4, 4},
      {9, ppp_lcp, LinkKind::kUnsupported, 0},
      // PPP as routers write it: Cisco HDLC under the PPP link type,
      // compressed address/control and protocol fields.
      {9, framed({0x0F, 0x00, 0x08, 0x00}), LinkKind::kIpv4, 4},
      {9, framed({0x8F, 0x00, 0x08, 0x00}), LinkKind::kIpv4, 4},
      {50, framed({0x0F, 0x00, 0x08, 0x00}), LinkKind::kIpv4, 4},
      {9, framed({0xFF, 0x03, 0x21}), LinkKind::kIpv4, 3},
      {9, framed({0x00, 0x21}), LinkKind::kIpv4, 2},
      {9, framed({0x21}), LinkKind::kIpv4, 1},
      {9, {0xFF, 0x03, 0x00, 0x57, 0x60, 0, 0, 0}, LinkKind::kIpv6, 4},
      {9, {0x0F, 0x00, 0x86, 0xDD, 0x60, 0, 0, 0}, LinkKind::kIpv6, 4},
      {9, {0x8F, 0x00, 0x80, 0x35, 0, 1}, LinkKind::kUnsupported, 0},  // SLARP
      {9, {0x0F, 0x00, 0x08}, LinkKind::kUnsupported, 0},
      {9, {0xFF, 0x03, 0x00}, LinkKind::kUnsupported, 0},
      {9, {0xFF, 0x03, 0x00, 0x21}, LinkKind::kUnsupported, 0},
      {9, {0xFF, 0x03}, LinkKind::kUnsupported, 0},
      {9, {0x21}, LinkKind::kUnsupported, 0},
      {9, {}, LinkKind::kUnsupported, 0},
      {104, {0x0F, 0x00, 0x08}, LinkKind::kUnsupported, 0},
      {1, Ether(0x0800, ip), LinkKind::kEthernet, 0},
      {101, ip, LinkKind::kIpv4, 0},
      {0, loop, LinkKind::kIpv4, 4},
      {113, sll, LinkKind::kIpv4, 16},
      {113, sll_arp, LinkKind::kUnsupported, 0},
      {101, {0x70, 0, 0}, LinkKind::kUnsupported, 0},
      {101, {}, LinkKind::kUnsupported, 0},
      {0, {2, 0, 0}, LinkKind::kUnsupported, 0},
      {147, ip, LinkKind::kUnsupported, 0},
  };
  for (auto& c : cases) {
    LinkFrame f = ToLinkFrame(c.dlt, c.frame.data(), static_cast<uint32_t>(c.frame.size()));
    EXPECT_EQ(f.kind, c.kind) << "dlt " << c.dlt;
    if (c.kind != LinkKind::kUnsupported) {
      EXPECT_EQ(f.data, c.frame.data() + c.stripped);
      EXPECT_EQ(f.length, c.frame.size() - c.stripped);
    }
  }
}

TEST(LinkLayer, BothDirectionsAndAnyTaggingShareOneHash) {
  uint32_t ab = HashOf(1, Ether(0x0800, Ipv4(1, 2)));
  EXPECT_NE(ab, 0u);
  EXPECT_EQ(HashOf(1, Ether(0x0800, Ipv4(2, 1))), ab);
  EXPECT_EQ(HashOf(1, Ether(0x0800, Ipv4(2, 1), 2)), ab);
  EXPECT_EQ(HashOf(101, Ipv4(2, 1)), ab);
  EXPECT_NE(HashOf(1, Ether(0x0800, Ipv4(1, 3))), ab);
}

// Workers are picked by the hash's low bits: hosts whose addresses differ
// only in the high bits of a byte still spread over the workers.
TEST(LinkLayer, HostsThatDifferInHighBitsSpreadOverWorkers) {
  bool used[8] = {};
  for (uint8_t i = 1; i <= 31; ++i) used[HashOf(1, Ether(0x0800, Ipv4(static_cast<uint8_t>(i * 8), 1))) % 8] = true;
  int workers = 0;
  for (bool u : used) workers += u;
  EXPECT_GE(workers, 7);
}

TEST(LinkLayer, TruncatedOrNonIpFramesHashToZero) {
  auto ip = Ipv4(1, 2);
  std::vector<uint8_t> cut(ip.begin(), ip.begin() + 19);
  EXPECT_EQ(HashOf(1, Ether(0x0800, cut)), 0u);
  EXPECT_EQ(HashOf(1, Ether(0x0806, ip)), 0u);
  EXPECT_EQ(HashOf(1, std::vector<uint8_t>(13, 0)), 0u);
  std::vector<uint8_t> tags_only(12, 0);
  for (int i = 0; i < 10; ++i) {
    tags_only.push_back(0x81); tags_only.push_back(0); tags_only.push_back(0); tags_only.push_back(1);
  }
  EXPECT_EQ(HashOf(1, tags_only), 0u);
}

// A flow seen bare and through IP-in-IP tunnels between any outer hosts is
// classified on one worker; a fragment is never looked into.
TEST(LinkLayer, IpInIpFramesHashByTheirInnermostAddresses) {
  using pktbuild::Ip;
  auto inner6 = pktbuild::UdpPacket({Ip("2001:db8::1"), 5000}, {Ip("2001:db8::2"), 514}, pktbuild::Text("log"));
  auto inner4 = pktbuild::UdpPacket({Ip("10.1.1.1"), 5000}, {Ip("10.1.1.2"), 53}, pktbuild::Text("q"));
  const uint32_t bare6 = HashOf(101, inner6), bare4 = HashOf(101, inner4);
  pktbuild::Ipv6Fields hop_by_hop;
  hop_by_hop.extensions.push_back(pktbuild::HopByHop({}));
  pktbuild::Ipv4Fields first_fragment;
  first_fragment.more_fragments = true;
  auto outer_pair = pktbuild::Ipv4(Ip("192.0.2.1"), Ip("192.0.2.2"), 41, {});
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    uint32_t expected;
  } cases[] = {
      {"6in6", pktbuild::Ipv6(Ip("2001:db8:f::1"), Ip("2001:db8:f::2"), 41, inner6), bare6},
      {"6in6 between other hosts", pktbuild::Ipv6(Ip("2001:db8:e::1"), Ip("2001:db8:e::2"), 41, inner6), bare6},
      {"6in6 past a hop-by-hop header", pktbuild::Ipv6(Ip("2001:db8:f::1"), Ip("2001:db8:f::2"), 41, inner6, hop_by_hop),
       bare6},
      {"6in4", pktbuild::Ipv4(Ip("192.0.2.1"), Ip("192.0.2.2"), 41, inner6), bare6},
      {"4in6", pktbuild::Ipv6(Ip("2001:db8:f::1"), Ip("2001:db8:f::2"), 4, inner4), bare4},
      {"4in4 in 6in4", pktbuild::Ipv4(Ip("192.0.2.7"), Ip("192.0.2.8"), 41,
                                      pktbuild::Ipv6(Ip("2001:db8:f::1"), Ip("2001:db8:f::2"), 4, inner4)),
       bare4},
      {"first fragment of 6in4", pktbuild::Ipv4(Ip("192.0.2.1"), Ip("192.0.2.2"), 41, inner6, first_fragment),
       HashOf(101, outer_pair)},
      {"6in4 cut inside the inner header",
       pktbuild::Ipv4(Ip("192.0.2.1"), Ip("192.0.2.2"), 41, std::vector<uint8_t>(inner6.begin(), inner6.begin() + 30)),
       HashOf(101, outer_pair)},
      {"6in4 holding IPv4", pktbuild::Ipv4(Ip("192.0.2.1"), Ip("192.0.2.2"), 41, inner4), HashOf(101, outer_pair)},
  };
  for (auto& c : cases) {
    EXPECT_EQ(HashOf(101, c.packet), c.expected) << c.name;
    EXPECT_EQ(HashOf(1, Ether(c.packet[0] >> 4 == 6 ? 0x86DD : 0x0800, c.packet)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zorv
