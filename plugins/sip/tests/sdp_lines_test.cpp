// The SDP line readers: m=, c= and a=candidate: values, and the
// transport tokens.
#include <gtest/gtest.h>

#include <string>

#include "sdp_lines.h"

namespace zorv::sip {
namespace {

IpAddr V4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return IpAddr(0, (a << 24) | (b << 16) | (c << 8) | d); }

TEST(SdpMediaLine, FieldsAndRefusals) {
  struct Case {
    const char* value;
    bool ok;
    const char* name;
    uint16_t port;
    const char* transport;
  };
  const Case cases[] = {
      {"audio 49170 RTP/AVP 0", true, "audio", 49170, "RTP/AVP"},
      {"video 51372/2 RTP/SAVP 31 32", true, "video", 51372, "RTP/SAVP"},
      {"audio 65535 RTP/AVP 0", true, "audio", 65535, "RTP/AVP"},
      {"audio 49170 RTP/AVP", false, "", 0, ""},   // no format
      {"audio 0 RTP/AVP 0", false, "", 0, ""},     // declined stream
      {"audio 65536 RTP/AVP 0", false, "", 0, ""}, // not 16 bits
      {"audio x RTP/AVP 0", false, "", 0, ""},
      {"audio", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SdpMediaLine m;
    ASSERT_EQ(ParseMediaLine(c.value, m), c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(m.name, c.name);
    EXPECT_EQ(m.port, c.port);
    EXPECT_EQ(m.transport, c.transport);
  }
}

TEST(SdpConnectionLine, AddressesAndRanges) {
  struct Case {
    const char* value;
    bool ok;
    IpAddr first;
    IpAddr last;
  };
  const IpAddr group = V4(224, 2, 1, 1);
  const Case cases[] = {
      {"IN IP4 192.0.2.10", true, V4(192, 0, 2, 10), V4(192, 0, 2, 10)},
      {"IN IP4 0.0.0.0", true, IpAddr(), IpAddr()},  // reads; learning refuses it
      {"IN IP4 224.2.1.1/127/3", true, group, V4(224, 2, 1, 3)},
      {"IN IP4 224.2.1.1/127/1", true, group, group},
      {"IN IP4 224.2.1.1/127", true, group, group},
      {"IN IP4 224.2.1.1/127/0", false, {}, {}},
      {"IN IP4 239.255.255.255/1/2", false, {}, {}},  // leaves the multicast block
      {"IN IP4 192.0.2.300", false, {}, {}},
      {"IN IP4 192.0.2", false, {}, {}},
      {"IN IP4 192.0.2.1x", false, {}, {}},
      {"IN IP4 host.example.com", false, {}, {}},
      {"IN IP4 ", false, {}, {}},
      {"IN IP5 192.0.2.1", false, {}, {}},
      {"in ip4 192.0.2.1", false, {}, {}},
      {"IN IP6 2001:db8::1", true, IpAddr(0x20010DB800000000ull, 1), IpAddr(0x20010DB800000000ull, 1)},
      // IPv6 literals that begin with a letter are addresses too.
      {"IN IP6 fd00::5", true, IpAddr(0xFD00000000000000ull, 5), IpAddr(0xFD00000000000000ull, 5)},
      {"IN IP6 fe80::1", true, IpAddr(0xFE80000000000000ull, 1), IpAddr(0xFE80000000000000ull, 1)},
      {"IN IP6 ff15::101/3", true, IpAddr(0xFF15000000000000ull, 0x101), IpAddr(0xFF15000000000000ull, 0x103)},
      {"IN IP6 ::", true, IpAddr(), IpAddr()},
      {"IN IP6 2001:db8::g", false, {}, {}},
  };
  for (const Case& c : cases) {
    IpAddr first, last;
    ASSERT_EQ(ParseConnectionLine(c.value, first, last), c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_TRUE(first == c.first) << c.value;
    EXPECT_TRUE(last == c.last) << c.value;
  }
}

TEST(SdpCandidateLine, FormsAndRefusals) {
  struct Case {
    const char* value;
    bool ok;
    IpAddr address;
    uint16_t port;
    uint16_t component;
    uint8_t transport;
  };
  const Case cases[] = {
      {"candidate:1 1 UDP 2130706431 192.0.2.7 8998 typ host", true, V4(192, 0, 2, 7), 8998, 1, 17},
      {"candidate:1 2 udp 2130706430 192.0.2.7 8999 typ host", true, V4(192, 0, 2, 7), 8999, 2, 17},
      {"candidate:2 1 tcp-act 2121998079 192.0.2.8 9 typ host", true, V4(192, 0, 2, 8), 9, 1, 6},
      // One more token after the component id.
      {"candidate:3 1 x UDP 1694498815 198.51.100.4 40000 typ srflx", true, V4(198, 51, 100, 4), 40000, 1, 17},
      {"candidate:4 1 UDP 2130706431 2001:db8::7 8998 typ host", false, {}, 0, 0, 0},
      {"candidate:5 1 SCTP 2130706431 192.0.2.7 8998 typ host", false, {}, 0, 0, 0},
      {"candidate:6 1 UDP 2130706431 192.0.2.7 0 typ host", false, {}, 0, 0, 0},
      {"candidate:7 1 UDP 2130706431 192.0.2.7 70000 typ host", false, {}, 0, 0, 0},
      {"candidate:8 x UDP 2130706431 192.0.2.7 8998 typ host", false, {}, 0, 0, 0},
      {"candidate:9 1 UDP 2130706431 192.0.2.7", false, {}, 0, 0, 0},
      {"rtpmap:0 PCMU/8000", false, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SdpCandidate out;
    ASSERT_EQ(ParseCandidateLine(c.value, out), c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_TRUE(out.address == c.address) << c.value;
    EXPECT_EQ(out.port, c.port);
    EXPECT_EQ(out.component, c.component);
    EXPECT_EQ(out.transport, c.transport);
  }
}

TEST(SdpTransportToken, Kinds) {
  EXPECT_EQ(TransportOf("RTP/AVP"), SdpTransport::kRtp);
  EXPECT_EQ(TransportOf("RTP/AVPF"), SdpTransport::kRtp);
  EXPECT_EQ(TransportOf("RTP/SAVP"), SdpTransport::kSrtp);
  EXPECT_EQ(TransportOf("RTP/SAVPF"), SdpTransport::kSrtp);
  EXPECT_EQ(TransportOf("RTP"), SdpTransport::kRtp);
  EXPECT_EQ(TransportOf("TCP/TLS/RTP/SAVP"), SdpTransport::kSsl);
  EXPECT_EQ(TransportOf("TCP/MSRP"), SdpTransport::kTcp);
  EXPECT_EQ(TransportOf("udp"), SdpTransport::kUdp);
  EXPECT_EQ(TransportOf("UDP/TLS/RTP/SAVPF"), SdpTransport::kUdp);
  EXPECT_EQ(TransportOf("rtp/avp"), SdpTransport::kUdp);
}

}  // namespace
}  // namespace zorv::sip
