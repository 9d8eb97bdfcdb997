// The trie: case folding, whole-text matching, removal that keeps other
// texts' identifiers, sorted children, allocation failure, deep texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container_support.h"
#include "framework/trie.h"

namespace zorv {
namespace {

using TrieTest = testing::HeapBalanced;

struct Found {
  std::vector<int> ids;
  uint64_t matched = 0;
};

void Collect(const char*, uint64_t length, uint64_t start, uint64_t matched, void* context, int id) {
  auto* f = static_cast<Found*>(context);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(matched, length);
  f->ids.push_back(id);
  f->matched = matched;
}

template <typename Trie>
std::vector<int> Ids(const Trie& t, const std::string& text) {
  Found f;
  uint64_t n = t.lookup(text.data(), text.size(), &Collect, &f);
  EXPECT_EQ(n, f.ids.size());
  return f.ids;
}

TEST_F(TrieTest, LookupIgnoresCaseAndReportsEveryIdentifierInOrder) {
  nocase_trie t;
  ASSERT_TRUE(t.insert("watch", 5));
  ASSERT_TRUE(t.insert("WATCH", 7));
  Found f;
  EXPECT_EQ(t.lookup("Watch", 5, &Collect, &f), 2u);
  EXPECT_EQ(f.ids, (std::vector<int>{5, 7}));
  EXPECT_EQ(f.matched, 5u);
  EXPECT_EQ(t.lookup("wATCH", nullptr, nullptr), 2u);
}

TEST_F(TrieTest, OnlyWholeTextsMatch) {
  nocase_trie nocase;
  exact_trie exact;
  ASSERT_TRUE(nocase.insert("watch", 5));
  ASSERT_TRUE(nocase.insert("watched", 6));
  ASSERT_TRUE(exact.insert("watch", 5));
  ASSERT_TRUE(exact.insert("Watch", 8));
  struct Case {
    const char* text;
    std::vector<int> nocase_ids, exact_ids;
  } cases[] = {
      {"watch", {5}, {5}}, {"WATCHED", {6}, {}}, {"Watch", {5}, {8}}, {"wat", {}, {}},
      {"watchx", {}, {}},  {"", {}, {}},          {"w", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ids(nocase, c.text), c.nocase_ids) << c.text;
    EXPECT_EQ(Ids(exact, c.text), c.exact_ids) << c.text;
  }
  EXPECT_EQ(nocase.lookup(nullptr, 3, &Collect, nullptr), 0u);
}

TEST_F(TrieTest, RemovalTakesOneIdentifierAndKeepsEveryOtherText) {
  int64_t empty = testing::LiveHeapBytes();
  nocase_trie t;
  ASSERT_TRUE(t.insert("watch", 5));
  ASSERT_TRUE(t.insert("WATCH", 7));
  ASSERT_TRUE(t.insert("watched", 9));
  ASSERT_TRUE(t.insert("wat", 5));
  EXPECT_TRUE(t.remove("watch", 5));
  EXPECT_EQ(Ids(t, "watch"), (std::vector<int>{7}));
  EXPECT_EQ(Ids(t, "watched"), (std::vector<int>{9}));
  EXPECT_EQ(Ids(t, "wat"), (std::vector<int>{5}));  // a shorter text on the path keeps its 5
  EXPECT_FALSE(t.remove("watch", 5));
  EXPECT_FALSE(t.remove("watcher", 9));
  EXPECT_FALSE(t.remove("", 9));
  EXPECT_TRUE(t.remove("watched", 9));
  EXPECT_EQ(Ids(t, "watch"), (std::vector<int>{7}));  // a leaf with identifiers stays
  EXPECT_TRUE(t.remove("WaTcH", 7));
  EXPECT_TRUE(t.remove("wat", 5));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(testing::LiveHeapBytes(), empty);
}

TEST_F(TrieTest, ChildrenStaySortedByFoldedCharacter) {
  nocase_trie t;
  const std::string names = "qWeRtYuIoPaSdFgHjKlZxCvBnM0123456789-_.";
  for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(t.insert(names.substr(i, 1).c_str(), static_cast<int>(i)));
  const auto& children = t.root().children();
  ASSERT_EQ(children.size(), names.size());
  for (uint64_t i = 1; i < children.size(); ++i)
    EXPECT_LT(murb_toupper(children[i - 1]->character()), murb_toupper(children[i]->character()));
  for (size_t i = 0; i < names.size(); ++i) {
    std::string lower(1, static_cast<char>(murb_tolower(names[i])));
    EXPECT_EQ(Ids(t, lower), (std::vector<int>{static_cast<int>(i)})) << lower;
  }
  EXPECT_EQ(nocase_trie::child(&t.root(), '!'), nullptr);
  EXPECT_EQ(nocase_trie::child(&t.root(), 0xE9), nullptr);
  ASSERT_TRUE(t.insert("\xE9t\xE9", 1));
  EXPECT_EQ(Ids(t, "\xE9t\xE9"), (std::vector<int>{1}));
}

TEST_F(TrieTest, RefusedMemoryFailsTheInsertionAndLeavesNothingBehind) {
  nocase_trie t;
  ASSERT_TRUE(t.insert("ab", 1));
  int64_t before = testing::LiveHeapBytes();
  struct Case {
    const char* text;
    int64_t allowance;  // bytes the heap still grants (one node: the walk fails at the second)
  } cases[] = {{"abc", 0}, {"xyz", 0}, {"xyz", sizeof(nocase_trie::node) + sizeof(uint64_t)}, {"ab", 0}};
  for (const Case& c : cases) {
    ClearError();
    {
      testing::HeapAllowance limit(c.allowance ? c.allowance : 1);
      EXPECT_FALSE(t.insert(c.text, 2)) << c.text;
    }
    EXPECT_EQ(LastError(), 12);
    EXPECT_EQ(testing::LiveHeapBytes(), before) << c.text;
    std::vector<int> ids = Ids(t, c.text);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 2), 0) << c.text;
  }
  EXPECT_EQ(Ids(t, "ab"), (std::vector<int>{1}));
  EXPECT_FALSE(t.insert("", 3));
  EXPECT_FALSE(t.insert(nullptr, 3));
}

TEST_F(TrieTest, VeryLongTextsAreStoredAndFreedWithoutRecursion) {
  std::string deep(200000, 'a');
  {
    exact_trie t;
    ASSERT_TRUE(t.insert(deep.c_str(), 1));
    EXPECT_EQ(Ids(t, deep), (std::vector<int>{1}));
    deep[1000] = 'b';
    ASSERT_TRUE(t.insert(deep.c_str(), 2));
    EXPECT_TRUE(t.remove(deep.c_str(), 2));
  }
}

}  // namespace
}  // namespace zorv
