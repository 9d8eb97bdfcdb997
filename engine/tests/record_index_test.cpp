// The report's index of records by connection key: every key found again
// after the table grew, the extreme keys, and a key asked twice keeping its
// first record, also in runs of one key.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "record_index.h"

namespace zorv {
namespace {

TEST(RecordIndex, KeysKeepTheirFirstRecordThroughGrowth) {
  RecordIndex index;
  std::unordered_map<uint64_t, size_t> model;
  std::mt19937_64 random(7);
  // Consecutive keys (as connections take them), random ones and the ends.
  std::vector<uint64_t> keys = {0, 1, UINT64_MAX, UINT64_MAX - 1};
  for (uint64_t k = 1000; k < 60000; ++k) keys.push_back(k);
  for (int i = 0; i < 40000; ++i) keys.push_back(random());
  for (uint64_t key : keys) {
    bool inserted = false;
    const size_t got = index.FindOrInsert(key, model.size(), inserted);
    auto [it, added] = model.try_emplace(key, model.size());
    EXPECT_EQ(inserted, added) << key;
    ASSERT_EQ(got, it->second) << key;
  }
  EXPECT_EQ(index.size(), model.size());
  for (const auto& [key, record] : model) ASSERT_EQ(index.Find(key), record) << key;
  // A second ask changes nothing.
  bool inserted = true;
  EXPECT_EQ(index.FindOrInsert(UINT64_MAX, 123456789, inserted), model[UINT64_MAX]);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(index.Find(2), RecordIndex::kNone);
  // Runs of one key, as a connection's packets come, and a key between.
  EXPECT_EQ(index.FindOrInsert(1000, 1, inserted), model[1000]);
  EXPECT_EQ(index.FindOrInsert(1000, 1, inserted), model[1000]);
  EXPECT_EQ(index.FindOrInsert(1001, 1, inserted), model[1001]);
  EXPECT_EQ(index.FindOrInsert(1000, 1, inserted), model[1000]);
  EXPECT_FALSE(inserted);
  index.Clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.Find(0), RecordIndex::kNone);
  EXPECT_EQ(index.FindOrInsert(0, 5, inserted), 5u);
  EXPECT_TRUE(inserted);
}

}  // namespace
}  // namespace zorv
