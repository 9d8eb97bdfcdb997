// The hash map: growth and shrink series over the prime table, incremental
// rehash bounded by the step limit, LRU order, allocation failures.
#include <gtest/gtest.h>

#include <vector>

#include "container_support.h"
#include "zorv/lyx/hash_map.h"

namespace zorv {
namespace {

using Map = lyx::hash_map<int, int>;
using HashMapTest = testing::HeapBalanced;

std::vector<int> Order(const Map& m) {
  std::vector<int> out;
  for (auto& kv : m) out.push_back(kv.first);
  return out;
}

// Counts the hash computations, one per chain node a rehash step moves.
struct CountingHash {
  static inline uint64_t calls = 0;
  uint32_t operator()(int k) const {
    ++calls;
    return static_cast<uint32_t>(k);
  }
};

TEST(BucketPrimes, TableKeepsTheStatedAnchorsAndSpacing) {
  const uint32_t every_tenth[] = {2,     31,     107,    311,     827,     2213,    5791,
                                  15131, 39301,  102013, 264697,  686761,  1781449, 4620809};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(lyx::kBucketPrimes[10 * i], every_tenth[i]);
  EXPECT_EQ(lyx::kBucketPrimes[136], 8186089u);
  EXPECT_EQ(lyx::kBucketPrimes[137], 9004711u);
  EXPECT_EQ(lyx::kBucketPrimes[138], 9905183u);
  for (int i = 0; i < 139; ++i) {
    uint32_t p = lyx::kBucketPrimes[i];
    for (uint32_t d = 2; d * d <= p; ++d) ASSERT_NE(p % d, 0u) << p;
    if (i >= 16) {
      double ratio = static_cast<double>(lyx::kBucketPrimes[i]) / lyx::kBucketPrimes[i - 1];
      EXPECT_GE(ratio, 1.08) << p;
      EXPECT_LE(ratio, 1.19) << p;
    }
  }
}

TEST(RehashPolicy, NeedsAboveTheTableYieldTheLargestBucketCount) {
  EXPECT_EQ(lyx::rehash_policy::prime_not_below(43.0f), 47u);
  EXPECT_EQ(lyx::rehash_policy::prime_not_below(9004711.0f), 9004711u);
  EXPECT_EQ(lyx::rehash_policy::prime_not_below(9004712.0f), 9905183u);
  EXPECT_EQ(lyx::rehash_policy::prime_not_below(1e12f), 9905183u);
  EXPECT_EQ(lyx::rehash_policy::shrink_for(100), 34u);
  lyx::rehash_policy p;
  lyx::rehash_decision d = p.need_rehash(9004711, 7203769, +1);
  EXPECT_TRUE(d.rehash);
  EXPECT_EQ(d.buckets, 9905183u);
  d = p.need_rehash(9905183, 20000000, +1);
  EXPECT_EQ(d.buckets, 9905183u);
}

TEST_F(HashMapTest, GrowthFromEmptyFollowsThePrimeSeries) {
  Map m;
  std::vector<std::pair<int, uint64_t>> changes;  // (element count, buckets)
  uint64_t buckets = 0;
  for (int k = 1; k <= 160; ++k) {
    ASSERT_TRUE(m.insert({k, k}) != m.end());
    if (m.bucket_count() != buckets) changes.push_back({k, buckets = m.bucket_count()});
    m.find(k);  // finishes a rehash that moved more than one step's worth
    ASSERT_FALSE(m.rehashing());
  }
  std::vector<std::pair<int, uint64_t>> expected = {{1, 2},    {2, 3},    {3, 5},     {5, 11},    {9, 17},  {14, 29},
                                                    {24, 47},  {38, 73},  {59, 127},  {102, 191}, {153, 311}};
  EXPECT_EQ(changes, expected);
  for (int k = 1; k <= 160; ++k) ASSERT_TRUE(m.find(k) != m.end()) << k;
}

TEST_F(HashMapTest, FirstInsertionCompletesItsRehashAtOnce) {
  Map m;
  EXPECT_EQ(m.bucket_count(), 0u);
  ASSERT_TRUE(m.insert({1, 1}) != m.end());
  EXPECT_EQ(m.bucket_count(), 2u);
  EXPECT_FALSE(m.rehashing());
  EXPECT_EQ(m.load_capacity(), 1u);
}

TEST_F(HashMapTest, PresentKeyIsRefusedWithoutTouchingTheOrder) {
  Map m;
  for (int k : {1, 2, 3}) ASSERT_TRUE(m.insert({k, k}) != m.end());
  EXPECT_TRUE(m.insert({1, 99}) == m.end());
  EXPECT_EQ(Order(m), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(m.find(1)->second, 1);
  EXPECT_EQ(m.size(), 3u);
}

TEST_F(HashMapTest, FindMakesAnElementTheMostRecent) {
  Map m;
  for (int k : {1, 2, 3, 4}) ASSERT_TRUE(m.insert({k, k}) != m.end());
  m.find(2);
  m.find(1);
  EXPECT_TRUE(m.find(9) == m.end());
  EXPECT_EQ(Order(m), (std::vector<int>{3, 4, 2, 1}));
}

TEST_F(HashMapTest, EraseReturnsTheSuccessorAndTheLastOneFreesTheTable) {
  int64_t empty_map = testing::LiveHeapBytes();
  Map m;
  for (int k : {1, 2, 3}) ASSERT_TRUE(m.insert({k, k}) != m.end());
  EXPECT_EQ(m.erase(2)->first, 3);
  EXPECT_TRUE(m.erase(7) == m.end());
  EXPECT_TRUE(m.erase(m.begin()) != m.end());
  EXPECT_TRUE(m.erase(3) == m.end());
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(m.bucket_count(), 0u);
  EXPECT_EQ(testing::LiveHeapBytes(), empty_map);
  ASSERT_TRUE(m.insert({5, 5}) != m.end());
  EXPECT_EQ(m.bucket_count(), 2u);
}

// Fills a map to 661 elements in 827 buckets, every rehash finished.
void FillTo661(lyx::hash_map<int, int, CountingHash>& m) {
  for (int k = 0; k < 661; ++k) {
    ASSERT_TRUE(m.insert({k, k}) != m.end());
    m.find(k);
  }
  ASSERT_FALSE(m.rehashing());
  ASSERT_EQ(m.bucket_count(), 827u);
}

TEST_F(HashMapTest, GrowingTo1361BucketsTakesSevenBoundedSteps) {
  lyx::hash_map<int, int, CountingHash> m;
  FillTo661(m);
  CountingHash::calls = 0;
  ASSERT_TRUE(m.insert({1000, 1}) != m.end());
  EXPECT_TRUE(m.rehashing());
  EXPECT_EQ(m.bucket_count(), 1361u);
  EXPECT_LE(CountingHash::calls, 100u + 4);
  int finds = 0;
  while (m.rehashing()) {
    CountingHash::calls = 0;
    ASSERT_TRUE(m.find(1000) != m.end());
    EXPECT_LE(CountingHash::calls, 100u + 2);
    ++finds;
    ASSERT_LE(finds, 10);
  }
  EXPECT_EQ(finds, 6);
  EXPECT_EQ(m.size(), 662u);
  for (int k = 0; k < 661; ++k) ASSERT_TRUE(m.find(k) != m.end()) << k;
}

TEST_F(HashMapTest, ShrinkingPicksAPrimeNearOneAndAHalfTimesTheShrinkThreshold) {
  lyx::hash_map<int, int, CountingHash> m;
  FillTo661(m);
  uint64_t shrink = m.policy().shrink_threshold;
  ASSERT_EQ(shrink, 221u);
  int k = 660;
  while (m.size() >= shrink) {
    uint64_t before = m.size();
    m.erase(k--);
    ASSERT_EQ(m.size(), before - 1);
  }
  EXPECT_TRUE(m.rehashing());
  EXPECT_EQ(m.bucket_count(), lyx::rehash_policy::prime_not_below(1.5f * shrink));
  EXPECT_EQ(m.bucket_count(), 347u);
  // While it runs every further request is dropped, even the one to no
  // buckets after the last erasure.
  while (m.size() > 0) m.erase(k--);
  EXPECT_TRUE(m.rehashing());
  EXPECT_EQ(m.bucket_count(), 347u);
  m.find(0);
  EXPECT_FALSE(m.rehashing());
  EXPECT_EQ(m.bucket_count(), 347u);
  m.clear();
  EXPECT_EQ(m.bucket_count(), 0u);
}

TEST_F(HashMapTest, RefusedMemoryIsReportedAsEndAndChangesNothing) {
  Map m;
  {
    testing::HeapExhausted no_memory;
    EXPECT_TRUE(m.insert({1, 1}) == m.end());  // the first table cannot be had
    EXPECT_EQ(m.bucket_count(), 0u);
  }
  ASSERT_TRUE(m.insert({1, 1}) != m.end());
  ASSERT_TRUE(m.insert({2, 2}) != m.end());
  ASSERT_EQ(m.bucket_count(), 3u);
  {
    // Room for the element node but not its chain node.
    testing::HeapAllowance element_only(sizeof(lyx::list_node<lyx::pair<int, int>>));
    EXPECT_TRUE(m.insert({3, 3}) == m.end());
  }
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(Order(m), (std::vector<int>{1, 2}));
  {
    // Room for both nodes but not for the larger table: the element goes
    // into the old one.
    testing::HeapAllowance nodes_only(sizeof(lyx::list_node<lyx::pair<int, int>>) +
                                      sizeof(lyx::list_node<lyx::list_node_base*>));
    EXPECT_TRUE(m.insert({3, 3}) != m.end());
  }
  EXPECT_EQ(m.bucket_count(), 3u);
  EXPECT_EQ(Order(m), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(m.find(3) != m.end());
}

TEST_F(HashMapTest, CopyKeepsTheRecencyOrderAndSharesReferencedValues) {
  int deaths = 0;
  {
    lyx::hash_map<int, testing::TrackedPtr> m;
    for (int k = 0; k < 30; ++k)
      ASSERT_TRUE(m.insert({k, testing::TrackedPtr(new (kLocalPool) testing::Tracked(&deaths, k))}) != m.end());
    m.find(4);
    lyx::hash_map<int, testing::TrackedPtr> copy(m);
    EXPECT_EQ(copy.size(), 30u);
    EXPECT_EQ(copy.bucket_count(), m.bucket_count());
    std::vector<int> a, b;
    for (auto& kv : m) a.push_back(kv.first);
    for (auto& kv : copy) b.push_back(kv.first);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.back(), 4);
    EXPECT_EQ(copy.find(7)->second->RefCount(), 2);
    m.clear();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(m.bucket_count(), 0u);
  }
  EXPECT_EQ(deaths, 30);
}

}  // namespace
}  // namespace zorv
