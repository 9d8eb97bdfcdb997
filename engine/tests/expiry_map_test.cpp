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
