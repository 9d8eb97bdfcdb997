// The read-ahead buffers: bounded, reused, and never a reader stuck for good.
#include "read_buffer_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace zorv {
namespace {

constexpr uint32_t kPieceBytes = 1u << 20;
constexpr size_t kBound = ReadBufferPool::kMaxHeldBytes / kPieceBytes;

struct Held {
  uint8_t* bytes = nullptr;
  FrameStorage storage;
};

std::vector<Held> TakeAll(ReadBufferPool& pool, size_t n) {
  std::vector<Held> held(n);
  for (Held& h : held) {
    h.storage = pool.Take(h.bytes);
    EXPECT_NE(h.bytes, nullptr);
  }
  return held;
}

TEST(ReadBufferPoolTest, AtTheBoundATakeWaitsForABufferToComeBack) {
  auto pool = std::make_shared<ReadBufferPool>(kPieceBytes);
  std::vector<Held> held = TakeAll(*pool, kBound);
  std::atomic<bool> done{false};
  auto next = std::async(std::launch::async, [&] {
    Held h;
    h.storage = pool->Take(h.bytes);
    done = true;
    return h;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done) << "a buffer beyond the bound was given at once";
  uint8_t* const released = held[5].bytes;
  held[5].storage.reset();
  Held h = next.get();
  EXPECT_EQ(h.bytes, released) << "the buffer that came back is the one taken";
}

TEST(ReadBufferPoolTest, AConsumerThatKeepsEveryBufferStillGetsMore) {
  auto pool = std::make_shared<ReadBufferPool>(kPieceBytes);
  std::vector<Held> held = TakeAll(*pool, kBound);
  const auto start = std::chrono::steady_clock::now();
  Held more;
  more.storage = pool->Take(more.bytes);
  EXPECT_NE(more.bytes, nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, ReadBufferPool::kMaxWait);
  for (const Held& h : held) EXPECT_NE(h.bytes, more.bytes);
}

TEST(ReadBufferPoolTest, ClosingWakesAWaitingReaderWithNoBuffer) {
  auto pool = std::make_shared<ReadBufferPool>(kPieceBytes);
  std::vector<Held> held = TakeAll(*pool, kBound);
  auto next = std::async(std::launch::async, [&] {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(1);
    FrameStorage storage = pool->Take(bytes);
    return bytes;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pool->Close();
  EXPECT_EQ(next.get(), nullptr);
}

TEST(ReadBufferPoolTest, TheBoundCoversWhatAReaderReadsAhead) {
  auto pool = std::make_shared<ReadBufferPool>(8u << 20);
  pool->HoldAtLeast(6);
  const auto start = std::chrono::steady_clock::now();
  std::vector<Held> held = TakeAll(*pool, 6);
  EXPECT_LT(std::chrono::steady_clock::now() - start, ReadBufferPool::kMaxWait);
}

}  // namespace
}  // namespace zorv
