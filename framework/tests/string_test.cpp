// The framework string: capacity rule, shrinking, bounds of substr and
// find, byte-order comparison, and allocation failures.
#include <gtest/gtest.h>

#include <cstring>

#include "container_support.h"
#include "zorv/lyx/string.h"

namespace zorv {
namespace {

using lyx::string;
using StringTest = testing::HeapBalanced;

TEST_F(StringTest, DefaultStringOwnsNoBlockAndReadsAsEmpty) {
  string s;
  EXPECT_FALSE(s.owns_block());
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.capacity(), 0u);
  ASSERT_NE(s.c_str(), nullptr);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.c_str(), lyx::shared_empty_text());
}

TEST_F(StringTest, AppendingNothingKeepsTheStringBlockless) {
  string s;
  EXPECT_TRUE(s.append("abc", 0));
  EXPECT_TRUE(s.append(string()));
  EXPECT_TRUE(s.append(""));
  EXPECT_FALSE(s.owns_block());
}

TEST_F(StringTest, CapacityFollowsTheNeededByteCount) {
  // Characters appended one append at a time -> capacity after it.
  struct Step {
    const char* text;
    uint64_t capacity;
  } steps[] = {{"abc", 4}, {"d", 7}, {"ef", 7}, {"g", 8}, {"h", 15}, {"ijklmno", 16}, {"p", 31}};
  string s;
  std::string expected;
  for (const Step& step : steps) {
    ASSERT_TRUE(s.append(step.text));
    expected += step.text;
    EXPECT_EQ(s.capacity(), step.capacity) << "after " << expected;
    EXPECT_EQ(s.size(), expected.size());
    EXPECT_STREQ(s.c_str(), expected.c_str());
  }
}

TEST_F(StringTest, PushBackGrowsByTheSameRule) {
  string s;
  uint64_t expected[] = {2, 3, 4, 7, 7, 7, 8, 15};
  for (uint64_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(s.push_back(static_cast<char>('a' + i)));
    EXPECT_EQ(s.capacity(), expected[i]) << "characters: " << i + 1;
  }
  EXPECT_STREQ(s.c_str(), "abcdefgh");
}

TEST_F(StringTest, ResizeShrinksToAPowerOfTwoAndZeroKeepsOneByte) {
  // (start length, new length) -> capacity.
  struct Case {
    uint64_t from, to, capacity;
  } cases[] = {{20, 5, 8}, {20, 15, 16}, {20, 16, 31}, {3, 0, 1}, {3, 3, 4}, {3, 5, 7}};
  for (const Case& c : cases) {
    string s(std::string(c.from, 'x').c_str());
    ASSERT_TRUE(s.resize(c.to));
    EXPECT_EQ(s.size(), c.to) << c.from << " -> " << c.to;
    EXPECT_EQ(s.capacity(), c.capacity) << c.from << " -> " << c.to;
    EXPECT_EQ(std::strlen(s.c_str()), c.to < c.from ? c.to : c.from);
  }
  string three("abc");
  ASSERT_TRUE(three.resize(0));
  EXPECT_TRUE(three.owns_block());
  EXPECT_EQ(three.capacity(), 1u);
  EXPECT_EQ(three.c_str(), lyx::shared_empty_text());
}

TEST_F(StringTest, ReserveMakesRoomForTheTerminator) {
  string s;
  ASSERT_TRUE(s.reserve(4));
  EXPECT_EQ(s.capacity(), 7u);  // 5 bytes needed
  ASSERT_TRUE(s.reserve(2));
  EXPECT_EQ(s.capacity(), 7u);
  EXPECT_EQ(s.size(), 0u);
  EXPECT_FALSE(s.reserve(~uint64_t{0}));
  EXPECT_EQ(s.capacity(), 7u);
}

TEST_F(StringTest, SubstrClampsPositionAndCount) {
  string s("hello");
  struct Case {
    uint64_t pos, count;
    const char* expected;
  } cases[] = {{0, 5, "hello"}, {1, 3, "ell"}, {3, 100, "lo"}, {5, 1, ""}, {9, 2, ""}, {2, string::npos, "llo"}};
  for (const Case& c : cases) {
    string sub = s.substr(c.pos, c.count);
    EXPECT_STREQ(sub.c_str(), c.expected) << c.pos << "," << c.count;
  }
  EXPECT_FALSE(s.substr(9, 2).owns_block());
}

