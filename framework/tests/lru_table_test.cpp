// The table that evicts at its bound: the least recently used entry goes,
// its owner is told, the eviction is counted in the table and under the
// table's name in the process's figures.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/lru_table.h"
#include "zorv/host_services.h"

namespace zorv {
namespace {

uint64_t CountedFor(const std::string& name) {
  for (auto& [table, count] : TableEvictions())
    if (table == name) return count;
  return 0;
}

TEST(LruTable, PastTheBoundTheLeastRecentlyUsedGivesWayAndIsCounted) {
  LruTable<uint64_t, int> t("test table a", 3);
  const uint64_t counted = CountedFor("test table a");
  std::vector<std::pair<uint64_t, int>> evicted;
  const auto note = [&](const uint64_t& k, int& v) { evicted.emplace_back(k, v); };
  bool added = false;
  for (uint64_t k = 1; k <= 3; ++k) ASSERT_NE(t.Learn(k, static_cast<int>(k * 10), &added, note), nullptr);
  EXPECT_TRUE(added);
  ASSERT_NE(t.Find(1), nullptr);  // 1 becomes the most recently used: 2 is now the oldest
  int* fresh = t.Learn(4, 40, &added, note);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(added);
  EXPECT_EQ(*fresh, 40);
  EXPECT_EQ(evicted, (std::vector<std::pair<uint64_t, int>>{{2, 20}}));
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.evictions(), 1u);
  EXPECT_EQ(CountedFor("test table a") - counted, 1u);
  EXPECT_EQ(t.Find(2), nullptr);
  EXPECT_NE(t.Find(1), nullptr);
  // Learning a present key renews it and keeps its value; nothing goes.
  int* known = t.Learn(3, 99, &added, note);
  ASSERT_NE(known, nullptr);
  EXPECT_FALSE(added);
  EXPECT_EQ(*known, 30);
  EXPECT_EQ(t.evictions(), 1u);
}

TEST(LruTable, ErasedEntriesMakeRoomWithoutEviction) {
  LruTable<uint64_t, int> t("test table b", 2);
  t.Learn(1, 1);
  t.Learn(2, 2);
  EXPECT_TRUE(t.Erase(1));
  EXPECT_FALSE(t.Erase(1));
  t.Learn(3, 3);
  EXPECT_EQ(t.evictions(), 0u);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(CountedFor("test table b"), 0u);
  t.Clear();
  EXPECT_EQ(t.size(), 0u);
}

// Tables of one name share one count, whatever literal names them.
TEST(LruTable, TablesOfOneNameShareTheirCount) {
  const std::string name = "test table c";
  LruTable<uint64_t, int> first(name.c_str(), 1);
  LruTable<uint64_t, int> second("test table c", 1);
  for (uint64_t k = 0; k < 3; ++k) {
    first.Learn(k, 0);
    second.Learn(k, 0);
  }
  EXPECT_EQ(CountedFor("test table c"), 4u);
}

}  // namespace
}  // namespace zorv
