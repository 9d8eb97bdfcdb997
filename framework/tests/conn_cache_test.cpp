// The transports' connection table: both directions, idle sweep on the
// capture clock, bucket configuration, failures and the end of connections.
#include <gtest/gtest.h>

#include "testkit/conn_test_support.h"
#include "engine_fixture.h"
#include "framework/conn_cache.h"

#include <utility>
#include <vector>

namespace zorv {
namespace {

using testing::CountingConn;
using testing::Ip4;
using testing::MakeTuple;
using Ptr = lyx::intrusive_ptr<CountingConn>;
using Cache = ConnCache<Ptr>;

class ConnCacheTest : public ::testing::Test {
 protected:
  void TearDown() override { SetThreadClock(0); }
  static void AtMs(uint64_t ms) { SetThreadClock(ms * 1000); }

  // A connection inserted now, with its last activity now.
  Ptr Add(Cache& cache, uint16_t sport) {
    Ptr c(new (kLocalPool) CountingConn());
    c->last_activity = now();
    Tuple key = MakeTuple(Ip4(10, 0, 0, 1), sport, Ip4(192, 0, 2, 1), 80);
    c->tuple = key;
    EXPECT_TRUE(cache.Insert(key, c));
    return c;
  }
};

TEST_F(ConnCacheTest, BothDirectionsFindOneConnectionAndOtherProtocolsDoNot) {
  Cache cache;
  Ptr c = Add(cache, 1000);
  Tuple forward = c->tuple;
  Tuple backward = forward.Reversed();
  auto hit = cache.find(backward);
  ASSERT_NE(hit, cache.end());
  EXPECT_EQ(hit->second.get(), c.get());
  EXPECT_EQ(DirectionOf(backward, hit->first), 1);
  EXPECT_EQ(DirectionOf(forward, hit->first), 0);
  EXPECT_EQ(Tuple_Hash_Ptr()(forward), Tuple_Hash_Ptr()(backward));
  Tuple udp = forward;
  udp.proto = 17;
  EXPECT_EQ(cache.find(udp), cache.end());
  Tuple other_port = forward;
  other_port.dport = 81;
  EXPECT_EQ(cache.find(other_port), cache.end());
  EXPECT_EQ(c->cache_position, hit.node());
}

// ::1 holds the IpAddr value of 0.0.0.1: only the family tells them apart.
TEST_F(ConnCacheTest, AnIpv6ConnectionIsNeverTheIpv4OneWithTheSameAddressValues) {
  Cache cache;
  Ptr v4(new (kLocalPool) CountingConn());
  v4->tuple = MakeTuple(IpAddr(0, 1), 41004, IpAddr(0, 1), 80);
  ASSERT_TRUE(cache.Insert(v4->tuple, v4));
  Tuple v6 = v4->tuple;
  v6.v6 = true;
  EXPECT_EQ(cache.find(v6), cache.end());
  EXPECT_EQ(cache.find(v6.Reversed()), cache.end());
  Ptr c6(new (kLocalPool) CountingConn());
  c6->tuple = v6;
  ASSERT_TRUE(cache.Insert(v6, c6));
  EXPECT_EQ(cache.find(v6.Reversed())->second.get(), c6.get());
  EXPECT_EQ(cache.find(v4->tuple.Reversed())->second.get(), v4.get());
  EXPECT_FALSE(v6 == v4->tuple);
}

TEST_F(ConnCacheTest, IdleSweepCountsWholeSecondsFromTheLastActivitySecond) {
  struct Case {
    uint64_t insert_at_ms;
    bool swept;
  } cases[] = {{4600999, false}, {4601000, true}};
  for (const Case& k : cases) {
    Cache cache;
    AtMs(1000500);
    Ptr old = Add(cache, 1);
    AtMs(k.insert_at_ms);
    Add(cache, 2);
    EXPECT_EQ(cache.find(old->tuple) == cache.end(), k.swept) << k.insert_at_ms;
    EXPECT_EQ(old->expired, k.swept ? 1 : 0);
    EXPECT_EQ(old->closed, k.swept ? 1 : 0);
    EXPECT_EQ(cache.expirations(), k.swept ? 1u : 0u);
    EXPECT_EQ(cache.count(), k.swept ? 1u : 2u);
    if (k.swept) {
      EXPECT_EQ(old->cache_position, nullptr);
    }
  }
}

TEST_F(ConnCacheTest, AnIdleConnectionEndsAtItsNextLookupWithoutAnyInsertion) {
  Cache cache;
  AtMs(1000500);
  Ptr old = Add(cache, 1);
  AtMs(1000500 + 3600000);
  EXPECT_NE(cache.find(old->tuple), cache.end());
  AtMs(4601000);
  EXPECT_EQ(cache.find(old->tuple), cache.end());
  EXPECT_EQ(old->expired, 1);
  EXPECT_EQ(cache.count(), 0u);
}

TEST_F(ConnCacheTest, TimeoutZeroNeverSweepsAndAClockGoingBackIsNotIdleness) {
  Cache cache;
  cache.set_timeout(0);
  AtMs(1000);
  Ptr old = Add(cache, 1);
  AtMs(1000ull * 1000 * 1000);
  Add(cache, 2);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_FALSE(Cache::IsIdle(5000, 1000, 1));
}

TEST_F(ConnCacheTest, SweepStopsAtTheFirstConnectionStillInUse) {
  Cache cache;
  cache.set_timeout(10);
  AtMs(0);
  Ptr a = Add(cache, 1);
  Ptr b = Add(cache, 2);
  AtMs(100000);
  a->last_activity = now();  // in use, but still at the front of the list
  AtMs(105000);
  Add(cache, 3);
  EXPECT_EQ(cache.count(), 3u);
  EXPECT_EQ(b->expired, 0);
  // Touch moves a to the back: b is now at the front and goes.
  cache.Touch(*a);
  Add(cache, 4);
  EXPECT_EQ(b->expired, 1);
  EXPECT_EQ(a->expired, 0);
  EXPECT_EQ(cache.count(), 3u);
}

// A sweep in the second of the last one, with the same fronts, has
// nothing to end; a shorter timeout set within that second does.
TEST_F(ConnCacheTest, AShorterTimeoutEndsConnectionsWithinTheSecondOfTheLastSweep) {
  Cache cache;
  cache.set_timeout(10);
  AtMs(0);
  Ptr a = Add(cache, 1);
  AtMs(5200);
  Add(cache, 2);
  cache.SweepIdle();
  EXPECT_EQ(a->expired, 0);
  cache.set_timeout(4);
  AtMs(5300);
  cache.SweepIdle();
  EXPECT_EQ(a->expired, 1);
  EXPECT_EQ(cache.count(), 1u);
}

TEST_F(ConnCacheTest, BucketCountFixesAPrimeTableAndZeroLetsItGrow) {
  Cache cache;
  ASSERT_TRUE(cache.SetBucketCount(1000));
  EXPECT_EQ(cache.bucket_count(), 1009u);
  EXPECT_FALSE(cache.auto_rehash());
  for (uint16_t p = 1; p <= 2000; ++p) Add(cache, p);
  EXPECT_EQ(cache.bucket_count(), 1009u);
  ASSERT_TRUE(cache.SetBucketCount(0));
  EXPECT_TRUE(cache.auto_rehash());
  for (uint16_t p = 2001; p <= 4000; ++p) Add(cache, p);
  EXPECT_GT(cache.bucket_count(), 1009u);
  EXPECT_EQ(cache.count(), 4000u);
  EXPECT_EQ(cache.peak(), 4000u);
  for (uint16_t p = 1; p <= 4000; ++p)
    ASSERT_NE(cache.find(MakeTuple(Ip4(10, 0, 0, 1), p, Ip4(192, 0, 2, 1), 80)), cache.end()) << p;
}

TEST_F(ConnCacheTest, RefusedInsertionCountsAFailureAndLeavesTheObjectToTheCaller) {
  Cache cache;
  Ptr c(new (kLocalPool) CountingConn());
  Tuple key = MakeTuple(Ip4(1, 2, 3, 4), 5, Ip4(6, 7, 8, 9), 10);
  {
    testing::HeapExhausted no_memory;
    EXPECT_FALSE(cache.Insert(key, c));
  }
  EXPECT_EQ(LastError(), 12);
  EXPECT_EQ(cache.failures(), 1u);
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(c->RefCount(), 1);
  EXPECT_EQ(c->cache_position, nullptr);
}

TEST_F(ConnCacheTest, RemoveAndClearEndConnectionsAndDropTheTablesReference) {
  Ptr kept;
  {
    Cache cache;
    Ptr a = Add(cache, 1);
    kept = Add(cache, 2);
    EXPECT_EQ(a->RefCount(), 2);
    cache.Remove(a->tuple.Reversed());
    EXPECT_EQ(a->closed, 1);
    EXPECT_EQ(a->closes, 1);
    EXPECT_EQ(a->expired, 0);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.Remove(a->tuple), cache.end());  // absent: nothing
    EXPECT_EQ(a->closed, 1);
  }
  EXPECT_EQ(kept->closed, 1);
  EXPECT_EQ(kept->closes, 1);
  EXPECT_EQ(kept->RefCount(), 1);
  EXPECT_EQ(kept->cache_position, nullptr);
}

TEST_F(ConnCacheTest, DumpPrintsSizesTimeoutAllocationsTwiceAndFailures) {
  Cache cache;
  cache.set_timeout(1);
  AtMs(0);
  Add(cache, 1);
  Add(cache, 2);
  AtMs(5000);
  Add(cache, 3);
  ::testing::internal::CaptureStdout();
  cache.Dump();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            " Cache Size: 1 (Peak:2)\n"
            "Lru Timeout: 1 seconds\n"
            "Allocations: 3 (Normal:3 Lru:2)\n"
            "   Failures: 0 (Conn:0 Cache:0)\n"
            "      Young: 0 (Timeout:0 seconds Expired:0)\n"
            "    Evicted: 0 (Ceiling:0 bytes per process)\n");
}

