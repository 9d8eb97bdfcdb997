// Time buckets of learnt rules on the capture clock.
#include <gtest/gtest.h>

#include <vector>

#include "rule_store_fixture.h"
#include "zorv/expiry_map.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

class ExpiryMapTest : public testing::CaptureClockTest {
 protected:
  static ExpiringRule Rule(uint32_t lifetime, uint8_t type = 1) {
    ExpiringRule r;
    r.lifetime = lifetime;
    r.type = type;
    return r;
  }
  ExpiryMap map;
};

TEST_F(ExpiryMapTest, RulesArmedInOneSecondShareABucket) {
  ExpiringRule a = Rule(30), b = Rule(30);
  ASSERT_TRUE(map.Schedule(&a));
  ASSERT_TRUE(map.Schedule(&b));
  EXPECT_EQ(map.BucketCount(), 1u);
  EXPECT_EQ(a.bucket, b.bucket);
  EXPECT_EQ(map.DeadlineOf(&a), 1030u);
  // Re-arming one later moves it alone.
  At(1005);
  ASSERT_TRUE(map.Schedule(&a));
  EXPECT_EQ(map.BucketCount(), 2u);
  EXPECT_EQ(map.DeadlineOf(&a), 1035u);
  EXPECT_EQ(map.DeadlineOf(&b), 1030u);
  // The bucket links its rules: they leave it before they go.
  map.Unschedule(&a);
  map.Unschedule(&b);
}

TEST_F(ExpiryMapTest, LifetimeZeroIsNeverArmed) {
  ExpiringRule r = Rule(0);
  EXPECT_FALSE(map.Schedule(&r));
  EXPECT_EQ(map.BucketCount(), 0u);
  EXPECT_EQ(r.bucket, nullptr);
  EXPECT_FALSE(map.IsScheduled(&r));
}

TEST_F(ExpiryMapTest, TheLastRuleOutTakesItsBucketWithIt) {
  ExpiringRule a = Rule(30), b = Rule(30);
  map.Schedule(&a);
  map.Schedule(&b);
  EXPECT_TRUE(map.Unschedule(&a));
  EXPECT_EQ(map.BucketCount(), 1u);
  EXPECT_FALSE(map.Unschedule(&a));
  EXPECT_TRUE(map.Unschedule(&b));
  EXPECT_EQ(map.BucketCount(), 0u);
  EXPECT_EQ(b.bucket, nullptr);
}

TEST_F(ExpiryMapTest, PurgeHandsOverTheRulesOfPassedSecondsOnly) {
  ExpiringRule a = Rule(10), b = Rule(10), c = Rule(20);
  map.Schedule(&a);
  map.Schedule(&b);
  map.Schedule(&c);
  std::vector<ExpiringRule*> dropped;
  auto drop = [](void* ctx, ExpiringRule* r) {
    EXPECT_EQ(r->bucket, nullptr);
    static_cast<std::vector<ExpiringRule*>*>(ctx)->push_back(r);
  };
  EXPECT_EQ(map.Purge(1010, drop, &dropped), 0u);  // the deadline second itself has not passed
  EXPECT_EQ(map.Purge(1011, drop, &dropped), 2u);
  EXPECT_EQ(dropped.size(), 2u);
  EXPECT_TRUE(map.IsScheduled(&c));
  EXPECT_EQ(map.BucketCount(), 1u);
  EXPECT_EQ(map.Purge(5000, drop, &dropped), 1u);
  EXPECT_EQ(map.BucketCount(), 0u);
}

// What a store does when a rule goes may end or re-arm other rules of the
// same bucket: the others are then not handed over, and the bucket that
// Purge took out is no other bucket's.
TEST_F(ExpiryMapTest, ADropThatEndsOrRearmsOtherRulesOfItsBucketHandsOnlyItOver) {
  std::vector<ExpiringRule> rules(6, Rule(10));
  for (ExpiringRule& r : rules) ASSERT_TRUE(map.Schedule(&r));
  struct Context {
    ExpiryMap* map;
    std::vector<ExpiringRule>* rules;
    std::vector<ExpiringRule*> dropped;
  } context{&map, &rules, {}};
  auto drop = [](void* ctx, ExpiringRule* r) {
    auto* c = static_cast<Context*>(ctx);
    c->dropped.push_back(r);
    for (size_t i = 0; i < c->rules->size(); ++i) {
      ExpiringRule* other = &(*c->rules)[i];
      if (other == r) continue;
      if (i % 2) c->map->Schedule(other);  // re-armed from now: 1021
      else c->map->Unschedule(other);      // ended with it
    }
  };
  At(1011);
  EXPECT_EQ(map.Purge(1011, drop, &context), 1u);
  ASSERT_EQ(context.dropped.size(), 1u);
  for (size_t i = 0; i < rules.size(); ++i) {
    if (&rules[i] == context.dropped[0]) continue;
    EXPECT_EQ(map.DeadlineOf(&rules[i]), i % 2 ? 1021u : 0u) << i;
  }
  EXPECT_EQ(map.BucketCount(), 1u);
  for (ExpiringRule& r : rules) map.Unschedule(&r);
  EXPECT_EQ(map.BucketCount(), 0u);
}

TEST_F(ExpiryMapTest, DestroyingTheMapUnarmsItsRules) {
  ExpiringRule a = Rule(10);
  {
    ExpiryMap local;
    local.Schedule(&a);
    EXPECT_NE(a.bucket, nullptr);
  }
  EXPECT_EQ(a.bucket, nullptr);
}

}  // namespace
}  // namespace zorv
