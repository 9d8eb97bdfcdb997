// The compact attribute list of a report record: what it keeps, in which
// order it reads back, and how it marks what its bounds leave out.
#include "attribute_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv {
namespace {

// Every value as "name=value", grouped as the report writes them, with a
// '|' before each name's first value, "(cut N)" after a value cut short of
// its N bytes and "(+N)" after a name's last value when N were left out.
std::string Read(const AttributeList& list) {
  std::string out;
  list.ForEach([&](const AttributeView& v) {
    if (v.first) out += '|';
    out += std::string(v.name) + "=" + std::string(v.text);
    if (v.cut) out += "(cut " + std::to_string(v.length) + ")";
    if (v.left_out) out += "(+" + std::to_string(v.left_out) + ")";
    out += ";";
  });
  return out;
}

TEST(AttributeListTest, NamesReadInTheOrderOfTheirFirstValueWithTheirValuesTogether) {
  AttributeList list;
  list.Add("dns.query", "a.example", 1);
  list.Add("dns.answer", "192.0.2.1", 2);
  list.Add("dns.query", "b.example", 3);
  list.Add("dns.query", "a.example", 4);  // a repeated value is a value of its own
  list.Add("dns.answer", "", 5);          // an empty value is a value
  EXPECT_EQ(Read(list), "|dns.query=a.example;dns.query=b.example;dns.query=a.example;|dns.answer=192.0.2.1;dns.answer=;");
}

TEST(AttributeListTest, KeepsTheFirstValuesOfANameUpToTheBoundAndCountsTheRest) {
  AttributeList list;
  for (size_t i = 0; i < AttributeList::kMaxValuesPerName + 10; ++i) list.Add("n", std::to_string(i % 3), i);
  list.Add("other", "x", 99);  // another name has room of its own
  const auto unpacked = list.Unpack();
  ASSERT_EQ(unpacked.size(), 2u);
  EXPECT_EQ(unpacked[0].values.size(), AttributeList::kMaxValuesPerName);
  EXPECT_EQ(unpacked[0].values.back().frame, AttributeList::kMaxValuesPerName - 1);
  EXPECT_EQ(unpacked[0].left_out, 10u);
  EXPECT_EQ(unpacked[1].values.size(), 1u);
  EXPECT_EQ(unpacked[1].left_out, 0u);
}

// Bytes that are not all printable read as hex; every one is kept, also
// when it reads as a value before it.
TEST(AttributeListTest, BinaryValuesReadAsHexAndEveryOneIsKept) {
  AttributeList list;
  list.Add("v", std::string("\x01\xab", 2), 1);
  list.Add("v", "0x01ab", 2);
  list.Add("v", "0x01AB", 3);
  list.Add("w", "0x01ab", 4);
  list.Add("w", std::string("\x01\xab", 2), 5);
  EXPECT_EQ(Read(list), "|v=0x01ab;v=0x01ab;v=0x01AB;|w=0x01ab;w=0x01ab;");
}

// Values with every byte, lengths past one LEB128 byte and large frame
// numbers come back as they were added, cut ones with their full length.
TEST(AttributeListTest, UnpackGivesBackNamesValuesAndFramesAndPackRebuildsTheList) {
  const std::string binary("\x00\x80\xff\n", 4);
  const std::string long_value(300, 'v');
  const std::string longer(AttributeList::kMaxValueBytes + 100, 'w');
  AttributeList list;
  list.Add("bin", binary, 0);
  list.Add("long", long_value, uint64_t{1} << 40);
  list.Add("bin", "two", 7);
  list.Add("long", longer, 8);
  list.LeaveOut("long", 5);
  const auto unpacked = list.Unpack();
  ASSERT_EQ(unpacked.size(), 2u);
  EXPECT_EQ(unpacked[0].name, "bin");
  ASSERT_EQ(unpacked[0].values.size(), 2u);
  EXPECT_EQ(unpacked[0].values[0].bytes, binary);
  EXPECT_FALSE(unpacked[0].values[0].cut());
  EXPECT_EQ(unpacked[0].values[1].frame, 7u);
  ASSERT_EQ(unpacked[1].values.size(), 2u);
  EXPECT_EQ(unpacked[1].values[0].bytes, long_value);
  EXPECT_EQ(unpacked[1].values[0].frame, uint64_t{1} << 40);
  EXPECT_EQ(unpacked[1].values[1].bytes, longer.substr(0, AttributeList::kMaxValueBytes));
  EXPECT_EQ(unpacked[1].values[1].length, longer.size());
  EXPECT_EQ(unpacked[1].left_out, 5u);
  EXPECT_EQ(Read(AttributeList::Pack(unpacked)), Read(list));
}

TEST(AttributeListTest, AnOverlongNameIsCutAndStillReadsBack) {
  AttributeList list;
  const std::string name(400, 'n');
  list.Add(name, "v", 1);
  list.Add(name, "w", 2);
  const auto unpacked = list.Unpack();
  ASSERT_EQ(unpacked.size(), 1u);
  EXPECT_EQ(unpacked[0].name, name.substr(0, AttributeList::kMaxNameBytes));
  EXPECT_EQ(unpacked[0].values.size(), 2u);
}

// What a record keeps is a small multiple of the text it reports.
TEST(AttributeListTest, CostsLittleMoreThanItsText) {
  AttributeList list;
  size_t text = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "attr" + std::to_string(i % 5);
    const std::string value = "value-number-" + std::to_string(i);
    text += name.size() + value.size();
    list.Add(name, value, static_cast<uint64_t>(i));
  }
  list.ShrinkToFit();
  EXPECT_LT(list.capacity(), 2 * text);
}