TEST_F(StringTest, FindReportsOffsetsAndRefusesNeedlesLongerThanTheRest) {
  string s("abcabc");
  struct Case {
    const char* needle;
    uint64_t pos, expected;
  } cases[] = {{"bc", 0, 1},          {"bc", 2, 4},         {"abcd", 0, string::npos}, {"abc", 4, string::npos},
               {"", 3, 3},            {"x", 0, string::npos}, {"c", 6, string::npos},  {"a", 7, string::npos}};
  for (const Case& c : cases) EXPECT_EQ(s.find(string(c.needle), c.pos), c.expected) << c.needle << "@" << c.pos;
}

TEST_F(StringTest, ComparisonIsByteOrderAndCaseFoldingIsSeparate) {
  string empty1, empty2;
  string only_terminator("x");
  ASSERT_TRUE(only_terminator.resize(0));
  EXPECT_TRUE(empty1 == empty2);
  EXPECT_TRUE(empty1 == only_terminator);
  EXPECT_FALSE(empty1 < empty2);
  EXPECT_FALSE(empty2 < empty1);
  EXPECT_TRUE(string("B") < string("a"));
  EXPECT_FALSE(string("a") < string("B"));
  EXPECT_TRUE(string("Host") == "Host");
  EXPECT_FALSE(string("Host") == "host");
  EXPECT_EQ(string("Host").casecmp("hOST"), 0);
  EXPECT_NE(string("Host").casecmp("hosts"), 0);
}

TEST_F(StringTest, EmbeddedNulCountsInSizeButEndsTheText) {
  string s;
  ASSERT_TRUE(s.append("ab\0cd", 5));
  EXPECT_EQ(s.size(), 5u);
  EXPECT_STREQ(s.c_str(), "ab");
  EXPECT_TRUE(s == "ab");
  EXPECT_EQ(s[3], 'c');
}

TEST_F(StringTest, CopiesOwnTheirBytes) {
  string a("abc");
  string b(a);
  string c;
  c = a;
  ASSERT_TRUE(b.append("d"));
  EXPECT_STREQ(a.c_str(), "abc");
  EXPECT_STREQ(b.c_str(), "abcd");
  EXPECT_STREQ(c.c_str(), "abc");
  EXPECT_NE(a.c_str(), c.c_str());
  EXPECT_STREQ((a + b).c_str(), "abcabcd");
  c.assign("xy");
  EXPECT_STREQ(c.c_str(), "xy");
}

TEST_F(StringTest, AppendingAndAssigningFromItselfIsSafe) {
  string s("abcdefg");  // 8 bytes stored in a block of 8: the next byte moves it
  ASSERT_TRUE(s.append(s));
  EXPECT_STREQ(s.c_str(), "abcdefgabcdefg");
  ASSERT_TRUE(s.append(s.c_str() + 12, 2));
  EXPECT_STREQ(s.c_str(), "abcdefgabcdefgfg");
  s.assign(s.c_str() + 7);
  EXPECT_STREQ(s.c_str(), "abcdefgfg");
}

TEST_F(StringTest, RefusedBlocksLeaveTheStringAsItWas) {
  string blockless;
  string full("abcdefg");  // capacity 8, all used
  ASSERT_EQ(full.capacity(), 8u);
  {
    testing::HeapExhausted no_memory;
    EXPECT_FALSE(blockless.append("x"));
    EXPECT_FALSE(blockless.push_back('x'));
    EXPECT_FALSE(blockless.resize(3));
    EXPECT_FALSE(blockless.reserve(1));
    EXPECT_FALSE(blockless.owns_block());

    EXPECT_FALSE(full.append("h"));
    EXPECT_FALSE(full.push_back('h'));
    EXPECT_FALSE(full.resize(20));
    EXPECT_FALSE(full.reserve(8));
    EXPECT_STREQ(full.c_str(), "abcdefg");
    EXPECT_EQ(full.capacity(), 8u);

    // Shrinking needs a smaller block; without one the larger block stays.
    EXPECT_TRUE(full.resize(2));
    EXPECT_STREQ(full.c_str(), "ab");
    EXPECT_EQ(full.capacity(), 8u);

    string copy(full);
    EXPECT_FALSE(copy.owns_block());
    EXPECT_STREQ(copy.c_str(), "");

    full.assign("abc");  // the old contents are gone first
    EXPECT_EQ(full.size(), 0u);
    EXPECT_FALSE(full.owns_block());
  }
}

}  // namespace
}  // namespace zorv
