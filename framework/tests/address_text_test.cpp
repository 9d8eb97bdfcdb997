// Addresses and ports read from text, checked against inet_pton.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "framework/address_text.h"

namespace zorv {
namespace {

IpAddr V4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return IpAddr(0, (a << 24) | (b << 16) | (c << 8) | d); }

TEST(AddressText, Ipv4DottedQuads) {
  struct Case {
    const char* text;
    bool ok;
    IpAddr address;
  } cases[] = {
      {"192.0.2.7", true, V4(192, 0, 2, 7)},
      {"0.0.0.0", true, IpAddr()},
      {"255.255.255.255", true, V4(255, 255, 255, 255)},
      {"10.1.2.3 and more", true, V4(10, 1, 2, 3)},  // text after the fourth number is ignored
      {"10.1.2.3:80", true, V4(10, 1, 2, 3)},
      {"256.1.1.1", false, IpAddr()},
      {"1.2.3", false, IpAddr()},
      {"a.b.c.d", false, IpAddr()},
      {"", false, IpAddr()},
  };
  for (const Case& c : cases) {
    IpAddr out(7, 7);
    EXPECT_EQ(ParseIpv4Address(out, c.text), c.ok) << c.text;
    EXPECT_TRUE(out == c.address) << c.text;
  }
  IpAddr out(7, 7);
  EXPECT_FALSE(ParseIpv4Address(out, nullptr));
  EXPECT_TRUE(out.IsUnspecified());
}

TEST(AddressText, Ipv6AgreesWithInetPton) {
  const char* texts[] = {"::", "::1", "1::", "2001:db8::1", "2001:DB8:0:0:0:0:0:1", "fe80::1:2:3:4",
                         "ff02::fb", "fd00::10", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8",
                         "1::8", "abcd:ef01:2345:6789:ABCD:EF01:2345:6789",
                         // malformed
                         "", ":", ":::", "1:", ":1", "1::2::3", "12345::", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7",
                         "g::1", "1:::2", "1:2:3:4:5:6:7:8::", "::1:2:3:4:5:6:7:8", "[::1]", "::1 "};
  for (const char* text : texts) {
    unsigned char b[16];
    const bool want = inet_pton(AF_INET6, text, b) == 1;
    IpAddr out(7, 7);
    EXPECT_EQ(ParseIpv6Address(out, text), want) << text;
    EXPECT_TRUE(out == (want ? IpAddr::FromIpv6(b) : IpAddr())) << text;
  }
  IpAddr out;
  EXPECT_TRUE(ParseIpv6Address(out, "::1]:80", 3));  // a window of a longer text
  EXPECT_TRUE(out == IpAddr(0, 1));
}

TEST(AddressText, IpAddressByItsColon) {
  IpAddr out(7, 7);
  EXPECT_TRUE(ParseIpAddress("2001:db8::1", out));
  EXPECT_TRUE(out == IpAddr(0x20010db800000000ull, 1));
  EXPECT_TRUE(ParseIpAddress("192.0.2.1", out));
  EXPECT_TRUE(out == V4(192, 0, 2, 1));
  EXPECT_FALSE(ParseIpAddress("example.org", out));
  EXPECT_TRUE(out.IsUnspecified());
}

TEST(AddressText, HostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    IpAddr address;
    uint16_t port;
  };
  const IpAddr untouched(7, 7);
  const Case cases[] = {
      {"192.0.2.7:443", true, V4(192, 0, 2, 7), 443},
      {"192.0.2.7", true, V4(192, 0, 2, 7), 0},
      {"proxy.example:8443", false, IpAddr(), 8443},  // a host name: no address, the port all the same
      {"1.2.3.4x:80", false, IpAddr(), 80},
      {"[2001:db8::1]:443", true, IpAddr(0x20010db800000000ull, 1), 443},
      {"[2001:db8::1]", true, IpAddr(0x20010db800000000ull, 1), 0},
      {"2001:db8::1", true, IpAddr(0x20010db800000000ull, 1), 0},
      {"[::1", false, untouched, 0},
      {"[::1]80", true, IpAddr(0, 1), 0},
      {"1.2.3.4:99999", true, V4(1, 2, 3, 4), 0},
      {"1.2.3.4:70000", true, V4(1, 2, 3, 4), 0},  // not cut to 16 bits
      {"1.2.3.4:", true, V4(1, 2, 3, 4), 0},
      {"", false, IpAddr(), 0},
  };
  for (const Case& c : cases) {
    IpAddr a = untouched;
    uint16_t port = 9;
    EXPECT_EQ(ParseHostPort(a, c.text, port), c.ok) << c.text;
    EXPECT_TRUE(a == c.address) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace zorv