// Every value as it reads, whatever the values before it; the two bounds
// and their marks.
struct ValuesCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> added;  // name, value
  std::string expected;
};

std::string Repeated(const std::string& name, const std::string& value, size_t n) {
  std::string out = "|";
  for (size_t i = 0; i < n; ++i) out += name + "=" + value + ";";
  return out;
}

TEST(AttributeListTest, EveryValueIsKeptInOrderUpToTheMarkedBounds) {
  const std::string url = "/watch?v=abc";
  const std::string long_url = "/" + std::string(AttributeList::kMaxValueBytes + 99, 'p');
  std::vector<std::pair<std::string, std::string>> many;
  for (size_t i = 0; i < 200; ++i) many.emplace_back("p", "1");
  many.emplace_back("id", "v");
  std::vector<std::pair<std::string, std::string>> past;
  for (size_t i = 0; i < AttributeList::kMaxValuesPerName + 3; ++i) past.emplace_back("u", url);
  past.emplace_back("code", "200");
  const std::vector<ValuesCase> cases = {
      {"three equal values", {{"u", url}, {"u", url}, {"u", url}}, Repeated("u", url, 3)},
      {"equal values between others", {{"u", url}, {"c", "200"}, {"u", url}, {"c", "200"}},
       "|u=" + url + ";u=" + url + ";|c=200;c=200;"},
      {"a name after 200 values of another", many, Repeated("p", "1", 200) + "|id=v;"},
      {"a value past the longest kept", {{"u", long_url}},
       "|u=" + long_url.substr(0, AttributeList::kMaxValueBytes) + "(cut " + std::to_string(long_url.size()) + ");"},
      {"a value exactly as long as the longest kept", {{"u", long_url.substr(0, AttributeList::kMaxValueBytes)}},
       "|u=" + long_url.substr(0, AttributeList::kMaxValueBytes) + ";"},
      {"values past a name's bound", past,
       Repeated("u", url, AttributeList::kMaxValuesPerName).substr(0, Repeated("u", url, AttributeList::kMaxValuesPerName).size() - 1) +
           "(+3);|code=200;"},
  };
  for (const ValuesCase& c : cases) {
    AttributeList list;
    uint64_t frame = 0;
    for (const auto& [name, value] : c.added) list.Add(name, value, ++frame);
    EXPECT_EQ(Read(list), c.expected) << c.what;
  }
}

// The values of one packet, gathered apart, join the record in their order
// and with what their own bound left out; the record's bound holds over
// both.
TEST(AttributeListTest, TakeAllAppendsInOrderAndKeepsOneBoundOverBoth) {
  AttributeList record;
  for (size_t i = 0; i < AttributeList::kMaxValuesPerName - 2; ++i) record.Add("n", "r", 1);
  AttributeList packet;
  for (size_t i = 0; i < AttributeList::kMaxValuesPerName + 4; ++i) packet.Add("n", std::to_string(i), 0);
  packet.Add("m", "x", 0);
  record.TakeAll(packet, 9);
  EXPECT_TRUE(packet.empty());
  const auto unpacked = record.Unpack();
  ASSERT_EQ(unpacked.size(), 2u);
  ASSERT_EQ(unpacked[0].values.size(), AttributeList::kMaxValuesPerName);
  EXPECT_EQ(unpacked[0].values[AttributeList::kMaxValuesPerName - 2].bytes, "0");
  EXPECT_EQ(unpacked[0].values.back().bytes, "1");
  EXPECT_EQ(unpacked[0].values.back().frame, 9u);
  EXPECT_EQ(unpacked[0].left_out, AttributeList::kMaxValuesPerName + 4 - 2);
  EXPECT_EQ(unpacked[1].values.size(), 1u);
}

TEST(AttributeListTest, ACopyKeepsTheValuesAndTheCounts) {
  AttributeList list;
  for (size_t i = 0; i < AttributeList::kMaxValuesPerName + 1; ++i) list.Add("n", "v", i);
  AttributeList copy(list);
  list.Add("n", "v", 5);
  EXPECT_EQ(copy.Unpack().front().values.size(), AttributeList::kMaxValuesPerName);
  EXPECT_EQ(copy.Unpack().front().left_out, 1u);
  EXPECT_EQ(list.Unpack().front().left_out, 2u);
}

}  // namespace
}  // namespace zorv
