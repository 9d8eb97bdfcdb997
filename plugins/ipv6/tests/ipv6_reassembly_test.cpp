// Fragment queues on their own: order, overlap and duplicates, the last
// fragment, sizes, limits and the capture clock.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "ipv6_reassembly.h"
#include "pktbuild/packet.h"

namespace zorv {
namespace {

using pktbuild::Bytes;

// One fragment of packet `id`: the IPv6 header, the fragment header, the
// data bytes `data` (all of value `fill`).
Bytes Fragment(uint32_t id, uint16_t offset, bool more, uint32_t length, uint8_t fill = 0xAB,
               uint8_t next = 17) {
  pktbuild::Ipv6Fields f;
  f.extensions.push_back(pktbuild::Fragment(offset, more, id));
  return pktbuild::Ipv6(pktbuild::Ip("2001:db8::1"), pktbuild::Ip("2001:db8::2"), next, Bytes(length, fill), f);
}

class Reassembly : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_ = testing::LiveHeapBytes();
    SetThreadClock(uint64_t{1000} * 1000000);
  }
  void TearDown() override {
    frags_.Clear();
    EXPECT_EQ(frags_.bytes(), 0u);
    SetThreadClock(0);
    EXPECT_EQ(testing::LiveHeapBytes(), baseline_);
  }
  // Adds the fragment as the inspector does (the fragment header right
  // after the fixed header).
  bool Add(const Bytes& f, Ipv6Reassembly::Rebuilt& out) {
    return frags_.Add(f.data(), 40, static_cast<uint32_t>(f.size() - 48), out);
  }

  Ipv6Reassembly frags_;
  int64_t baseline_ = 0;
};

TEST_F(Reassembly, TwoFragmentsInEitherOrderRebuildOnePacket) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    std::vector<Bytes> parts = {Fragment(7, 0, true, 1232, 1), Fragment(7, 1232, false, 100, 2)};
    if (reversed) std::swap(parts[0], parts[1]);
    Ipv6Reassembly::Rebuilt out;
    ASSERT_TRUE(Add(parts[0], out));
    EXPECT_EQ(out.length, 0u);
    EXPECT_EQ(frags_.queue_count(), 1u);
    ASSERT_TRUE(Add(parts[1], out));
    ASSERT_EQ(out.length, 40u + 1332u);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(out.bytes.data()) + out.start;
    EXPECT_EQ(p[0] >> 4, 6);
    EXPECT_EQ((p[4] << 8) | p[5], 1332);
    EXPECT_EQ(p[6], 17);
    EXPECT_EQ(Bytes(p + 8, p + 40), Bytes(parts[0].begin() + 8, parts[0].begin() + 40));
    EXPECT_EQ(Bytes(p + 40, p + 40 + 1232), Bytes(1232, 1));
    EXPECT_EQ(Bytes(p + 40 + 1232, p + 40 + 1332), Bytes(100, 2));
    // The completed queue left the table; the rebuilt bytes are the caller's.
    EXPECT_EQ(frags_.queue_count(), 0u);
    EXPECT_EQ(frags_.bytes(), 0u);
  }
}

TEST_F(Reassembly, ThreeFragmentsWithTheMiddleOneLast) {
  Ipv6Reassembly::Rebuilt out;
  ASSERT_TRUE(Add(Fragment(9, 0, true, 800, 1), out));
  ASSERT_TRUE(Add(Fragment(9, 1600, false, 5, 3), out));
  EXPECT_EQ(out.length, 0u);
  ASSERT_TRUE(Add(Fragment(9, 800, true, 800, 2), out));
  ASSERT_EQ(out.length, 40u + 1605u);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(out.bytes.data()) + out.start + 40;
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[799], 1);
  EXPECT_EQ(p[800], 2);
  EXPECT_EQ(p[1599], 2);
  EXPECT_EQ(p[1604], 3);
}

