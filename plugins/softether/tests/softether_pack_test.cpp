// The PACK reader: well-formed, truncated and hostile element lists.
#include <gtest/gtest.h>

#include <string>

#include "pktbuild/softether_pack.h"
#include "softether_pack.h"
#include "testkit/packet_view_support.h"

namespace zorv {
namespace {

namespace pw = packwire;

struct Read {
  bool ok = false;
  PackResult result;
  std::string hostname;
};

Read ReadMessage(const std::string& bytes) {
  FlowBuffer b;
  const PacketView v = testing::ViewOf(b, bytes, 0, 1);
  Read r;
  r.ok = ReadPack(v, r.result);
  if (r.result.target_hostname.length > 0 && r.result.target_hostname.length < 4096) {
    r.hostname.resize(r.result.target_hostname.length);
    b.Copy(r.hostname.data(), r.result.target_hostname.offset, r.result.target_hostname.length);
  }
  return r;
}

const std::string kDest = pw::Str("dest_ip", "198.51.100.7");

struct Case {
  const char* what;
  std::string message;
  bool ok;
};

TEST(SoftetherPack, AcceptsAndRefusesElementLists) {
  const std::string big_size = pw::U32(0xFFFFFFFC);
  const Case cases[] = {
      {"one string", pw::Message({kDest}), true},
      {"every type", pw::Message({pw::Int("n", 5), pw::Element("d", pw::kData, pw::SizedValue("xyz")),
                                  pw::Str("s", "t"), pw::Element("u", pw::kUnicode, pw::SizedValue("ab")),
                                  pw::Element("q", pw::kInt64, pw::Int64Value(1))}),
       true},
      {"empty data value", pw::Message({pw::Element("d", pw::kData, pw::SizedValue(""))}), true},
      {"sixteen elements", pw::Message(std::vector<std::string>(16, pw::Int("n", 1))), true},
      {"seventeen elements", pw::Message(std::vector<std::string>(17, pw::Int("n", 1))), false},
      {"no element", pw::Message({}) + pw::Int("n", 1), false},
      {"count only", pw::U32(1), false},
      {"count past the end", pw::Message(3, {kDest, kDest}), false},
      {"count below the elements", pw::Message(3, {kDest, kDest, kDest, "garbage"}), true},
      {"name length 0", pw::Message({pw::RawElement(0, "", pw::kInt, 1, pw::IntValue(1))}), false},
      {"name past the end", pw::Message({pw::RawElement(200, "dest_ip", pw::kInt, 1, pw::IntValue(1))}), false},
      {"name length near 2^32", pw::Message({pw::RawElement(0xFFFFFFFF, "x", pw::kInt, 1, pw::IntValue(1))}), false},
      {"type 5", pw::Message({pw::RawElement(2, "x", 5, 1, pw::IntValue(1))}), false},
      {"two values", pw::Message({pw::RawElement(2, "x", pw::kInt, 2, pw::IntValue(1) + pw::IntValue(1))}), false},
      {"no value count", pw::U32(1) + pw::U32(2) + "x" + pw::U32(0), false},
      {"integer cut", pw::Message({pw::RawElement(2, "x", pw::kInt, 1, "\x01\x02")}), false},
      {"64-bit integer cut", pw::Message({pw::RawElement(2, "x", pw::kInt64, 1, pw::U32(1) + "\x01")}), false},
      {"string past the end", pw::Message({pw::Element("s", pw::kString, pw::U32(9) + "abc")}), false},
      {"data past the end", pw::Message({pw::Element("d", pw::kData, pw::U32(9) + "abc")}), false},
      // 2^32 - 4: in 32 bits size + 4 wraps to 0 and the size field would
      // be read again as the next element.
      {"data size 0xFFFFFFFC", pw::Message(2, {pw::Element("d", pw::kData, big_size), pw::Int("n", 1)}), false},
      {"unicode size 0xFFFFFFFC", pw::Message({pw::Element("u", pw::kUnicode, big_size + "abcd")}), false},
      {"string size 0xFFFFFFFC", pw::Message({pw::Element("s", pw::kString, big_size + "abcd")}), false},
      {"dest_ip as data", pw::Message({pw::Element("dest_ip", pw::kData, pw::SizedValue("not an address"))}), true},
      {"result_port as string", pw::Message({pw::Str("result_port", "0")}), true},
      {"result_port 0", pw::Message({pw::Int("result_port", 0)}), false},
      {"result_port 65536", pw::Message({pw::Int("result_port", 65536)}), false},
      {"dest_ip host name", pw::Message({pw::Str("dest_ip", "vpn.example.org")}), false},
      {"dest_ip empty", pw::Message({pw::Str("dest_ip", "")}), false},
      {"dest_ip part above 255", pw::Message({pw::Str("dest_ip", "198.51.100.256")}), false},
      {"dest_ip three parts", pw::Message({pw::Str("dest_ip", "198.51.100")}), false},
      {"dest_ip IPv6", pw::Message({pw::Str("dest_ip", "2001:db8::1")}), false},
      {"result_ip trailing text", pw::Message({pw::Str("result_ip", "198.51.100.7x")}), false},
      {"other name with any text", pw::Message({pw::Str("dest_iP", "vpn.example.org")}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadMessage(c.message).ok, c.ok) << c.what;
}

TEST(SoftetherPack, KeepsTheFourValues) {
  const Read r = ReadMessage(pw::Message({pw::Str("target_hostname", "vpn.example.org"), kDest,
                                          pw::Str("result_ip", "203.0.113.9"), pw::Int("result_port", 70000)}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.result.dest_ip, IpAddr(0, 0xC6336407));
  EXPECT_EQ(r.result.result_ip, IpAddr(0, 0xCB007109));
  EXPECT_EQ(r.result.result_port, 4464);  // the low 16 bits of 70000
  EXPECT_EQ(r.hostname, "vpn.example.org");
}

TEST(SoftetherPack, NamesCompareByteForByteAndTheLaterValueWins) {
  const Read skipped = ReadMessage(pw::Message({pw::Str("Dest_ip", "198.51.100.7"), pw::Str("dest_ip ", "1.2.3.4")}));
  ASSERT_TRUE(skipped.ok);
  EXPECT_TRUE(skipped.result.dest_ip.IsUnspecified());

  const Read twice = ReadMessage(pw::Message({kDest, pw::Str("dest_ip", "198.51.100.8")}));
  ASSERT_TRUE(twice.ok);
  EXPECT_EQ(twice.result.dest_ip, IpAddr(0, 0xC6336408));

  const Read empty_name = ReadMessage(pw::Message({pw::Str("target_hostname", "")}));
  ASSERT_TRUE(empty_name.ok);
  EXPECT_EQ(empty_name.result.target_hostname.length, 0u);
}

TEST(SoftetherPack, EveryCutOfAWellFormedMessageFailsWithoutReadingPastIt) {
  const std::string whole = pw::Message({pw::Str("target_hostname", "vpn.example.org"), kDest,
                                         pw::Element("d", pw::kData, pw::SizedValue("xyz")),
                                         pw::Element("q", pw::kInt64, pw::Int64Value(7)), pw::Int("result_port", 443)});
  ASSERT_TRUE(ReadMessage(whole).ok);
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(ReadMessage(whole.substr(0, n)).ok) << n;
}

TEST(SoftetherPack, ElementReaderStopsAtTheNextElement) {
  const std::string first = pw::Int("n", 1);
  FlowBuffer b;
  const PacketView v = testing::ViewOf(b, pw::Message({first, kDest}), 0, 1);
  PackResult r;
  uint64_t pos = 4;
  ASSERT_TRUE(ReadPackElement(v, pos, r));
  EXPECT_EQ(pos, 4 + first.size());
  ASSERT_TRUE(ReadPackElement(v, pos, r));
  EXPECT_EQ(pos, v.size);
  EXPECT_FALSE(ReadPackElement(v, pos, r));
  uint64_t beyond = v.size + 100;
  EXPECT_FALSE(ReadPackElement(v, beyond, r));
}

}  // namespace
}  // namespace zorv
