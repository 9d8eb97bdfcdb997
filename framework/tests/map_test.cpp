// The AVL map: rotations and heights on insertion, erasure without
// rebalancing, bounds, string order, allocation failure, and the search-tree
// invariants under a long mixed workload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "container_support.h"
#include "zorv/lyx/map.h"
#include "zorv/lyx/string.h"

namespace zorv {
namespace {

using Map = lyx::map<int, int>;
using MapTest = testing::HeapBalanced;

std::vector<int> Keys(const Map& m) {
  std::vector<int> out;
  for (auto& kv : m) out.push_back(kv.first);
  return out;
}

// Checks links, order and (when `balanced`) AVL heights; the subtree height.
int Check(const Map::node* n, const Map::node* parent, bool balanced) {
  if (!n) return -1;
  EXPECT_EQ(n->parent, parent);
  if (n->left) EXPECT_LT(n->left->value.first, n->value.first);
  if (n->right) EXPECT_GT(n->right->value.first, n->value.first);
  int l = Check(n->left, n, balanced), r = Check(n->right, n, balanced);
  int h = (l > r ? l : r) + 1;
  if (balanced) {
    EXPECT_EQ(n->height, h) << "key " << n->value.first;
    EXPECT_LE(std::abs(l - r), 1) << "key " << n->value.first;
  }
  return h;
}

TEST_F(MapTest, ThreeInsertionsInAnyOrderLeaveTheMiddleKeyAtTheRoot) {
  for (auto order : {std::vector<int>{1, 2, 3}, {3, 2, 1}, {3, 1, 2}, {1, 3, 2}, {2, 1, 3}}) {
    Map m;
    for (int k : order) ASSERT_NE(m.insert(k, k * 10), nullptr);
    ASSERT_NE(m.root(), nullptr);
    EXPECT_EQ(m.root()->value.first, 2);
    EXPECT_EQ(m.root()->height, 1);
    EXPECT_EQ(m.root()->left->height, 0);
    EXPECT_EQ(m.root()->right->height, 0);
    Check(m.root(), nullptr, true);
  }
}

TEST_F(MapTest, PresentKeyIsNotInsertedAgain) {
  Map m;
  for (int k : {5, 3, 8}) ASSERT_NE(m.insert(k, k), nullptr);
  EXPECT_EQ(m.insert(3, 99), nullptr);
  EXPECT_EQ(m.find(3)->value.second, 3);
  EXPECT_EQ(Keys(m), (std::vector<int>{3, 5, 8}));
  EXPECT_EQ(m.size(), 3u);
}

TEST_F(MapTest, RefusedNodeAddsNoKey) {
  Map m;
  for (int k : {1, 2}) ASSERT_NE(m.insert(k, k), nullptr);
  testing::HeapExhausted no_memory;
  EXPECT_EQ(m.insert(3, 3), nullptr);
  EXPECT_EQ(Keys(m), (std::vector<int>{1, 2}));
  EXPECT_EQ(m.size(), 2u);
  Check(m.root(), nullptr, true);
}

TEST_F(MapTest, ErasingTheOnlyNodeEmptiesTheMap) {
  Map m;
  Map::node* n = m.insert(1, 1);
  m.erase(n);
  EXPECT_EQ(m.root(), nullptr);
  EXPECT_TRUE(m.empty());
  m.erase(nullptr);
  EXPECT_EQ(m.size(), 0u);
}

// The count a table's fill check reads follows the nodes through moves,
// copies and clearing.
TEST_F(MapTest, CountFollowsMovesCopiesAndClearing) {
  Map a;
  for (int k = 0; k < 6; ++k) ASSERT_NE(a.insert(k, k), nullptr);
  Map b(static_cast<Map&&>(a));
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(b.size(), 6u);
  ASSERT_NE(a.insert(9, 9), nullptr);
  EXPECT_EQ(a.size(), 1u);
  a = static_cast<Map&&>(b);
  EXPECT_EQ(a.size(), 6u);
  EXPECT_EQ(b.size(), 0u);
  Map c;
  c = a;
  EXPECT_EQ(c.size(), 6u);
  c.erase(c.first());
  EXPECT_EQ(c.size(), 5u);
  c.clear();
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(a.size(), 6u);
}

TEST_F(MapTest, ErasedNodeWithTwoChildrenMakesWayForItsSuccessor) {
  struct Case {
    int erased, successor;
  } cases[] = {{4, 5}, {6, 7}, {2, 3}};
  for (const Case& c : cases) {
    Map m;
    for (int k : {4, 2, 6, 1, 3, 5, 7}) ASSERT_NE(m.insert(k, k), nullptr);
    Map::node* x = m.find(c.erased);
    int32_t height = x->height;
    Map::node* parent = x->parent;
    m.erase(x);
    Map::node* s = m.find(c.successor);
    EXPECT_EQ(s->height, height);
    EXPECT_EQ(s->parent, parent);
    EXPECT_EQ(parent ? (parent->left == s || parent->right == s) : m.root() == s, true);
    Check(m.root(), nullptr, false);
    std::vector<int> expected;
    for (int k = 1; k <= 7; ++k)
      if (k != c.erased) expected.push_back(k);
    EXPECT_EQ(Keys(m), expected);
  }
}

TEST_F(MapTest, LowerBoundAndTheEndsOfTheWalk) {
  Map m;
  for (int k : {10, 20, 30}) ASSERT_NE(m.insert(k, k), nullptr);
  struct Case {
    int key, expected;  // 0: none
  } cases[] = {{5, 10}, {10, 10}, {11, 20}, {30, 30}, {31, 0}};
  for (const Case& c : cases) {
    Map::node* n = m.lower_bound(c.key);
    EXPECT_EQ(n ? n->value.first : 0, c.expected) << c.key;
  }
  EXPECT_EQ(Map::prev(m.first()), nullptr);
  EXPECT_EQ(Map::next(m.last()), nullptr);
  Map::iterator it(m.last());
  Map::iterator old = it--;
  EXPECT_EQ(old->first, 30);
  EXPECT_EQ(it->first, 20);
  Map empty;
  EXPECT_EQ(empty.lower_bound(1), nullptr);
  EXPECT_EQ(empty.first(), nullptr);
}

TEST_F(MapTest, StringKeysSortInByteOrder) {
  lyx::map<lyx::string, int> m;
  for (const char* k : {"apple", "Banana", "banana", "Apple"}) ASSERT_NE(m.insert(lyx::string(k), 0), nullptr);
  std::vector<std::string> order;
  for (auto& kv : m) order.push_back(kv.first.c_str());
  EXPECT_EQ(order, (std::vector<std::string>{"Apple", "Banana", "apple", "banana"}));
  EXPECT_NE(m.find(lyx::string("Banana")), nullptr);
  EXPECT_EQ(m.find(lyx::string("BANANA")), nullptr);
}

TEST_F(MapTest, MixedInsertionsAndErasuresKeepASearchTree) {
  Map m;
  std::set<int> model;
  std::srand(7);
  for (int round = 0; round < 4000; ++round) {
    int k = std::rand() % 500;
    if (std::rand() % 3) {
      Map::node* n = m.insert(k, k);
      EXPECT_EQ(n != nullptr, model.insert(k).second);
    } else if (Map::node* n = m.find(k)) {
      m.erase(n);
      model.erase(k);
    }
    ASSERT_EQ(m.size(), model.size());
  }
  Check(m.root(), nullptr, false);
  EXPECT_EQ(Keys(m), std::vector<int>(model.begin(), model.end()));
  // Insertions alone keep it balanced.
  Map fresh;
  for (int k = 0; k < 1000; ++k) ASSERT_NE(fresh.insert(k, k), nullptr);
  EXPECT_LE(fresh.root()->height, 10);
  Check(fresh.root(), nullptr, true);
}

TEST_F(MapTest, ClearAndCopyHandleOwnedValues) {
  int deaths = 0;
  {
    lyx::map<int, testing::TrackedPtr> m;
    for (int k = 0; k < 5; ++k) ASSERT_NE(m.insert(k, testing::TrackedPtr(new (kLocalPool) testing::Tracked(&deaths))), nullptr);
    lyx::map<int, testing::TrackedPtr> copy(m);
    EXPECT_EQ(m.find(2)->value.second->RefCount(), 2);
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(copy.size(), 5u);
  }
  EXPECT_EQ(deaths, 5);
}

}  // namespace
}  // namespace zorv