// A connection that can be young.
struct YoungConn : CountingConn {
  ConnAgeLink young_link;
};
using YoungPtr = lyx::intrusive_ptr<YoungConn>;
using YoungCache = ConnCache<YoungPtr>;

// What the tables told the end observer: key and end time, and whether
// each end was an idle expiry.
std::vector<std::pair<uint64_t, uint64_t>> g_ends;
std::vector<bool> g_idle;
void RecordEnd(Conn* conn, uint64_t end_ms, bool idle) {
  g_ends.emplace_back(conn->GetKey(), end_ms);
  g_idle.push_back(idle);
}

class YoungCacheTest : public ConnCacheTest {
 protected:
  void SetUp() override {
    g_ends.clear();
    g_idle.clear();
    Conn::l_end_observer = &RecordEnd;
  }
  void TearDown() override {
    Conn::l_end_observer = nullptr;
    ConnCacheTest::TearDown();
  }
  YoungPtr AddYoung(YoungCache& cache, uint16_t sport, bool young) {
    YoungPtr c(new (kLocalPool) YoungConn());
    c->last_activity = now();
    c->tuple = MakeTuple(Ip4(10, 0, 0, 1), sport, Ip4(192, 0, 2, 1), 80);
    EXPECT_TRUE(cache.Insert(c->tuple, c, young));
    return c;
  }
};

