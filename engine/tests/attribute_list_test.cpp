// The compact attribute list of a report record: what it keeps, in which
// order it reads back, and what it refuses.
#include "attribute_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv {
namespace {

// Every value as "name=value", grouped as the report writes them, with a
// '|' before each name's first value.
std::string Read(const AttributeList& list) {
  std::string out;
  list.ForEach([&](std::string_view name, std::string_view value, bool first) {
    if (first) out += '|';
    out += std::string(name) + "=" + std::string(value) + ";";
  });
  return out;
}

TEST(AttributeListTest, NamesReadInTheOrderOfTheirFirstValueWithTheirValuesTogether) {
  AttributeList list;
  list.Add("dns.query", "a.example", 1);
  list.Add("dns.answer", "192.0.2.1", 2);
  list.Add("dns.query", "b.example", 3);
  list.Add("dns.query", "a.example", 4);  // present: dropped
  list.Add("dns.answer", "", 5);          // an empty value is a value
  EXPECT_EQ(Read(list), "|dns.query=a.example;dns.query=b.example;|dns.answer=192.0.2.1;dns.answer=;");
}

TEST(AttributeListTest, KeepsAtMostTheCapOfDistinctValuesPerName) {
  AttributeList list;
  for (size_t i = 0; i < AttributeList::kMaxValuesPerName + 10; ++i) list.Add("n", std::to_string(i), i);
  list.Add("other", "x", 99);  // another name has room of its own
  const auto unpacked = list.Unpack();
  ASSERT_EQ(unpacked.size(), 2u);
  EXPECT_EQ(unpacked[0].second.size(), AttributeList::kMaxValuesPerName);
  EXPECT_EQ(unpacked[0].second.back().text, std::to_string(AttributeList::kMaxValuesPerName - 1));
  EXPECT_EQ(unpacked[1].second.size(), 1u);
}

// Bytes that are not all printable read as hex; a printable value that
// spells that hex is the same value.
TEST(AttributeListTest, BinaryValuesReadAsHexAndMatchTheirHexText) {
  AttributeList list;
  list.Add("v", std::string("\x01\xab", 2), 1);
  list.Add("v", "0x01ab", 2);  // reads the same: dropped
  list.Add("v", "0x01AB", 3);  // another text
  list.Add("w", "0x01ab", 4);
  list.Add("w", std::string("\x01\xab", 2), 5);  // reads as the text before it
  EXPECT_EQ(Read(list), "|v=0x01ab;v=0x01AB;|w=0x01ab;");
}

// Values with every byte, lengths past one LEB128 byte and large frame
// numbers come back as they read.
TEST(AttributeListTest, UnpackGivesBackNamesValuesAndFramesAndPackRebuildsTheList) {
  const std::string binary("\x00\x80\xff\n", 4);
  const std::string long_value(300, 'v');
  AttributeList list;
  list.Add("bin", binary, 0);
  list.Add("long", long_value, uint64_t{1} << 40);
  list.Add("bin", "two", 7);
  const auto unpacked = list.Unpack();
  ASSERT_EQ(unpacked.size(), 2u);
  EXPECT_EQ(unpacked[0].first, "bin");
  ASSERT_EQ(unpacked[0].second.size(), 2u);
  EXPECT_EQ(unpacked[0].second[0].text, "0x0080ff0a");
  EXPECT_EQ(unpacked[0].second[1].frame, 7u);
  EXPECT_EQ(unpacked[1].second[0].text, long_value);
  EXPECT_EQ(unpacked[1].second[0].frame, uint64_t{1} << 40);
  EXPECT_EQ(Read(AttributeList::Pack(unpacked)), Read(list));
}

TEST(AttributeListTest, AnOverlongNameIsCutAndStillReadsBack) {
  AttributeList list;
  const std::string name(400, 'n');
  list.Add(name, "v", 1);
  list.Add(name, "w", 2);
  const auto unpacked = list.Unpack();
  ASSERT_EQ(unpacked.size(), 1u);
  EXPECT_EQ(unpacked[0].first, name.substr(0, AttributeList::kMaxNameBytes));
  EXPECT_EQ(unpacked[0].second.size(), 2u);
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

}  // namespace
}  // namespace zorv
