// Flow reassembly: in-order, out-of-order and overlapping pieces reach the
// delivery callback once each, in stream order; held pieces are copied,
// refused pieces leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "engine_internal.h"
#include "flow_internal.h"
#include "flow_test_support.h"
#include "zorv/memtag_guard.h"

namespace zorv {
namespace {

using testing::AddText;
using testing::Deliveries;
using Piece = Deliveries::Piece;

class FlowReassemblyTest : public testing::FlowHeapTest {
 protected:
  void TearDown() override {
    SetFlowReorderWindow(FlowBuffer::kReorderWindow);
    testing::FlowHeapTest::TearDown();
  }
  std::string Bytes(uint64_t from, uint64_t to) {
    std::string s;
    for (uint64_t i = from; i < to; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
  }
  bool AddRange(FlowBuffer& b, uint64_t from, uint64_t to) { return AddText(b, Bytes(from, to), from, sink.Callback()); }
  Piece Range(uint64_t from, uint64_t to) { return {from, Bytes(from, to)}; }

  Deliveries sink;
};

TEST_F(FlowReassemblyTest, InOrderPiecesAreDeliveredAtOnceAndFlushed) {
  FlowBuffer b;
  EXPECT_TRUE(AddRange(b, 0, 100));
  b.FlushIfReady();
  EXPECT_TRUE(AddRange(b, 100, 250));
  b.FlushIfReady();
  EXPECT_EQ(b.LastDeliveredOffset(), 100u);
  EXPECT_EQ(b.DeliveredCount(), 2u);
  EXPECT_EQ(b.PacketCount(), 2u);
  EXPECT_TRUE(b.Segments().empty());  // nothing was copied or kept
}

TEST_F(FlowReassemblyTest, RetransmittedBytesDeliverNothing) {
  FlowBuffer b;
  ASSERT_TRUE(AddRange(b, 0, 100));
  sink.pieces.clear();
  EXPECT_TRUE(AddRange(b, 0, 100));
  EXPECT_TRUE(AddRange(b, 40, 100));
  EXPECT_TRUE(sink.pieces.empty());
  // Partly new: only the new bytes go on.
  EXPECT_TRUE(AddRange(b, 80, 120));
  EXPECT_EQ(sink.pieces, (std::vector<Piece>{Range(100, 120)}));
}

TEST_F(FlowReassemblyTest, AnEarlyPieceIsHeldAsACopyUntilTheGapCloses) {
  FlowBuffer b;
  uint64_t window_before = FlowBuffer::l_bytes_sync_window;
  std::string late = Bytes(100, 200);
  ASSERT_TRUE(AddText(b, late, 100, sink.Callback()));
  EXPECT_TRUE(sink.pieces.empty());
  EXPECT_EQ(FlowBuffer::l_bytes_sync_window - window_before, 100u);
  // The held bytes no longer depend on the caller's packet.
  std::memset(late.data(), 'X', late.size());
  ASSERT_TRUE(AddRange(b, 0, 100));
  EXPECT_EQ(sink.pieces, (std::vector<Piece>{Range(0, 100), Range(100, 200)}));
  EXPECT_EQ(b.End(), 200u);
}

TEST_F(FlowReassemblyTest, PiecesInAnyOrderAreDeliveredOnceInStreamOrder) {
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  struct Case {
    const char* what;
    Ranges added;      // in arrival order, FlushIfReady after each
    Ranges delivered;  // what the callback must see, in order
  } cases[] = {
      {"in order", {{0, 100}, {100, 250}}, {{0, 100}, {100, 250}}},
      {"gap closed", {{100, 200}, {0, 100}}, {{0, 100}, {100, 200}}},
      {"over a held piece", {{0, 50}, {100, 200}, {50, 300}}, {{0, 50}, {50, 100}, {100, 200}, {200, 300}}},
      {"into a held piece", {{100, 200}, {150, 250}, {0, 100}}, {{0, 100}, {100, 200}, {200, 250}}},
      {"two gaps", {{300, 400}, {100, 200}, {0, 100}, {200, 300}}, {{0, 100}, {100, 200}, {200, 300}, {300, 400}}},
      {"held twice", {{100, 200}, {100, 200}, {120, 180}, {0, 100}}, {{0, 100}, {100, 200}}},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    sink.pieces.clear();
    for (auto [from, to] : c.added) {
      EXPECT_TRUE(AddRange(b, from, to)) << c.what;
      b.FlushIfReady();
    }
    std::vector<Piece> want;
    for (auto [from, to] : c.delivered) want.push_back(Range(from, to));
    EXPECT_EQ(sink.pieces, want) << c.what;
    EXPECT_EQ(b.End(), c.delivered.back().second) << c.what;
    EXPECT_TRUE(b.Segments().empty()) << c.what;
  }
}

TEST_F(FlowReassemblyTest, APieceStartingWhereAHeldOneStartsChangesNothing) {
  FlowBuffer b;
  ASSERT_TRUE(AddRange(b, 100, 200));
  EXPECT_TRUE(AddText(b, std::string(50, 'Z'), 100, sink.Callback()));
  ASSERT_EQ(b.Segments().size(), 1u);
  EXPECT_EQ(b.Segments().first()->value.second.length, 100u);
  ASSERT_TRUE(AddRange(b, 0, 100));
  EXPECT_EQ(sink.pieces, (std::vector<Piece>{Range(0, 100), Range(100, 200)}));
}

TEST_F(FlowReassemblyTest, ThePieceBeyondTheReorderWindowIsRefused) {
  SetFlowReorderWindow(1000);
  FlowBuffer b;
  ASSERT_TRUE(AddRange(b, 500, 600));
  EXPECT_FALSE(AddRange(b, 600, 1200));  // 1200 - 0 exceeds 1000
  EXPECT_TRUE(AddRange(b, 600, 1000));   // still inside
  EXPECT_TRUE(b.Enabled());
  ASSERT_TRUE(AddRange(b, 0, 500));
  EXPECT_EQ(sink.pieces, (std::vector<Piece>{Range(0, 500), Range(500, 600), Range(600, 1000)}));
}

TEST_F(FlowReassemblyTest, AWindowOfZeroRefusesNothing) {
  SetFlowReorderWindow(0);
  FlowBuffer b;
  ASSERT_TRUE(AddRange(b, 500, 600));
  EXPECT_TRUE(AddRange(b, 600, 1200));
  EXPECT_TRUE(AddRange(b, 1000000, 1000010));
}

TEST_F(FlowReassemblyTest, HeldBytesStayWithinTheWindowWhateverTheOrder) {
  // Pieces far ahead, even the first one, or arriving in descending order,
  // cannot make the buffer hold more than the window.
  SetFlowReorderWindow(1000);
  FlowBuffer b;
  EXPECT_FALSE(AddRange(b, 5000, 5100));
  EXPECT_TRUE(b.Segments().empty());
  for (uint64_t at = 1900; at >= 100; at -= 100) {
    bool inside = at + 100 <= 1000;
    EXPECT_EQ(AddRange(b, at, at + 100), inside) << at;
  }
  uint64_t held = 0;
  for (auto& s : b.Segments()) held += s.second.length;
  EXPECT_LE(held, 1000u);
}

TEST_F(FlowReassemblyTest, ADisabledBufferRefusesEverything) {
  FlowBuffer b;
  ASSERT_TRUE(AddRange(b, 0, 10));
  b.Reset();
  EXPECT_FALSE(b.Enabled());
  EXPECT_FALSE(AddRange(b, 10, 20));
  EXPECT_FALSE(AddRange(b, 100, 120));
  EXPECT_FALSE(b.Append("x", 1));
  EXPECT_EQ(sink.pieces.size(), 1u);
}

TEST_F(FlowReassemblyTest, AFailedCopyRemovesTheSegmentAndDisablesTheBuffer) {
  FlowBuffer b;
  std::string late = Bytes(100, 1100);
  {
    // Room for the map node, not for the 1000-byte copy.
    SetHeapLimit(testing::LiveHeapBytes() + 256);
    EXPECT_FALSE(AddText(b, late, 100, sink.Callback()));
    SetHeapLimit(0);
  }
  EXPECT_FALSE(b.Enabled());
  EXPECT_TRUE(b.Segments().empty());  // nothing points into the caller's bytes
  EXPECT_FALSE(AddRange(b, 0, 100));
  EXPECT_TRUE(sink.pieces.empty());
}

TEST_F(FlowReassemblyTest, ARefusedInsertionLeavesTheBufferUsable) {
  FlowBuffer b;
  {
    testing::HeapExhausted none;
    EXPECT_FALSE(AddRange(b, 0, 10));
  }
  EXPECT_TRUE(b.Enabled());
  EXPECT_TRUE(AddRange(b, 0, 10));
  EXPECT_EQ(sink.pieces, (std::vector<Piece>{Range(0, 10)}));
}

TEST_F(FlowReassemblyTest, HeldCopiesAreAccountedUnderTheirCategory) {
  FlowBuffer b;
  ASSERT_TRUE(AddRange(b, 100, 200));
  int64_t held = 0;
  for (auto& [tag, bytes] : HeapBytesByTag()) {
    if ((tag >> 16) == kMemFlowHold) held += bytes;
  }
  EXPECT_GE(held, 100);
}

TEST_F(FlowReassemblyTest, ReadersDuringADeliveryStartAtThePiece) {
  FlowBuffer b;
  sink.buffer = &b;
  static uint64_t seen_available;
  static uint8_t seen_first;
  sink.hook = [](Deliveries& d, uint64_t offset) {
    seen_available = d.buffer->Available();
    seen_first = d.buffer->At(offset);
    EXPECT_EQ(d.buffer->CurrentSegment()->offset, offset);
    EXPECT_EQ(d.buffer->read_position, offset);
  };
  ASSERT_TRUE(AddRange(b, 0, 30));
  b.FlushIfReady();
  ASSERT_TRUE(AddRange(b, 30, 70));
  EXPECT_EQ(seen_available, 40u);
  EXPECT_EQ(seen_first, static_cast<uint8_t>(Bytes(30, 31)[0]));
  EXPECT_EQ(b.CurrentSegment(), nullptr);
}

TEST_F(FlowReassemblyTest, SyncKeepsTheUnreadBytesForTheNextDelivery) {
  FlowBuffer b;
  sink.buffer = &b;
  // The parser needs 15 bytes and keeps what it has until then.
  sink.hook = [](Deliveries& d, uint64_t) {
    if (d.buffer->End() - d.buffer->read_position < 15) {
      d.buffer->Sync();
    } else {
      d.buffer->read_position = d.buffer->End();
    }
  };
  std::string first = Bytes(0, 10);
  ASSERT_TRUE(AddText(b, first, 0, sink.Callback()));
  b.FlushIfReady();
  std::memset(first.data(), 'X', first.size());  // the packet is gone
  EXPECT_EQ(b.Begin(), 0u);
  EXPECT_EQ(b.Compare(0, Bytes(0, 10).data(), 10), 0);

  std::string second = Bytes(10, 20);  // the packet lives until FlushIfReady
  ASSERT_TRUE(AddText(b, second, 10, sink.Callback()));
  EXPECT_EQ(b.read_position, 20u);
  char all[20];
  ASSERT_NE(b.Copy(all, 0, 20), nullptr);
  EXPECT_EQ(std::string(all, 20), Bytes(0, 20));
  b.FlushIfReady();  // consumed: nothing is kept any more
  EXPECT_TRUE(b.Segments().empty());
  ASSERT_TRUE(AddRange(b, 20, 25));
  EXPECT_EQ(sink.pieces.back(), Range(20, 25));
}

TEST_F(FlowReassemblyTest, SyncKeepsABoundedAmount) {
  FlowBuffer b;
  sink.buffer = &b;
  sink.hook = [](Deliveries& d, uint64_t) { d.buffer->Sync(); };  // never consumes
  const uint64_t piece = 64 * 1024;
  uint64_t at = 0;
  while (at + piece <= FlowBuffer::kMaxKept) {
    ASSERT_TRUE(AddRange(b, at, at + piece));
    b.FlushIfReady();
    at += piece;
  }
  EXPECT_TRUE(b.Enabled());
  EXPECT_EQ(b.Size(), FlowBuffer::kMaxKept);
  EXPECT_FALSE(AddRange(b, at, at + 1));  // the delivery would keep one byte more
  b.FlushIfReady();
  EXPECT_FALSE(b.Enabled());
  EXPECT_TRUE(b.Segments().empty());
}

TEST_F(FlowReassemblyTest, ACallbackThatResetsTheBufferEndsTheAdd) {
  FlowBuffer b;
  sink.buffer = &b;
  sink.hook = [](Deliveries& d, uint64_t) { d.buffer->Reset(); };
  ASSERT_TRUE(AddRange(b, 100, 200));
  EXPECT_FALSE(AddRange(b, 0, 300));
  EXPECT_EQ(sink.pieces, (std::vector<Piece>{Range(0, 100)}));
  EXPECT_TRUE(b.Segments().empty());
}

TEST_F(FlowReassemblyTest, FlushIfReadyResetsADisabledBufferAndKeepsHeldPieces) {
  FlowBuffer b;
  ASSERT_TRUE(AddRange(b, 0, 10));
  ASSERT_TRUE(AddRange(b, 20, 30));
  b.FlushIfReady();
  ASSERT_EQ(b.Segments().size(), 1u);  // the held piece stays
  EXPECT_EQ(b.Segments().first()->value.first, 20u);
  EXPECT_EQ(b.Begin(), b.End());  // never beyond the contiguous end
  b.Reset();
  b.FlushIfReady();
  EXPECT_TRUE(b.Segments().empty());
}

TEST_F(FlowReassemblyTest, DestroyingABufferFreesItsHeldCopies) {
  int64_t before = testing::LiveHeapBytes();
  {
    FlowBuffer b;
    ASSERT_TRUE(AddRange(b, 100, 200));
    ASSERT_TRUE(AddRange(b, 300, 400));
    EXPECT_GT(testing::LiveHeapBytes(), before);
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

TEST_F(FlowReassemblyTest, ShuffledOverlappingPiecesRebuildTheStream) {
  // Pieces of random lengths, overlapping their neighbours, some repeated,
  // in random order: the callback sees each byte once, in stream order.
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    const uint64_t total = 3000;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (uint64_t at = 0; at < total;) {
      uint64_t len = 1 + rng() % 200;
      uint64_t back = rng() % 3 == 0 && at > 0 ? rng() % (at < 50 ? at : 50) : 0;
      uint64_t end = std::min(total, at + len);
      ranges.push_back({at - back, end});
      if (rng() % 5 == 0) ranges.push_back({at - back, end});
      at = end;
    }
    std::shuffle(ranges.begin(), ranges.end(), rng);
    FlowBuffer b;
    sink.pieces.clear();
    for (auto [from, to] : ranges) {
      std::string packet = Bytes(from, to);
      ASSERT_TRUE(AddText(b, packet, from, sink.Callback()));
      b.FlushIfReady();
    }
    std::string stream;
    for (const Piece& p : sink.pieces) {
      EXPECT_EQ(p.offset, stream.size());
      stream += p.bytes;
    }
    EXPECT_EQ(stream, Bytes(0, total)) << round;
    EXPECT_TRUE(b.Segments().empty());
  }
}

TEST_F(FlowReassemblyTest, StatisticsFollowThePiecesAdded) {
  FlowBuffer b;
  uint64_t processed = FlowBuffer::l_bytes_processed;
  ASSERT_TRUE(AddRange(b, 0, 100));
  ASSERT_TRUE(AddRange(b, 100, 300));
  EXPECT_EQ(FlowBuffer::l_bytes_processed - processed, 300u);
  EXPECT_EQ(b.PacketCount(), 2u);
  EXPECT_EQ(b.AvgPayloadSize(), 150u);
}

}  // namespace
}  // namespace zorv
