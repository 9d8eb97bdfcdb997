// Reassembly of IPv4 fragments on one thread: order, overlaps, duplicates,
// limits, expiry and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "ipv4_reassembly.h"
#include "pktbuild/packet.h"
#include "zorv/host_services.h"
#include "zorv/murb_c.h"

namespace zorv {
namespace {

using pktbuild::Bytes;

int g_released = 0;

uint32_t CountingFree(void* block) {
  ++g_released;
  murb_free_local(block);
  return 0;
}

// Payload byte at datagram offset `at` of a fragment marked `mark`: which
// fragment supplied a byte of the result can be read back.
uint8_t Fill(uint32_t at, uint8_t mark) { return static_cast<uint8_t>(at * 7 + mark); }

Bytes Fragment(uint16_t id, uint32_t start, uint32_t length, bool more, uint8_t mark = 0, uint8_t proto = 17) {
  Bytes payload(length);
  for (uint32_t i = 0; i < length; ++i) payload[i] = Fill(start + i, mark);
  pktbuild::Ipv4Fields f;
  f.id = id;
  f.more_fragments = more;
  f.fragment_offset = static_cast<uint16_t>(start);
  return pktbuild::Ipv4(pktbuild::Ip("10.0.0.1"), pktbuild::Ip("10.0.0.2"), proto, payload, f);
}

class ReassemblyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_released = 0;
    baseline_ = testing::LiveHeapBytes();
    At(1000000);
  }
  void TearDown() override {
    for (uint8_t* d : datagrams_) murb_free_local(d);
    frags_.Clear();
    EXPECT_EQ(testing::LiveHeapBytes(), baseline_);
    SetThreadClock(0);
  }
  static void At(uint64_t ms) { SetThreadClock(ms * 1000); }

  static uint8_t* HeapCopy(const Bytes& fragment) {
    uint8_t* copy = static_cast<uint8_t*>(murb_malloc_local(fragment.size()));
    std::memcpy(copy, fragment.data(), fragment.size());
    return copy;
  }
  // Hands a heap copy of the fragment over; the datagram when it completed.
  uint8_t* Add(const Bytes& fragment) { return AddCopy(HeapCopy(fragment)); }
  uint8_t* AddCopy(uint8_t* copy) {
    uint8_t* d = frags_.Add(copy, &CountingFree, copy);
    if (d) datagrams_.push_back(d);
    return d;
  }
  // The same while the next `failures` allocations are refused.
  uint8_t* AddFailing(const Bytes& fragment, uint32_t failures) {
    uint8_t* copy = HeapCopy(fragment);
    FailNextAllocations(failures);
    uint8_t* d = AddCopy(copy);
    FailNextAllocations(0);
    return d;
  }

  Ipv4Reassembly frags_;
  std::vector<uint8_t*> datagrams_;
  int64_t baseline_ = 0;
};

uint32_t TotalLength(const uint8_t* d) { return (uint32_t{d[2]} << 8) | d[3]; }

TEST_F(ReassemblyTest, TwoFragmentsInEitherOrderGiveOneDatagram) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    frags_.Clear();
    Bytes first = Fragment(0x1234, 0, 1480, true, 1);
    Bytes last = Fragment(0x1234, 1480, 520, false, 2);
    EXPECT_EQ(Add(reversed ? last : first), nullptr);
    uint8_t* d = Add(reversed ? first : last);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(TotalLength(d), 2020u);
    EXPECT_EQ(d[0], 0x45);
    EXPECT_EQ(d[4], 0x12);
    EXPECT_EQ(d[5], 0x34);
    EXPECT_EQ(d[6] | d[7], 0);
    EXPECT_EQ(d[8], 0x80);
    EXPECT_EQ(d[9], 17);
    EXPECT_EQ(d[10] | d[11], 0);
    EXPECT_EQ(std::memcmp(d + 12, first.data() + 12, 8), 0);
    for (uint32_t at = 0; at < 2000; ++at) ASSERT_EQ(d[20 + at], Fill(at, at < 1480 ? 1 : 2)) << at;
    const auto& s = frags_.stats();
    EXPECT_EQ(s.frags_in, 2u);
    EXPECT_EQ(s.frags_out, 2u);
    EXPECT_EQ(s.frags_reassembled, 2u);
    EXPECT_EQ(s.frag_qmin, 2000u);
    EXPECT_EQ(s.frag_qmax, 2000u);
    EXPECT_EQ(frags_.queue_count(), 0u);
    EXPECT_EQ(frags_.bytes_held(), 0u);
  }
  EXPECT_EQ(g_released, 4);
}

TEST_F(ReassemblyTest, DuplicateFragmentIsDroppedAsCovered) {
  Add(Fragment(1, 0, 1480, true));
  uint64_t held = frags_.bytes_held();
  EXPECT_EQ(Add(Fragment(1, 0, 1480, true)), nullptr);
  EXPECT_EQ(frags_.stats().frags_out, 1u);
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(frags_.bytes_held(), held);
  EXPECT_NE(Add(Fragment(1, 1480, 520, false)), nullptr);
}

