// Layer encodings and checksums, against values worked out by hand.
#include <gtest/gtest.h>

#include "pktbuild/packet.h"

namespace pktbuild {
namespace {

uint16_t At16(const Bytes& b, size_t i) { return static_cast<uint16_t>(b.at(i) << 8 | b.at(i + 1)); }

TEST(InternetChecksum, MatchesWorkedExamples) {
  struct Case {
    const char* what;
    Bytes data;
    uint16_t expected;
  } cases[] = {
      // RFC 1071 section 3: the words sum to 0xDDF2.
      {"rfc1071", {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x220D},
      // A trailing odd byte counts as the high half of a word.
      {"odd length", {0x01}, 0xFEFF},
      // Carries wrap around: 0xFFFF + 0x0001 folds to 0x0001.
      {"end-around carry", {0xFF, 0xFF, 0x00, 0x01}, 0xFFFE},
      {"empty", {}, 0xFFFF},
  };
  for (auto& c : cases) EXPECT_EQ(InternetChecksum(c.data), c.expected) << c.what;
}

TEST(Ipv4, HeaderMatchesAKnownPacket) {
  // 192.168.0.1 -> 192.168.0.199, UDP, total length 0x73, DF, TTL 64: the
  // header checksum of this well-known example is 0xB861.
  Ipv4Fields f;
  f.dont_fragment = true;
  Bytes packet = Ipv4(Ip("192.168.0.1"), Ip("192.168.0.199"), kProtoUdp, Bytes(0x73 - 20, 0), f);
  Bytes header(packet.begin(), packet.begin() + 20);
  EXPECT_EQ(header, (Bytes{0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0xB8, 0x61, 0xC0, 0xA8,
                           0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7}));
}

TEST(Ipv4, OptionsAndFragmentFields) {
  Ipv4Fields f;
  f.id = 0x1234;
  f.more_fragments = true;
  f.fragment_offset = 1480;
  f.options = {0x94, 0x04, 0x00, 0x00, 0x01};  // router alert + one byte, padded to eight
  Bytes p = Ipv4(Ip("10.0.0.1"), Ip("10.0.0.2"), kProtoTcp, Bytes(8, 0xAA), f);
  EXPECT_EQ(p[0], 0x47);  // 28-byte header
  EXPECT_EQ(At16(p, 2), 28 + 8);
  EXPECT_EQ(At16(p, 4), 0x1234);
  EXPECT_EQ(At16(p, 6), 0x2000 | 1480 / 8);
  EXPECT_EQ(p[27], 0);  // padding
  EXPECT_EQ(InternetChecksum(p.data(), 28), 0) << "header checksum does not verify";
}

TEST(Ethernet, VlanTagsComeBeforeTheEtherType) {
  MacAddress a{1, 2, 3, 4, 5, 6}, b{0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
  Bytes frame = Ethernet(b, a, kEtherIpv4, {0x45}, {100, 0x1FFF});
  EXPECT_EQ(frame, (Bytes{0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 1, 2, 3, 4, 5, 6, 0x81, 0x00, 0x00, 0x64, 0x81, 0x00, 0x0F,
                          0xFF, 0x08, 0x00, 0x45}));
}

TEST(LinuxCooked, HeaderIsSixteenBytes) {
  Bytes frame = LinuxCooked(4, {1, 2, 3, 4, 5, 6}, kEtherIpv6, {0x60});
  EXPECT_EQ(frame, (Bytes{0, 4, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0x86, 0xDD, 0x60}));
}

TEST(Udp, ChecksumOfAnEmptyDatagram) {
  // Pseudo header 0a00 0001 0a00 0002 0011 0008 plus header 0001 0002 0008:
  // the sum is 0x1427, so the checksum is 0xEBD8.
  Bytes d = Udp({Ip("10.0.0.1"), 1}, {Ip("10.0.0.2"), 2}, {});
  EXPECT_EQ(d, (Bytes{0, 1, 0, 2, 0, 8, 0xEB, 0xD8}));
}

TEST(Icmp, EchoChecksums) {
  // Type 8, id 1, seq 1: the words 0800 0001 0001 sum to 0x0802.
  EXPECT_EQ(IcmpEcho(Ip("10.0.0.1"), Ip("10.0.0.2"), false, 1, 1, {}), (Bytes{8, 0, 0xF7, 0xFD, 0, 1, 0, 1}));
  // ICMPv6 includes the pseudo header: the whole message then verifies to 0.
  Address a = Ip("fd00::1"), b = Ip("fd00::2");
  Bytes m = IcmpEcho(a, b, true, 7, 9, Text("ping"));
  EXPECT_EQ(m[0], 129);
  EXPECT_EQ(InternetChecksum(m, PseudoHeaderSum(a, b, kProtoIcmpv6, static_cast<uint32_t>(m.size()))), 0);
}

TEST(Tcp, HeaderFieldsOptionsAndChecksum) {
  struct Case {
    const char* what;
    Endpoint from, to;
  } cases[] = {
      {"ipv4", {Ip("192.168.1.10"), 51000}, {Ip("10.0.0.80"), 80}},
      {"ipv6", {Ip("fd00::10"), 51000}, {Ip("fd00::80"), 80}},
  };
  for (auto& c : cases) {
    TcpFields f{.seq = 0x01020304, .ack = 0x0A0B0C0D, .flags = kSyn | kAck, .window = 1024, .options = TcpMss(1460)};
    Bytes s = Tcp(c.from, c.to, f, Text("abc"));
    ASSERT_EQ(s.size(), 24u + 3) << c.what;
    EXPECT_EQ(At16(s, 0), 51000) << c.what;
    EXPECT_EQ(At16(s, 2), 80) << c.what;
    EXPECT_EQ(Bytes(s.begin() + 4, s.begin() + 12), (Bytes{1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD})) << c.what;
    EXPECT_EQ(s[12], 6 << 4) << c.what;
    EXPECT_EQ(s[13], kSyn | kAck) << c.what;
    EXPECT_EQ(At16(s, 14), 1024) << c.what;
    EXPECT_EQ(Bytes(s.begin() + 20, s.begin() + 24), (Bytes{2, 4, 0x05, 0xB4})) << c.what;
    uint32_t pseudo = PseudoHeaderSum(c.from.ip, c.to.ip, kProtoTcp, static_cast<uint32_t>(s.size()));
    EXPECT_EQ(InternetChecksum(s, pseudo), 0) << c.what;
  }
}

TEST(Ipv6, ExtensionHeadersChainTheirNextHeaders) {
  Ipv6Fields f;
  f.flow_label = 0x12345;
  f.extensions = {HopByHop({0x05, 0x02, 0x00, 0x00}), Fragment(1448, true, 0xCAFE)};
  Bytes p = Ipv6(Ip("fd00::1"), Ip("fd00::2"), kProtoUdp, Bytes(10, 0), f);
  EXPECT_EQ(p[0] >> 4, 6);
  EXPECT_EQ((p[1] & 0xF) << 16 | At16(p, 2), 0x12345);
  EXPECT_EQ(At16(p, 4), 8 + 8 + 10);  // payload length counts the extensions
  EXPECT_EQ(p[6], kProtoHopByHop);
  // Hop-by-hop: next header, length 0 (eight bytes), router alert, PadN of 0.
  EXPECT_EQ(Bytes(p.begin() + 40, p.begin() + 48), (Bytes{kProtoIpv6Fragment, 0, 5, 2, 0, 0, 1, 0}));
  // Fragment: next header, reserved, offset 1448 with M, id.
  EXPECT_EQ(Bytes(p.begin() + 48, p.begin() + 56), (Bytes{kProtoUdp, 0, 0x05, 0xA9, 0, 0, 0xCA, 0xFE}));
}

TEST(Ipv6, HopByHopPadsToEightBytes) {
  for (size_t n = 0; n < 20; ++n) {
    Ipv6Extension e = HopByHop(Bytes(n, 0x1E));
    size_t total = e.body.size() + 1;  // plus the next-header byte
    EXPECT_EQ(total % 8, 0u) << n;
    EXPECT_EQ(e.body[0], total / 8 - 1) << n;
  }
}

TEST(Arp, RequestLayout) {
  Bytes a = Arp(false, {1, 2, 3, 4, 5, 6}, Ip("192.168.1.10"), {}, Ip("192.168.1.1"));
  EXPECT_EQ(a, (Bytes{0, 1, 8, 0, 6, 4, 0, 1, 1, 2, 3, 4, 5, 6, 192, 168, 1, 10, 0, 0, 0, 0, 0, 0, 192, 168, 1, 1}));
}

}  // namespace
}  // namespace pktbuild