// An established connection at the least-recently-used end does not shield
// the young ones behind it; promoted ones keep the long timeout; the end of
// an idle connection is the second it became idle, not the sweep's time.
TEST_F(YoungCacheTest, YoungConnectionsEndAfterTheirOwnTimeoutBehindOlderEstablishedOnes) {
  YoungCache cache;
  cache.set_timeout(3600);
  cache.set_young_timeout(30);
  AtMs(1000);
  YoungPtr established = AddYoung(cache, 1, false);
  AtMs(2500);
  YoungPtr half_open = AddYoung(cache, 2, true);
  YoungPtr answered = AddYoung(cache, 3, true);
  cache.Promote(*answered);
  AtMs(20000);
  YoungPtr retried = AddYoung(cache, 4, true);
  EXPECT_EQ(cache.young_count(), 2u);
  AtMs(32999);  // 2 s + 30 s: not yet idle
  EXPECT_NE(cache.find(half_open->tuple), cache.end());
  AtMs(40000);
  // The look-up above counts as activity for the list order only: the
  // connection's own last activity (2.5 s) decides.
  EXPECT_EQ(cache.find(half_open->tuple), cache.end());
  EXPECT_EQ(half_open->expired, 1);
  EXPECT_EQ(half_open->cache_position, nullptr);
  EXPECT_EQ(half_open->young_link.element, nullptr);
  ASSERT_EQ(g_ends.size(), 1u);
  EXPECT_EQ(g_ends[0], std::make_pair(half_open->GetKey(), uint64_t{33000}));
  EXPECT_TRUE(g_idle[0]);
  EXPECT_NE(cache.find(established->tuple), cache.end());
  EXPECT_NE(cache.find(answered->tuple), cache.end());
  EXPECT_NE(cache.find(retried->tuple), cache.end());
  EXPECT_EQ(cache.young_expirations(), 1u);
  EXPECT_EQ(cache.young_count(), 1u);
  AtMs(60000);
  cache.SweepIdle();
  EXPECT_EQ(retried->expired, 1);
  EXPECT_EQ(cache.count(), 2u);
  // A removal ends at the current time.
  cache.Remove(answered->tuple);
  EXPECT_EQ(g_ends.back(), std::make_pair(answered->GetKey(), uint64_t{60000}));
  EXPECT_FALSE(g_idle.back());
}

