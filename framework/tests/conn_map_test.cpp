// The map under the connection tables: random insertions, look-ups and
// erasures, through growing and shrinking rehashes that run a step at a
// time, against a plain model of the same elements in recency order.
#include <gtest/gtest.h>

#include <iterator>
#include <cstdint>
#include <list>
#include <random>
#include <unordered_map>
#include <vector>

#include "engine_fixture.h"
#include "framework/conn_map.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

// Few distinct hashes: long bucket chains, and equal hashes of unequal keys.
struct CollidingHash {
  uint32_t operator()(uint32_t k) const { return k % 37; }
};
struct SpreadHash {
  uint32_t operator()(uint32_t k) const { return k * 2654435761u; }
};

template <typename Hash>
using Map = ConnMap<const uint32_t, int, Hash, lyx::equal_to<uint32_t>, local_container_alloc<int>,
                    ConnMapLruPolicy<const uint32_t, int, local_container_alloc<int>>>;

// The model: (key, value) in recency order, least recent first.
using Model = std::list<std::pair<uint32_t, int>>;

template <typename M>
void ExpectSameOrder(M& map, const Model& model) {
  ASSERT_EQ(map.size(), model.size());
  auto m = model.begin();
  for (auto it = map.begin(); it != map.end(); ++it, ++m) {
    ASSERT_NE(m, model.end());
    EXPECT_EQ(it->first, m->first);
    EXPECT_EQ(it->second, m->second);
  }
  EXPECT_EQ(m, model.end());
}

template <typename Hash>
void RunRandomOperations(bool fixed_buckets, uint32_t seed) {
  Map<Hash> map;
  if (fixed_buckets) {
    ASSERT_TRUE(map.rehash(53));
    map.set_auto_rehash(false);
  }
  Model model;
  std::unordered_map<uint32_t, Model::iterator> where;  // key -> its model element
  std::mt19937 random(seed);
  // Phases: grow to a few thousand, churn, shrink to nothing, grow again.
  const int phases[][2] = {{20000, 85}, {20000, 50}, {20000, 10}, {5000, 90}};
  int value = 0;
  for (const auto& phase : phases) {
    for (int i = 0; i < phase[0]; ++i) {
      const uint32_t key = random() % 6000;
      const auto found = where.find(key);
      const auto in_model = found == where.end() ? model.end() : found->second;
      const int roll = static_cast<int>(random() % 100);
      if (roll < phase[1] / 2 + 5) {
        auto it = map.insert(typename Map<Hash>::value_type(key, ++value));
        if (in_model == model.end()) {
          ASSERT_NE(it, map.end()) << key;
          model.emplace_back(key, value);
          where[key] = std::prev(model.end());
        } else {
          ASSERT_EQ(it, map.end()) << "a present key is left alone: " << key;
        }
      } else if (roll < phase[1]) {
        auto it = map.find(key);
        if (in_model == model.end()) {
          ASSERT_EQ(it, map.end()) << key;
        } else {
          ASSERT_NE(it, map.end()) << key;
          EXPECT_EQ(it->second, in_model->second);
          model.splice(model.end(), model, in_model);  // found: most recently used
        }
      } else {
        auto it = map.find(key);
        if (in_model == model.end()) {
          ASSERT_EQ(it, map.end()) << key;
          continue;
        }
        ASSERT_NE(it, map.end()) << key;
        model.splice(model.end(), model, in_model);
        auto next = map.erase(it);
        EXPECT_EQ(next, map.end());  // the found element was the last one
        model.pop_back();
        where.erase(key);
      }
    }
    ExpectSameOrder(map, model);
    if (fixed_buckets) {
      EXPECT_EQ(map.bucket_count(), 53u);
    }
  }
  // Every key still there is found, and erasing from the front empties it.
  for (const auto& [key, v] : Model(model)) {
    auto it = map.find(key);
    ASSERT_NE(it, map.end()) << key;
    EXPECT_EQ(it->second, v);
  }
  while (!map.empty()) map.erase(map.begin());
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.find(1), map.end());
}

class ConnMapTest : public ::testing::Test {};

TEST_F(ConnMapTest, RandomOperationsThroughRehashesMatchAPlainModel) {
  const HeapFigures before = CurrentHeapFigures();
  for (uint32_t seed : {1u, 2u, 3u}) {
    RunRandomOperations<CollidingHash>(false, seed);
    RunRandomOperations<SpreadHash>(false, seed);
  }
  const HeapFigures after = CurrentHeapFigures();
  EXPECT_EQ(after.local_bytes, before.local_bytes);
  EXPECT_EQ(after.local_blocks, before.local_blocks);
}

TEST_F(ConnMapTest, AFixedBucketCountHoldsAnyNumberOfElements) {
  RunRandomOperations<CollidingHash>(true, 4);
  RunRandomOperations<SpreadHash>(true, 5);
}

TEST_F(ConnMapTest, ARefusedElementLeavesTheMapAsItWas) {
  Map<SpreadHash> map;
  for (uint32_t k = 0; k < 100; ++k) ASSERT_NE(map.insert(Map<SpreadHash>::value_type(k, 1)), map.end());
  {
    testing::HeapExhausted no_memory;
    EXPECT_EQ(map.insert(Map<SpreadHash>::value_type(1000, 1)), map.end());
  }
  EXPECT_EQ(map.size(), 100u);
  EXPECT_EQ(map.find(1000), map.end());
  for (uint32_t k = 0; k < 100; ++k) EXPECT_NE(map.find(k), map.end()) << k;
  EXPECT_NE(map.insert(Map<SpreadHash>::value_type(1000, 1)), map.end());
  EXPECT_EQ(map.size(), 101u);
}

}  // namespace
}  // namespace zorv
