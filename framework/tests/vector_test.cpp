// The framework vector: growth and shrink series, allocation failures,
// element moves that keep references and list chains intact.
#include <gtest/gtest.h>

#include <vector>

#include "container_support.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/string.h"
#include "zorv/lyx/vector.h"

namespace zorv {
namespace {

using lyx::vector;
using VectorTest = testing::HeapBalanced;

TEST_F(VectorTest, PushBackGrowsThroughSixteenThirtyOneSixtyThree) {
  vector<int> v;
  std::vector<std::pair<uint64_t, uint64_t>> changes;  // (size, new capacity)
  for (int i = 0; i < 130; ++i) {
    uint64_t before = v.capacity();
    ASSERT_TRUE(v.push_back(i));
    if (v.capacity() != before) changes.push_back({v.size(), v.capacity()});
  }
  std::vector<std::pair<uint64_t, uint64_t>> expected = {{1, 16}, {17, 31}, {32, 63}, {64, 127}, {128, 255}};
  EXPECT_EQ(changes, expected);
  for (int i = 0; i < 130; ++i) ASSERT_EQ(v[i], i);
}

TEST_F(VectorTest, ReserveRaisesToTwoToTheKMinusOneUnlessAPowerOfTwo) {
  struct Case {
    uint64_t n, capacity;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {5, 7}, {9, 15}, {16, 16}, {17, 31}, {100, 127}};
  for (const Case& c : cases) {
    vector<uint64_t> v;
    ASSERT_TRUE(v.reserve(c.n));
    EXPECT_EQ(v.capacity(), c.capacity) << "reserve " << c.n;
    ASSERT_TRUE(v.reserve(c.n - 1));
    EXPECT_EQ(v.capacity(), c.capacity);
  }
}

TEST_F(VectorTest, PopBackShrinksToPowersOfTwoAndTheLastReleasesTheBlock) {
  vector<int> v;
  ASSERT_TRUE(v.reserve(31));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(v.push_back(i));
  std::vector<std::pair<uint64_t, uint64_t>> changes;
  while (v.size() > 3) {
    uint64_t before = v.capacity();
    v.pop_back();
    if (v.capacity() != before) changes.push_back({v.size(), v.capacity()});
  }
  std::vector<std::pair<uint64_t, uint64_t>> expected = {{16, 16}, {8, 8}, {4, 4}};
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(v[2], 2);
  while (!v.empty()) v.pop_back();
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(v.data(), nullptr);
  v.pop_back();  // nothing to remove
  EXPECT_TRUE(v.empty());
}

TEST_F(VectorTest, ABlockOfOneElementStillGrows) {
  vector<int> v;
  ASSERT_TRUE(v.reserve(1));
  ASSERT_TRUE(v.push_back(1));
  ASSERT_TRUE(v.push_back(2));
  EXPECT_GT(v.capacity(), 1u);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1], 2);
}

TEST_F(VectorTest, RefusedBlocksLeaveTheVectorUnchanged) {
  vector<int> v;
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(v.push_back(i));
  ASSERT_TRUE(v.full());
  testing::HeapExhausted no_memory;
  EXPECT_FALSE(v.push_back(99));
  EXPECT_FALSE(v.reserve(17));
  EXPECT_FALSE(v.resize(40, 7));
  EXPECT_EQ(v.insert(v.begin(), 99), nullptr);
  ASSERT_EQ(v.size(), 16u);
  EXPECT_EQ(v.capacity(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v[i], i);
  vector<int> empty;
  EXPECT_FALSE(empty.push_back(1));
  EXPECT_EQ(empty.capacity(), 0u);
}

TEST_F(VectorTest, ElementsPassedByReferenceSurviveTheMove) {
  vector<lyx::string> v;
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(v.push_back(lyx::string(std::to_string(i).c_str())));
  ASSERT_TRUE(v.full());
  ASSERT_TRUE(v.push_back(v[3]));
  EXPECT_STREQ(v[16].c_str(), "3");
  ASSERT_TRUE(v.resize(40, v[5]));
  EXPECT_STREQ(v[39].c_str(), "5");
  EXPECT_STREQ(v[15].c_str(), "15");
}

TEST_F(VectorTest, InsertAndEraseKeepTheOrder) {
  vector<int> v;
  for (int x : {1, 3, 5}) ASSERT_TRUE(v.push_back(x));
  int* at = v.insert(v.begin() + 1, 2);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(*at, 2);
  ASSERT_NE(v.insert(v.end(), 6), nullptr);
  ASSERT_NE(v.insert(v.begin(), 0), nullptr);
  EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{0, 1, 2, 3, 5, 6}));
  int* next = v.erase(v.begin() + 4);
  EXPECT_EQ(*next, 6);
  EXPECT_EQ(v.erase(v.end()), v.end());
  v.erase(v.begin());
  EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{1, 2, 3, 6}));
}

TEST_F(VectorTest, CopiesAndAssignmentsOwnTheirElements) {
  vector<int> a;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.push_back(i));
  vector<int> b(a);
  EXPECT_EQ(b.capacity(), 7u);
  vector<int> c;
  ASSERT_TRUE(c.push_back(42));
  ASSERT_TRUE(c.assign(a));  // replaces, does not append
  c = c;
  ASSERT_EQ(c.size(), 5u);
  b[0] = 9;
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(c[4], 4);
}

TEST_F(VectorTest, ReferenceCountedElementsAreReleasedOnceEach) {
  int deaths = 0;
  {
    vector<testing::TrackedPtr> v;
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(v.push_back(testing::TrackedPtr(new (kLocalPool) testing::Tracked(&deaths, i))));
    for (int i = 0; i < 40; ++i) ASSERT_EQ(v[i]->RefCount(), 1) << "moved, not copied";
    while (v.size() > 10) v.pop_back();
    EXPECT_EQ(deaths, 30);
  }
  EXPECT_EQ(deaths, 40);
}

TEST_F(VectorTest, ABucketTableThatMovesKeepsEveryChainWithoutCopyingNodes) {
  using chain = lyx::list<int>;
  vector<chain> table;
  ASSERT_TRUE(table.resize(16, chain()));
  for (int b = 0; b < 16; ++b)
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(table[b].push_back(b * 10 + k));
  {
    // Room for the new block of 31 heads and nothing else: the chains move
    // over by relinking, no node is copied.
    testing::HeapAllowance only_the_block(31 * sizeof(chain));
    ASSERT_TRUE(table.push_back(chain()));
  }
  ASSERT_EQ(table.capacity(), 31u);
  for (int b = 0; b < 16; ++b) {
    std::vector<int> forward;
    for (int v : table[b]) forward.push_back(v);
    EXPECT_EQ(forward, (std::vector<int>{b * 10, b * 10 + 1, b * 10 + 2}));
    // Backward links lead to this head, not into the old block.
    auto it = table[b].end();
    --it;
    EXPECT_EQ(*it, b * 10 + 2);
    ++it;
    EXPECT_TRUE(it == table[b].end());
  }
  EXPECT_TRUE(table[16].empty());
}

}  // namespace
}  // namespace zorv