// Past the ceiling an insertion drops two entries at most, the least
// recently used young ones first, and counts them.
TEST_F(YoungCacheTest, PastTheCeilingInsertionsEvictYoungEntriesFirstTwoAtATime) {
  YoungCache cache;
  AtMs(1000);
  YoungPtr old_established = AddYoung(cache, 1, false);
  YoungPtr young_a = AddYoung(cache, 2, true);
  YoungPtr young_b = AddYoung(cache, 3, true);
  YoungPtr young_c = AddYoung(cache, 4, true);
  cache.set_memory_limit(1);  // the process holds more than a byte already
  PublishFootprint();
  AtMs(2000);
  YoungPtr fresh = AddYoung(cache, 5, false);
  EXPECT_EQ(cache.evictions(), 2u);
  EXPECT_EQ(young_a->expired, 1);
  EXPECT_EQ(young_b->expired, 1);
  EXPECT_EQ(young_c->expired, 0);
  EXPECT_EQ(old_established->expired, 0);
  ASSERT_EQ(g_ends.size(), 2u);
  EXPECT_EQ(g_ends[0], std::make_pair(young_a->GetKey(), uint64_t{2000}));
  YoungPtr next = AddYoung(cache, 6, false);
  EXPECT_EQ(young_c->expired, 1);
  EXPECT_EQ(old_established->expired, 1);  // no young one left
  EXPECT_EQ(cache.evictions(), 4u);
  EXPECT_EQ(cache.count(), 2u);
  cache.set_memory_limit(0);
  AddYoung(cache, 7, false);
  EXPECT_EQ(cache.evictions(), 4u);
}

}  // namespace
}  // namespace zorv
