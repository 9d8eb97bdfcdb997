// The header check and the two name walkers over hostile messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_message.h"
#include "pktbuild/dns_wire.h"
#include "zorv/flow_buffer.h"

namespace zorv::dns {
namespace {

using namespace dnswire;

// A message held in one or more segments (split at the given positions).
struct Message {
  explicit Message(const std::string& bytes, std::vector<size_t> cuts = {}) {
    size_t from = 0;
    cuts.push_back(bytes.size());
    for (size_t cut : cuts) {
      if (cut > from) buffer.Append(bytes.data() + from, cut - from);
      from = cut;
    }
    view = FlowString(&buffer, 0, bytes.size());
  }
  FlowBuffer buffer;
  FlowString view;
};

std::string Text(const lyx::string& s) { return std::string(s.c_str(), s.size()); }

TEST(DnsHeaderTest, PlausibleHeaders) {
  struct Case {
    uint8_t flags, codes;
    bool tcp, plausible;
  } cases[] = {
      {0x01, 0x00, false, true},   // a query
      {0x81, 0x80, false, true},   // a response
      {0x28, 0x0A, false, true},   // opcode 5 (UPDATE), rcode 10
      {0x30, 0x00, false, false},  // opcode 6
      {0x81, 0x0B, false, false},  // rcode 11
      {0x81, 0x40, false, false},  // Z set
      {0x83, 0x80, false, true},   // TC over UDP
      {0x83, 0x80, true, false},   // TC over TCP
  };
  for (const Case& c : cases)
    EXPECT_EQ(HeaderPlausible(c.flags, c.codes, c.tcp), c.plausible) << int(c.flags) << " " << int(c.codes);
}

TEST(DnsNameTest, DecodesLabelsAndPointers) {
  // Header, then "www.example.org" at 12, then "mail" + pointer to 16.
  const std::string m = Head(1, kResponseFlags, 1, 0) + Name("www.example.org") + Bytes({4}) + "mail" + Pointer(16);
  Message msg(m);
  lyx::string text;
  uint64_t end = 0;
  ASSERT_TRUE(DecodeDnsName(msg.view, 12, end, text));
  EXPECT_EQ(Text(text), "www.example.org");
  EXPECT_EQ(end, 12u + 17u);
  ASSERT_TRUE(DecodeDnsName(msg.view, 29, end, text));
  EXPECT_EQ(Text(text), "mail.example.org");
  EXPECT_EQ(end, m.size());  // a pointer in the last two bytes ends the name there
  ASSERT_TRUE(SkipDnsName(msg.view, 29, end));
  EXPECT_EQ(end, m.size());
}

TEST(DnsNameTest, RootAndCaseAreKept) {
  Message msg(Head(1, kQueryFlags, 1, 0) + Name("") + U16(2) + U16(1) + Name("WwW.ExAmple.ORG"));
  lyx::string text("x");
  uint64_t end = 0;
  ASSERT_TRUE(DecodeDnsName(msg.view, 12, end, text));
  EXPECT_EQ(Text(text), "");
  EXPECT_EQ(end, 13u);
  ASSERT_TRUE(DecodeDnsName(msg.view, 17, end, text));
  EXPECT_EQ(Text(text), "WwW.ExAmple.ORG");
}

TEST(DnsNameTest, ANameEndingInTheLastByteIsWhole) {
  Message msg(Head(1, kQueryFlags, 1, 0) + Name("a.example"));
  lyx::string text;
  uint64_t end = 0;
  ASSERT_TRUE(DecodeDnsName(msg.view, 12, end, text));
  EXPECT_EQ(end, msg.view.length);
  ASSERT_TRUE(SkipDnsName(msg.view, 12, end));
  EXPECT_EQ(end, msg.view.length);
}

TEST(DnsNameTest, MalformedNamesFailAndNeverRunAway) {
  const std::string h = Head(1, kResponseFlags, 1, 0);
  struct Case {
    const char* what;
    std::string message;
    bool skip_ok;  // SkipDnsName does not follow pointers
  } cases[] = {
      {"pointer to itself", h + Pointer(12), true},
      {"two pointers to each other", h + Pointer(14) + Pointer(12), true},
      {"label then pointer back to it", h + Bytes({3}) + "abc" + Pointer(12), true},
      {"forward pointer into a loop", h + Pointer(14) + Bytes({1}) + "x" + Pointer(14), true},
      {"pointer past the end", h + Pointer(0x3FFF), true},
      {"label past the end", h + Bytes({10}) + "abc", false},
      {"label that ends at the end without its zero", h + Bytes({3}) + "abc", false},
      {"no terminating zero", h + Bytes({1}) + "a" + Bytes({1}), false},
      {"half a pointer", h + Bytes({0xC0}), false},
      {"reserved label type 0x40", h + Bytes({0x41, 'a', 0}), false},
      {"reserved label type 0x80", h + Bytes({0x81, 'a', 0}), false},
      {"empty", h, false},
  };
  for (const Case& c : cases) {
    Message msg(c.message);
    lyx::string text;
    uint64_t end = 0;
    EXPECT_FALSE(DecodeDnsName(msg.view, 12, end, text)) << c.what;
    EXPECT_EQ(SkipDnsName(msg.view, 12, end), c.skip_ok) << c.what;
    if (c.skip_ok) {
      EXPECT_LE(end, msg.view.length) << c.what;
    }
  }
}

TEST(DnsNameTest, NamesLongerThanTheProtocolAllowsAreRefused) {
  std::string labels;
  for (int i = 0; i < 5; ++i) labels += Bytes({63}) + std::string(63, 'a');  // 320 bytes
  Message msg(Head(1, kQueryFlags, 1, 0) + labels + Bytes({0}) + U16(1) + U16(1));
  lyx::string text;
  uint64_t end = 0;
  EXPECT_FALSE(DecodeDnsName(msg.view, 12, end, text));
}

TEST(DnsNameTest, LabelsAcrossSegmentsDecode) {
  const std::string m = Head(1, kQueryFlags, 1, 0) + Name("segments.example.org");
  Message msg(m, {14, 20, 30});
  lyx::string text;
  uint64_t end = 0;
  ASSERT_TRUE(DecodeDnsName(msg.view, 12, end, text));
  EXPECT_EQ(Text(text), "segments.example.org");
}

TEST(DnsBonjourTest, ServiceNames) {
  struct Case {
    const char* name;
    bool bonjour;
  } cases[] = {
      {"_ipp._tcp.local", true},
      {"_airplay._tcp.local", true},
      {"_sleep-proxy._udp.local", true},
      {"printer._ipp._tcp.local", true},
      {"a.b._http._tcp.local", true},
      {"_ipp._tcp.example", false},              // last label not local
      {"_i_pp._tcp.local", false},               // underscore inside the service label
      {"ipp._tcp.local", false},                 // no leading underscore
      {"_abcdefghijklmno._tcp.local", false},    // 16-byte service label
      {"_abcdefghijklmn._tcp.local", true},      // 15 bytes
      {"_ipp._sctp.local", false},
      {"host.local", false},
      {"_x._tcp.local", true},
  };
  for (const Case& c : cases) {
    Message msg(Head(0, 0, 1, 0) + Question(Name(c.name), kPtr));
    EXPECT_EQ(IsBonjourName(msg.view), c.bonjour) << c.name;
  }
  Message truncated(Head(0, 0, 1, 0) + Name("_ipp._tcp.local"));  // no QTYPE/QCLASS
  EXPECT_FALSE(IsBonjourName(truncated.view));
}

}  // namespace
}  // namespace zorv::dns
