// The framework list: sentinel, insertion failures, erase_from and splice
// edge cases, the sentinel's own value, reference-counted values.
#include <gtest/gtest.h>

#include <vector>

#include "container_support.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/string.h"

namespace zorv {
namespace {

using List = lyx::list<int>;
using ListTest = testing::HeapBalanced;

std::vector<int> Values(const List& l) {
  std::vector<int> out;
  for (int v : l) out.push_back(v);
  return out;
}

List Of(std::initializer_list<int> values) {
  List l;
  for (int v : values) EXPECT_TRUE(l.push_back(v));
  return l;
}

List::iterator Nth(List& l, int n) {
  auto it = l.begin();
  while (n-- > 0) ++it;
  return it;
}

TEST_F(ListTest, EmptyListIsItsOwnSentinel) {
  List l;
  EXPECT_TRUE(l.empty());
  EXPECT_TRUE(l.begin() == l.end());
  EXPECT_TRUE(l.back() == l.end());
  EXPECT_TRUE(l.pop_back() == l.end());
  EXPECT_TRUE(l.erase(l.end()) == l.end());
  EXPECT_TRUE(l.unlink(l.end()) == l.end());
  EXPECT_EQ(sizeof(lyx::list<void*>), 2 * sizeof(void*));
}

TEST_F(ListTest, InsertPlacesBeforeThePositionAndReportsFailureAsEnd) {
  List l = Of({1, 3});
  auto it = l.insert(Nth(l, 1), 2);
  EXPECT_EQ(*it, 2);
  ASSERT_TRUE(l.push_front(0));
  EXPECT_EQ(Values(l), (std::vector<int>{0, 1, 2, 3}));
  testing::HeapExhausted no_memory;
  EXPECT_TRUE(l.insert(l.begin(), 9) == l.end());
  EXPECT_FALSE(l.push_back(9));
  EXPECT_FALSE(l.push_front(9));
  EXPECT_EQ(Values(l), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ListTest, EraseFromRemovesTheTailUpToThePosition) {
  struct Case {
    int position;  // index into {1,2,3,4,5}; 5 is the end
    std::vector<int> left;
  } cases[] = {{0, {}}, {2, {1, 2}}, {4, {1, 2, 3, 4}}, {5, {}}};
  for (const Case& c : cases) {
    List l = Of({1, 2, 3, 4, 5});
    auto last = l.erase_from(Nth(l, c.position));
    EXPECT_EQ(Values(l), c.left) << "position " << c.position;
    if (c.left.empty()) {
      EXPECT_TRUE(last == l.end());
    } else {
      EXPECT_EQ(*last, c.left.back());
    }
  }
}

TEST_F(ListTest, PopBackAndEraseReturnTheNeighbours) {
  List l = Of({1, 2, 3});
  EXPECT_EQ(*l.pop_back(), 2);
  EXPECT_EQ(*l.erase(l.begin()), 2);
  EXPECT_TRUE(l.pop_back() == l.end());
  EXPECT_TRUE(l.empty());
}

TEST_F(ListTest, UnlinkKeepsTheNodeForRelinking) {
  List l = Of({1, 2, 3});
  auto two = Nth(l, 1);
  EXPECT_EQ(*l.unlink(two), 3);
  EXPECT_EQ(Values(l), (std::vector<int>{1, 3}));
  List::link_before(l.begin(), two.node());
  EXPECT_EQ(Values(l), (std::vector<int>{2, 1, 3}));
}

TEST_F(ListTest, SpliceMovesOneNodeWithinAndBetweenLists) {
  {
    List l = Of({1, 2, 3});
    auto two = Nth(l, 1);
    EXPECT_TRUE(l.splice(two, two) == two);           // onto itself
    l.splice(Nth(l, 2), two);                          // before its own successor
    EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3}));
    l.splice(l.end(), l.begin());
    EXPECT_EQ(Values(l), (std::vector<int>{2, 3, 1}));
    l.splice(l.begin(), l.end());                      // the sentinel never moves
    EXPECT_EQ(Values(l), (std::vector<int>{2, 3, 1}));
  }
  {
    List a = Of({1, 2});
    List b = Of({7});
    b.splice(b.begin(), a.begin());
    EXPECT_EQ(Values(a), (std::vector<int>{2}));
    EXPECT_EQ(Values(b), (std::vector<int>{1, 7}));
  }
}

TEST_F(ListTest, FindReturnsTheFirstEqualValue) {
  List l = Of({4, 5, 4});
  EXPECT_TRUE(l.find(4) == l.begin());
  EXPECT_EQ(*l.find(5), 5);
  EXPECT_TRUE(l.find(6) == l.end());
}

TEST_F(ListTest, SentinelCarriesTheCurrentValue) {
  struct Case {
    int current;
    std::vector<int> entries;
    int asked;
    bool matched;
    int after;
  } cases[] = {
      {7, {3, 5}, 7, true, 5},
      {7, {3, 5}, 5, false, 7},
      {7, {}, 7, true, 7},
  };
  for (const Case& c : cases) {
    List l;
    for (int v : c.entries) ASSERT_TRUE(l.push_back(v));
    l.set_sentinel_value(c.current);
    EXPECT_EQ(l.reset_current(c.asked), c.matched);
    EXPECT_EQ(l.sentinel_value(), c.after);
  }
  List l = Of({1});
  l.set_sentinel_value(9);
  List copy(l);
  List moved(static_cast<List&&>(l));
  EXPECT_EQ(copy.sentinel_value(), 9);
  EXPECT_EQ(moved.sentinel_value(), 9);
  EXPECT_EQ(Values(moved), (std::vector<int>{1}));
  EXPECT_TRUE(l.empty());
}

TEST_F(ListTest, AssignReplacesAndCopiesAreIndependent) {
  List a = Of({1, 2, 3});
  List b = Of({9});
  ASSERT_TRUE(b.assign(a));
  EXPECT_TRUE(b.assign(b));
  b.pop_back();
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Values(b), (std::vector<int>{1, 2}));
  {
    testing::HeapAllowance one_node(sizeof(lyx::list_node<int>));
    List c;
    EXPECT_FALSE(c.assign(a));
    EXPECT_EQ(Values(c), (std::vector<int>{1}));
  }
}

TEST_F(ListTest, ClearReleasesReferenceCountedValues) {
  int deaths = 0;
  testing::TrackedPtr kept(new (kLocalPool) testing::Tracked(&deaths));
  {
    lyx::list<testing::TrackedPtr> l;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(l.push_back(testing::TrackedPtr(new (kLocalPool) testing::Tracked(&deaths))));
    ASSERT_TRUE(l.push_back(kept));
    EXPECT_EQ(kept->RefCount(), 2);
    l.clear();
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(kept->RefCount(), 1);
    ASSERT_TRUE(l.push_back(kept));
  }
  EXPECT_EQ(kept->RefCount(), 1);
  kept.reset();
  EXPECT_EQ(deaths, 4);
}

}  // namespace
}  // namespace zorv

namespace zorv {
namespace {

using StringListTest = testing::HeapBalanced;

TEST_F(StringListTest, ClearFreesEveryStringAndNode) {
  lyx::list<lyx::string> names;
  for (const char* text : {"edge.example.org", "mx.example.org", "a-much-longer-name.example.org"})
    ASSERT_TRUE(names.push_back(lyx::string(text)));
  names.clear();
  EXPECT_TRUE(names.empty());
  ASSERT_TRUE(names.push_back(lyx::string("again")));  // usable afterwards
  EXPECT_EQ(names.size(), 1u);
}

}  // namespace
}  // namespace zorv