// Each case: fragments added in order; the last one is refused.
TEST_F(Reassembly, RefusedFragments) {
  struct Case {
    const char* name;
    std::vector<Bytes> accepted;
    Bytes refused;
  };
  const Case cases[] = {
      {"duplicate", {Fragment(1, 0, true, 1232)}, Fragment(1, 0, true, 1232)},
      {"overlapping the received data", {Fragment(1, 0, true, 1232)}, Fragment(1, 1224, true, 16)},
      {"middle fragment of 100 bytes", {}, Fragment(1, 8, true, 100)},
      {"payload beyond 65535 bytes", {}, Fragment(1, 65528, false, 16)},
      {"beyond the open end", {}, Fragment(1, 65528, false, 65472 - 48)},
      {"second last fragment elsewhere", {Fragment(1, 800, false, 100)}, Fragment(1, 1600, false, 100)},
      {"last fragment before received data", {Fragment(1, 1600, true, 800)}, Fragment(1, 0, false, 800)},
      {"data past the last fragment", {Fragment(1, 800, false, 100)}, Fragment(1, 896, true, 16)},
      {"no data", {}, Fragment(1, 0, false, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ipv6Reassembly::Rebuilt out;
    for (const Bytes& f : c.accepted) ASSERT_TRUE(Add(f, out));
    EXPECT_FALSE(Add(c.refused, out));
    EXPECT_EQ(out.length, 0u);
    frags_.Clear();
  }
}

TEST_F(Reassembly, QueuesAreKeyedByAddressesIdentificationAndNextHeader) {
  Ipv6Reassembly::Rebuilt out;
  ASSERT_TRUE(Add(Fragment(1, 0, true, 8), out));
  ASSERT_TRUE(Add(Fragment(2, 0, true, 8), out));
  ASSERT_TRUE(Add(Fragment(1, 0, true, 8, 0xAB, 6), out));
  EXPECT_EQ(frags_.queue_count(), 3u);
  Bytes f = Fragment(1, 0, true, 8);
  frags_.Drop(Ipv6Reassembly::FragmentKey(f.data(), 40));
  EXPECT_EQ(frags_.queue_count(), 2u);
  frags_.Drop(Ipv6Reassembly::FragmentKey(f.data(), 40));  // absent: nothing
  EXPECT_EQ(frags_.queue_count(), 2u);
}

TEST_F(Reassembly, QueuesExpireAfterSixtySecondsOnTheCaptureClock) {
  Ipv6Reassembly::Rebuilt out;
  ASSERT_TRUE(Add(Fragment(1, 0, true, 8), out));
  SetThreadClock(uint64_t{1001} * 1000000);
  ASSERT_TRUE(Add(Fragment(2, 0, true, 8), out));
  frags_.Expire(1000 * 1000 + 59999);
  EXPECT_EQ(frags_.queue_count(), 2u);
  frags_.Expire(1000 * 1000 + 60000);
  EXPECT_EQ(frags_.queue_count(), 1u);
  frags_.Expire(1001 * 1000 + 60000);
  EXPECT_EQ(frags_.queue_count(), 0u);
}

TEST_F(Reassembly, TheOldestQueuesGiveWayAtTheLimits) {
  frags_.set_limits(3, uint64_t{1} << 20);
  Ipv6Reassembly::Rebuilt out;
  for (uint32_t id = 1; id <= 5; ++id) ASSERT_TRUE(Add(Fragment(id, 0, true, 8), out));
  EXPECT_EQ(frags_.queue_count(), 3u);
  // Queue 1 was evicted: its second half starts a new queue.
  ASSERT_TRUE(Add(Fragment(1, 8, false, 8), out));
  EXPECT_EQ(out.length, 0u);

  frags_.Clear();
  frags_.set_limits(100, 3 * Ipv6Reassembly::kInitialBytes);
  for (uint32_t id = 1; id <= 4; ++id) ASSERT_TRUE(Add(Fragment(id, 0, true, 8), out));
  EXPECT_EQ(frags_.queue_count(), 3u);
  EXPECT_LE(frags_.bytes(), 3u * Ipv6Reassembly::kInitialBytes);
  // Growing one queue beyond the byte limit evicts the oldest others, and
  // fails when it alone would not fit.
  ASSERT_TRUE(Add(Fragment(4, 8, true, 3000), out));
  EXPECT_EQ(frags_.queue_count(), 2u);
  EXPECT_LE(frags_.bytes(), 3u * Ipv6Reassembly::kInitialBytes);
  EXPECT_FALSE(Add(Fragment(4, 8000, true, 8000), out));
  EXPECT_EQ(frags_.queue_count(), 1u);
}

TEST_F(Reassembly, AllocationFailuresRefuseTheFragment) {
  Ipv6Reassembly::Rebuilt out;
  Bytes f = Fragment(1, 0, true, 8);
  for (uint32_t fail = 1; fail <= 3; ++fail) {
    FailNextAllocations(fail);
    EXPECT_FALSE(Add(f, out));
    FailNextAllocations(0);
    frags_.Drop(Ipv6Reassembly::FragmentKey(f.data(), 40));
    EXPECT_EQ(frags_.queue_count(), 0u);
    EXPECT_EQ(frags_.bytes(), 0u);
  }
  // Growing a queue that cannot get its bigger block refuses the fragment.
  ASSERT_TRUE(Add(f, out));
  FailNextAllocations(1);
  EXPECT_FALSE(Add(Fragment(1, 8, true, 4000), out));
  FailNextAllocations(0);
}

}  // namespace
}  // namespace zorv
