// A lone worker's heap reserve, whose pages another thread writes in a few
// pages ahead of the worker's slabs once the host asks: only that far ahead
// (a capture of few connections keeps its small footprint), never changing
// what the worker's blocks hold, and ended with the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "address_sanitizer.h"
#include "engine_internal.h"
#include "resident_memory.h"
#include "zorv/murb_c.h"

namespace zorv {
namespace {

constexpr bool kReserved = !kUnderAddressSanitizer;  // else the sanitizer's allocator serves every block

constexpr size_t kBlock = 512;
constexpr int64_t kMiB = int64_t{1} << 20;

// Takes local blocks of `bytes` in all, each filled with its own number.
void TakeBlocks(std::vector<void*>& blocks, int64_t bytes) {
  for (int64_t taken = 0; taken < bytes; taken += kBlock) {
    void* p = murb_malloc_local(kBlock);
    ASSERT_NE(p, nullptr);
    std::memset(p, static_cast<int>(blocks.size() & 0xFF), kBlock);
    blocks.push_back(p);
  }
}

// Long enough for the filling thread to catch up with the worker.
void LetTheFillerRun() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Whether the page at `at` becomes resident within a few seconds (the
// filling thread may wait for a CPU on a busy machine).
bool BecomesResident(uintptr_t at) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    unsigned char resident = 0;
    if (mincore(reinterpret_cast<void*>(at), 4096, &resident) == 0 && (resident & 1)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(HeapReserve, LoneWorkerPagesAreWrittenInOnlyAheadOfItsHeap) {
  if (!kReserved || ResidentBytes() == 0) GTEST_SKIP() << "no reserve, or no resident figure";
  std::thread worker([] {
    const int64_t before = ResidentBytes();
    PrepareThreadHeap(1);
    std::vector<void*> blocks;
    TakeBlocks(blocks, 2 * kMiB);
    LetTheFillerRun();
    // Nothing is written ahead until asked: the start-up's resident memory
    // is charged to the memory ceiling before, the same in every run.
    EXPECT_LT(ResidentBytes() - before, 8 * kMiB);
    FillThreadHeapAhead();
    LetTheFillerRun();
    // The blocks, a few large pages ahead and the rounding of both ends:
    // far from the 48 MiB of the whole reserve.
    EXPECT_LT(ResidentBytes() - before, 20 * kMiB);
    // Further in, the filler keeps ahead: the large page after the next
    // one past the latest block is resident already ...
    TakeBlocks(blocks, 16 * kMiB);
    LetTheFillerRun();
    const uintptr_t ahead = (reinterpret_cast<uintptr_t>(blocks.back()) + 2 * kLargePageBytes) & ~(kLargePageBytes - 1);
    EXPECT_TRUE(BecomesResident(ahead)) << "the filler fell behind the worker";
    // ... and the pages it wrote leave every block as written.
    for (size_t i = 0; i < blocks.size(); ++i) {
      const auto* bytes = static_cast<const uint8_t*>(blocks[i]);
      const uint8_t expected = static_cast<uint8_t>(i & 0xFF);
      ASSERT_TRUE(bytes[0] == expected && bytes[kBlock - 1] == expected) << "block " << i;
    }
    // Ending waits for the filler, which is then gone: taking more after
    // it is as before.
    const auto end_started = std::chrono::steady_clock::now();
    EndThreadHeapPreparation();
    EXPECT_LT(std::chrono::steady_clock::now() - end_started, std::chrono::seconds(1));
    TakeBlocks(blocks, 1 * kMiB);
    for (void* p : blocks) murb_free_local(p);
  });
  worker.join();
}

}  // namespace
}  // namespace zorv
