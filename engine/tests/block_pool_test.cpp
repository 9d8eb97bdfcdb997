// The local heap's pool of small blocks: a freed block serves the next
// block of its size class, blocks may be freed on another thread than the
// one that took them, an ended thread's blocks serve the next thread, and
// the footprint the memory ceiling compares against sees freed memory as
// available again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "address_sanitizer.h"
#include "zorv/host_services.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

constexpr bool kPooled = !kUnderAddressSanitizer;  // else every block goes to the sanitizer's allocator

// Runs `body` on a thread of its own and waits for the thread to end.
template <typename F>
void OnThread(F body) {
  std::thread t([&] {
    body();
    PublishFootprint();
  });
  t.join();
}

TEST(BlockPool, FreedBlockServesTheNextBlockOfItsSizeClass) {
  if (!kPooled) GTEST_SKIP() << "blocks go to the sanitizer's allocator";
  OnThread([] {
    const HeapFigures before = CurrentHeapFigures();
    // Sizes at both ends of a class, and the largest pooled size.
    for (size_t size : {size_t{1}, size_t{16}, size_t{17}, size_t{500}, size_t{513}, size_t{600}, size_t{1024}}) {
      void* a = murb_malloc_local(size);
      ASSERT_NE(a, nullptr) << size;
      std::memset(a, 0xA5, size);
      murb_free_local(a);
      void* b = murb_malloc_local(size);
      EXPECT_EQ(b, a) << size;
      // A size of another class does not take it.
      void* other = murb_malloc_local(size + 16);
      EXPECT_NE(other, a) << size;
      murb_free_local(other);
      murb_free_local(b);
    }
    const HeapFigures after = CurrentHeapFigures();
    EXPECT_EQ(after.local_bytes, before.local_bytes);
    EXPECT_EQ(after.local_blocks, before.local_blocks);
  });
}

TEST(BlockPool, BlocksFreedOnAnotherThreadOutliveBothThreads) {
  const HeapFigures before = CurrentHeapFigures();
  constexpr size_t kBlocks = 20000;
  std::vector<void*> blocks(kBlocks, nullptr);
  OnThread([&] {
    for (size_t i = 0; i < kBlocks; ++i) {
      blocks[i] = murb_malloc_local(8 + i % 1000);
      ASSERT_NE(blocks[i], nullptr);
      std::memset(blocks[i], static_cast<int>(i), 8 + i % 1000);
    }
  });
  // The taking thread has ended; another frees its blocks.
  OnThread([&] {
    for (void* p : blocks) murb_free_local(p);
  });
  // A third thread takes blocks of the same sizes and writes all of them:
  // they come from the ended threads' pools.
  OnThread([&] {
    std::vector<void*> again;
    for (size_t i = 0; i < kBlocks; ++i) {
      void* p = murb_malloc_local(8 + i % 1000);
      ASSERT_NE(p, nullptr);
      std::memset(p, 0x5A, 8 + i % 1000);
      again.push_back(p);
    }
    for (void* p : again) murb_free_local(p);
  });
  const HeapFigures after = CurrentHeapFigures();
  EXPECT_EQ(after.local_bytes, before.local_bytes);
  EXPECT_EQ(after.local_blocks, before.local_blocks);
}

TEST(BlockPool, FreedBlocksCountAsAvailableBeyondTheCountedFreeMemory) {
  if (!kPooled) GTEST_SKIP() << "blocks go to the sanitizer's allocator";
  OnThread([] {
    PublishFootprint();
    const int64_t start = ProcessFootprint();
    // About 16 MiB of small blocks and 16 MiB of large pooled ones.
    constexpr size_t kBlocks = 200000;
    std::vector<void*> small, large;
    for (size_t i = 0; i < kBlocks; ++i) small.push_back(murb_malloc_local(64));
    for (size_t i = 0; i < kBlocks / 10; ++i) large.push_back(murb_malloc_local(800));
    PublishFootprint();
    const int64_t full = ProcessFootprint();
    EXPECT_GE(full - start, int64_t{28} << 20);  // every block in use counts
    for (void* p : small) murb_free_local(p);
    for (void* p : large) murb_free_local(p);
    PublishFootprint();
    const int64_t freed = ProcessFootprint();
    // At most 4 MiB of free small blocks still count, no large ones; the
    // rest is available, as the ceiling must see after evictions.
    EXPECT_LE(freed - start, int64_t{5} << 20);
    // Taking them again counts them again, from the free lists.
    for (size_t i = 0; i < kBlocks; ++i) small[i] = murb_malloc_local(64);
    PublishFootprint();
    EXPECT_NEAR(static_cast<double>(ProcessFootprint() - start), static_cast<double>(kBlocks * 80),
                static_cast<double>(int64_t{5} << 20));
    for (void* p : small) murb_free_local(p);
  });
}

}  // namespace
}  // namespace zorv
