// The bounded LRU set, the string list operations the mail parsers and
// learners rely on, and erasing address keys from a hash map.
#include <gtest/gtest.h>

#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/key_functors.h"
#include "zorv/lyx/lru_set.h"

namespace zorv::lyx {
namespace {

using StringSet = lru_set<string, string_hash, string_equal>;

IpAddr V4(uint32_t a) { return IpAddr(0, a); }

TEST(LruSet, NothingIsStoredWithoutBuckets) {
  lru_set<IpAddr> s;
  EXPECT_EQ(s.insert(V4(1)), s.end());
  s.learn(V4(1));
  EXPECT_FALSE(s.contains(V4(1)));
  EXPECT_EQ(s.size(), 0u);
}

TEST(LruSet, LearnEvictsTheLeastRecentlyUsed) {
  StringSet s;
  s.set_limit(2);
  s.learn("A");
  s.learn("B");
  s.learn("C");  // evicts A
  EXPECT_FALSE(s.contains("A"));
  EXPECT_TRUE(s.contains("B"));
  EXPECT_TRUE(s.contains("C"));
  EXPECT_EQ(s.size(), 2u);

  StringSet t;
  t.set_limit(2);
  t.learn("A");
  t.learn("B");
  EXPECT_TRUE(t.contains("A"));  // A is now the most recent
  t.learn("C");                  // evicts B
  EXPECT_TRUE(t.contains("A"));
  EXPECT_FALSE(t.contains("B"));
  t.learn("A");  // present: refreshed, nothing evicted
  EXPECT_EQ(t.size(), 2u);
  EXPECT_TRUE(t.contains("C"));
}

TEST(LruSet, InsertOfAPresentKeyFailsAndDoesNotRefresh) {
  lru_set<IpAddr> s;
  s.set_limit(2);
  s.learn(V4(1));
  s.learn(V4(2));
  EXPECT_EQ(s.insert(V4(1)), s.end());
  s.learn(V4(3));  // 1 is still the oldest
  EXPECT_FALSE(s.contains(V4(1)));
}

TEST(LruSet, RehashKeepsEveryElement) {
  lru_set<IpAddr> s;
  s.set_limit(2048);
  for (uint32_t i = 0; i < 2048; ++i) s.learn(V4(0x0A000000 + i * 7));
  EXPECT_TRUE(s.rehash(2048));
  EXPECT_TRUE(s.rehash(1024));
  EXPECT_EQ(s.bucket_count(), 1024u);
  for (uint32_t i = 0; i < 2048; ++i) ASSERT_TRUE(s.contains(V4(0x0A000000 + i * 7))) << i;
  EXPECT_FALSE(s.rehash(0));
  EXPECT_EQ(s.bucket_count(), 1024u);
}

TEST(LruSet, NeverHoldsMoreThanItsLimit) {
  lru_set<IpAddr> s;
  s.set_limit(1024);
  for (uint32_t i = 0; i < 5000; ++i) {
    s.learn(V4(0x0A000000 + i));
    ASSERT_LE(s.size(), 1024u) << i;
  }
  EXPECT_EQ(s.size(), 1024u);
  EXPECT_TRUE(s.contains(V4(0x0A000000 + 4999)));
  EXPECT_FALSE(s.contains(V4(0x0A000000 + 3975)));  // the oldest went first
  // A lower limit takes effect at the next learn: the most recent stay.
  s.set_limit(100);
  EXPECT_EQ(s.bucket_count(), 100u);
  EXPECT_EQ(s.size(), 1024u);
  EXPECT_TRUE(s.contains(V4(0x0A000000 + 3976)));  // found: now the most recent
  s.learn(V4(0x0B000000));
  EXPECT_EQ(s.size(), 100u);
  EXPECT_TRUE(s.contains(V4(0x0B000000)));
  EXPECT_TRUE(s.contains(V4(0x0A000000 + 3976)));
  EXPECT_TRUE(s.contains(V4(0x0A000000 + 4902)));
  EXPECT_FALSE(s.contains(V4(0x0A000000 + 4901)));
}

TEST(LruSet, EraseReturnsTheFollowingElement) {
  StringSet s;
  s.set_limit(4);
  s.learn("x");
  s.learn("y");
  auto next = s.erase(s.begin());
  ASSERT_NE(next, s.end());
  EXPECT_STREQ((*next).c_str(), "y");
  EXPECT_EQ(s.erase(next), s.end());
}

TEST(KeyFunctors, HashesAndComparisons) {
  EXPECT_EQ(hash<IpAddr>()(IpAddr(0x0000000100000002ull, 0x0000000300000004ull)), 10u);
  EXPECT_EQ(string_hash()("abcde"), 0x64636261u + 0x65u);
  // Texts that differ only after a NUL are equal.
  string a("ab"), b("ab");
  ASSERT_TRUE(a.push_back('\0') && a.push_back('x'));
  EXPECT_TRUE(string_equal()(a, b));
  EXPECT_FALSE(strings_differ(a, b));
  EXPECT_TRUE(records_differ(1, 2, 1, 3));
  EXPECT_FALSE(records_differ(1, 2, 1, 2));
  EXPECT_EQ(last_index_of("a.b.c", '.', 5), 3);
  EXPECT_EQ(last_index_of("a.b.c", '.', 3), 1);
  EXPECT_EQ(last_index_of("abc", '.', 3), -1);
  EXPECT_EQ(last_index_of("a.", '.', 0), -1);
}

TEST(StringList, InsertEraseAndClear) {
  list<string> l;
  auto it = l.insert(l.end(), "only");
  ASSERT_NE(it, l.end());
  EXPECT_EQ(l.begin(), l.back());
  EXPECT_EQ(l.erase(it), l.end());
  EXPECT_TRUE(l.empty());
  l.clear();
  EXPECT_TRUE(l.empty());
  l.push_back("a");
  l.push_back("b");
  EXPECT_EQ(distance(l.begin(), l.end()), 2u);
}

TEST(HashMapAddressKeys, EraseOfAnAbsentKeyChangesNothing) {
  hash_map<IpAddr, int> m;
  ASSERT_NE(m.insert({V4(1), 1}), m.end());
  ASSERT_NE(m.insert({V4(2), 2}), m.end());
  EXPECT_EQ(m.erase(V4(3)), m.end());
  EXPECT_EQ(m.size(), 2u);
  m.erase(V4(1));
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.find(V4(1)), m.end());
}

}  // namespace
}  // namespace zorv::lyx