// Which fragment supplied each byte when fragments overlap: a byte once
// received is never rewritten.  A fragment that starts inside a queued one
// is cut to what is new at its front; one that reaches into a later queued
// fragment is cut to end where that one begins.  Each overlapping fragment
// is counted.
TEST_F(ReassemblyTest, OverlapsNeverRewriteReceivedBytes) {
  struct Piece {
    uint32_t start, length;
    bool more;
    uint8_t mark;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    // Owner mark of the byte ranges of the 2000-byte result; none when the
    // datagram never completes.
    std::vector<Piece> owners;
    uint64_t overlaps;
  };
  const Case cases[] = {
      {"start inside the predecessor",
       {{0, 1480, true, 1}, {1000, 600, true, 2}, {1600, 400, false, 3}},
       {{0, 1480, 0, 1}, {1480, 120, 0, 2}, {1600, 400, 0, 3}},
       1},
      {"same start, longer",
       {{0, 800, true, 1}, {0, 1480, true, 2}, {1480, 520, false, 3}},
       {{0, 800, 0, 1}, {800, 680, 0, 2}, {1480, 520, 0, 3}},
       1},
      {"exact duplicate",
       {{0, 1480, true, 1}, {0, 1480, true, 2}, {1480, 520, false, 3}},
       {{0, 1480, 0, 1}, {1480, 520, 0, 3}},
       1},
      {"tail into the follower: cut where the follower begins, completes",
       {{1480, 520, false, 2}, {0, 1600, true, 1}},
       {{0, 1480, 0, 1}, {1480, 520, 0, 2}},
       1},
      {"covering a queued follower: cut before it, the rest from another",
       {{800, 200, true, 3}, {0, 1480, true, 1}, {1000, 480, true, 4}, {1480, 520, false, 2}},
       {{0, 800, 0, 1}, {800, 200, 0, 3}, {1000, 480, 0, 4}, {1480, 520, 0, 2}},
       1},
      {"both ends inside queued fragments: the middle is kept",
       {{0, 800, true, 1}, {1200, 800, false, 3}, {600, 800, true, 2}},
       {{0, 800, 0, 1}, {800, 400, 0, 2}, {1200, 800, 0, 3}},
       1},
      {"offset 1 over the TCP flags, after the header",
       {{0, 24, true, 1}, {8, 16, true, 2}, {24, 1976, false, 3}},
       {{0, 24, 0, 1}, {24, 1976, 0, 3}},
       1},
      {"the header after an offset-1 fragment: the first bytes received stay",
       {{8, 16, true, 2}, {0, 24, true, 1}, {24, 1976, false, 3}},
       {{0, 8, 0, 1}, {8, 16, 0, 2}, {24, 1976, 0, 3}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frags_.Clear();
    uint8_t* d = nullptr;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Piece& p = c.pieces[i];
      d = Add(Fragment(7, p.start, p.length, p.more, p.mark));
      if (i + 1 < c.pieces.size()) {
        ASSERT_EQ(d, nullptr);
      }
    }
    EXPECT_EQ(frags_.stats().frag_overlaps, c.overlaps);
    if (c.owners.empty()) {
      EXPECT_EQ(d, nullptr);
      EXPECT_EQ(frags_.queue_count(), 1u);
      continue;
    }
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(TotalLength(d), 2020u);
    for (const Piece& o : c.owners)
      for (uint32_t at = o.start; at < o.start + o.length; ++at) ASSERT_EQ(d[20 + at], Fill(at, o.mark)) << at;
    EXPECT_EQ(frags_.stats().frags_out, frags_.stats().frags_in);
    EXPECT_EQ(frags_.bytes_held(), 0u);
  }
}

TEST_F(ReassemblyTest, MiddleFragmentIsCutToAMultipleOfEight) {
  Add(Fragment(2, 0, 1000, true, 1));
  Add(Fragment(2, 1000, 1003, true, 2));  // 1000 bytes count
  EXPECT_EQ(Add(Fragment(2, 2008, 8, false, 3)), nullptr);  // a gap at 2000-2008
  uint8_t* d = Add(Fragment(2, 2000, 8, true, 4));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(TotalLength(d), 2036u);
  EXPECT_EQ(d[20 + 2000], Fill(2000, 4));
}

TEST_F(ReassemblyTest, FragmentBeyondTheTotalKeepsTheQueueIncompleteUntilExpiry) {
  Add(Fragment(3, 1480, 520, false));
  EXPECT_EQ(Add(Fragment(3, 2000, 80, true)), nullptr);
  EXPECT_EQ(Add(Fragment(3, 0, 1480, true)), nullptr);
  EXPECT_EQ(frags_.queue_count(), 1u);
  At(1000000 + Ipv4Reassembly::kTimeoutMs);
  frags_.Expire();
  EXPECT_EQ(frags_.queue_count(), 0u);
  EXPECT_EQ(frags_.stats().frags_expired, 3u);
  EXPECT_EQ(g_released, 3);
}

// Offset 65528 with 100 bytes would end past what a datagram can carry
// behind its header; the fragment and its queue go.
TEST_F(ReassemblyTest, DatagramLargerThanTheHeaderCanSayIsDropped) {
  Add(Fragment(4, 0, 1480, true));
  EXPECT_EQ(Add(Fragment(4, 65528, 100, false)), nullptr);
  EXPECT_EQ(frags_.queue_count(), 0u);
  EXPECT_EQ(g_released, 2);
  // The largest payload that fits completes.
  Add(Fragment(5, 0, 65000, true));
  uint8_t* d = Add(Fragment(5, 65000, Ipv4Reassembly::kMaxPayload - 65000, false));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(TotalLength(d), 65535u);
}

TEST_F(ReassemblyTest, ExpiryDropsQueuesUntouchedForSixtySeconds) {
  Add(Fragment(10, 0, 8, true));
  At(1000001);
  Add(Fragment(11, 0, 8, true));
  At(1000000 + 59999);
  frags_.Expire();
  EXPECT_EQ(frags_.queue_count(), 2u);
  At(1000000 + 60000);
  frags_.Expire();
  EXPECT_EQ(frags_.queue_count(), 1u);
  // A new fragment renews its queue.
  Add(Fragment(11, 8, 8, true));
  At(1000000 + 60001);
  frags_.Expire();
  EXPECT_EQ(frags_.queue_count(), 1u);
  // A clock that went back expires nothing.
  At(5);
  frags_.Expire();
  EXPECT_EQ(frags_.queue_count(), 1u);
}

TEST_F(ReassemblyTest, FloodEvictsTheLeastRecentlyTouchedQueues) {
  frags_.SetLimits(4, Ipv4Reassembly::kDefaultMaxBytes);
  const uint64_t counted = TotalTableEvictions();
  for (uint16_t id = 100; id < 110; ++id) Add(Fragment(id, 0, 8, true));
  EXPECT_EQ(frags_.queue_count(), 4u);
  EXPECT_EQ(frags_.queues_evicted(), 6u);
  EXPECT_EQ(TotalTableEvictions() - counted, 6u);  // what --stats sums
  EXPECT_EQ(Add(Fragment(100, 8, 8, false)), nullptr);  // long gone
  EXPECT_NE(Add(Fragment(109, 8, 8, false)), nullptr);

  // The byte budget: each fragment of 1480 payload bytes costs at least
  // 1500; three fit in 5000, a fourth evicts the oldest queue.
  frags_.Clear();
  frags_.SetLimits(100, 5000);
  for (uint16_t id = 200; id < 204; ++id) Add(Fragment(id, 0, 1480, true));
  EXPECT_EQ(frags_.queue_count(), 3u);
  EXPECT_LE(frags_.bytes_held(), 5000u);
  EXPECT_EQ(Add(Fragment(200, 1480, 8, false)), nullptr);
  EXPECT_NE(Add(Fragment(203, 1480, 8, false)), nullptr);

  // A datagram larger than the whole budget cannot be held at all.
  frags_.SetLimits(100, 1000);
  EXPECT_EQ(Add(Fragment(300, 0, 1480, true)), nullptr);
  EXPECT_EQ(frags_.queue_count(), 0u);
}

TEST_F(ReassemblyTest, AllocationFailuresReleaseEverything) {
  // No queue can be inserted.
  {
    uint8_t* copy = HeapCopy(Fragment(20, 0, 8, true));
    testing::HeapExhausted exhausted;
    EXPECT_EQ(AddCopy(copy), nullptr);
  }
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(frags_.queue_count(), 0u);

  // No list node: the queue goes.
  Add(Fragment(21, 0, 8, true));
  EXPECT_EQ(AddFailing(Fragment(21, 8, 8, true), 1), nullptr);
  EXPECT_EQ(frags_.queue_count(), 0u);
  EXPECT_EQ(g_released, 3);

  // No datagram buffer: a final fragment without payload completes the
  // queue without a node, so the one refused block is the datagram's.
  Add(Fragment(22, 0, 8, true));
  Add(Fragment(22, 8, 8, true));
  EXPECT_EQ(AddFailing(Fragment(22, 16, 0, false), 1), nullptr);
  EXPECT_EQ(frags_.stats().frag_memory_errors, 1u);
  EXPECT_EQ(frags_.queue_count(), 0u);
  EXPECT_EQ(g_released, 6);
}

TEST_F(ReassemblyTest, ClearDropsEveryQueueAndZeroesTheStatistics) {
  Add(Fragment(30, 0, 8, true));
  Add(Fragment(31, 0, 8, true));
  Add(Fragment(32, 0, 1480, true));
  Add(Fragment(32, 1480, 8, false));
  frags_.Clear();
  EXPECT_EQ(frags_.queue_count(), 0u);
  EXPECT_EQ(g_released, 4);
  const auto& s = frags_.stats();
  EXPECT_EQ(s.frags_in + s.frags_out + s.frags_expired + s.frags_reassembled, 0u);
  EXPECT_EQ(s.frag_qmin + s.frag_qmax + s.frag_memory_errors, 0u);
}

}  // namespace
}  // namespace zorv
