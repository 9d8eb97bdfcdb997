// The rule stores' block pool: blocks that never overlap, taken again once
// given back, their chunks counted under the pool's own memory tag
// whatever the tag of the moment, and all of them back on the heap when
// the last block is.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rule_pool.h"
#include "zorv/host_services.h"
#include "zorv/memtag_guard.h"

namespace zorv {
namespace {

int64_t BytesOf(uint32_t tag) {
  for (auto& [t, n] : HeapBytesByTag())
    if (t == tag) return n;
  return 0;
}

constexpr uint32_t kPoolTag = (11u << 16) | 0x4242u;
constexpr uint32_t kOtherTag = (9u << 16) | 0x4343u;

TEST(RulePool, BlocksNeverOverlapAndAllGoBackToTheHeapWithTheLast) {
  const int64_t before = BytesOf(kPoolTag);
  constexpr size_t kSize = 120;  // rounded up to 128
  constexpr size_t kBlocks = 20000;  // past the largest chunk
  {
    RulePool pool(kSize, kPoolTag);
    std::vector<unsigned char*> blocks;
    MemTagGuard elsewhere(MemTagGuard::kWholeTag, kOtherTag);
    const int64_t other_before = BytesOf(kOtherTag);
    for (size_t i = 0; i < kBlocks; ++i) {
      auto* b = static_cast<unsigned char*>(pool.Take());
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
      std::memset(b, static_cast<int>(i & 0xFF), kSize);
      blocks.push_back(b);
    }
    EXPECT_EQ(pool.live(), kBlocks);
    // Every block still holds what was written into it.
    for (size_t i = 0; i < kBlocks; ++i)
      for (size_t k = 0; k < kSize; k += 17) ASSERT_EQ(blocks[i][k], i & 0xFF) << i;
    // The chunks are the pool's tag's, not the tag of the moment.
    EXPECT_GE(BytesOf(kPoolTag) - before, static_cast<int64_t>(kBlocks * 128));
    EXPECT_LT(BytesOf(kPoolTag) - before, static_cast<int64_t>(kBlocks * 128 * 2));
    EXPECT_EQ(BytesOf(kOtherTag), other_before);
    // A block given back is the next one taken.
    pool.Give(blocks[77]);
    EXPECT_EQ(pool.Take(), blocks[77]);
    for (unsigned char* b : blocks) pool.Give(b);
    EXPECT_EQ(pool.live(), 0u);
    EXPECT_EQ(BytesOf(kPoolTag), before);
    // And it starts again from nothing.
    void* again = pool.Take();
    ASSERT_NE(again, nullptr);
    EXPECT_GT(BytesOf(kPoolTag), before);
  }
  EXPECT_EQ(BytesOf(kPoolTag), before);  // the pool's end frees what it holds
}

}  // namespace
}  // namespace zorv
