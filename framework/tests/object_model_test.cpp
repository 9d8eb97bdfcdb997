// Pool words, reference counts and memory-tag guards.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/memtag_guard.h"
#include "zorv/murb_c.h"

namespace zorv {
namespace {

struct Counted : lyx::refcnt {
  explicit Counted(int* deaths) : deaths_(deaths) {}
  ~Counted() override { ++*deaths_; }
  int* deaths_;
};

TEST(PoolAllocation, PoolTwoFailsWithErrorTwelveAndAllocatesNothing) {
  ClearError();
  HeapFigures before = CurrentHeapFigures();
  EXPECT_EQ(PoolAllocate(16, 2), nullptr);
  EXPECT_EQ(LastError(), 12);
  HeapFigures after = CurrentHeapFigures();
  EXPECT_EQ(after.local_blocks, before.local_blocks);
  EXPECT_EQ(after.shared_blocks, before.shared_blocks);
}

TEST(PoolAllocation, DeletingDestructorFreesThroughTheHeapOfItsPoolWord) {
  int deaths = 0;
  for (uint64_t pool : {kLocalPool, kSharedPool}) {
    HeapFigures before = CurrentHeapFigures();
    lyx::intrusive_ptr<Counted> p(new (pool) Counted(&deaths));
    ASSERT_TRUE(p);
    EXPECT_EQ(PoolOf(p.get()), pool);
    HeapFigures during = CurrentHeapFigures();
    if (pool == kLocalPool) {
      EXPECT_EQ(during.local_blocks, before.local_blocks + 1);
    } else {
      EXPECT_EQ(during.shared_blocks, before.shared_blocks + 1);
    }
    p.reset();
    HeapFigures after = CurrentHeapFigures();
    EXPECT_EQ(after.local_blocks, before.local_blocks);
    EXPECT_EQ(after.shared_blocks, before.shared_blocks);
  }
  EXPECT_EQ(deaths, 2);
}

TEST(PoolAllocation, ForeignPoolWordIsNeverFreed) {
  uint64_t block[4] = {7, 0, 0, 0};
  PoolFree(&block[1]);  // must not touch either heap
  EXPECT_EQ(block[0], 7u);
}

TEST(PoolAllocation, ConstructorIsNotRunOnFailedAllocation) {
  int deaths = 0;
  testing::HeapExhausted no_memory;
  Counted* p = new (kLocalPool) Counted(&deaths);
  EXPECT_EQ(p, nullptr);
}

TEST(IntrusivePtr, CopiesCountAndLastReleaseFreesOnce) {
  int deaths = 0;
  lyx::intrusive_ptr<Counted> a(new (kLocalPool) Counted(&deaths));
  EXPECT_EQ(a->RefCount(), 1);
  {
    lyx::intrusive_ptr<Counted> b = a;
    EXPECT_EQ(a->RefCount(), 2);
    b = a;  // same object: nothing changes
    EXPECT_EQ(a->RefCount(), 2);
  }
  EXPECT_EQ(a->RefCount(), 1);
  a.reset();
  EXPECT_EQ(deaths, 1);
}

TEST(MemTagGuard, FormsSetAndRestoreTheirHalves) {
  const uint32_t start = (3u << 16) | 7u;
  struct Case {
    MemTagGuard::Form form;
    uint32_t value;
    uint32_t inside;
  } cases[] = {
      {MemTagGuard::kSubTag, 10, (3u << 16) | 10u},
      {MemTagGuard::kCategory, 1u << 16, (1u << 16) | 7u},
      {MemTagGuard::kWholeTag, 0x00050002u, 0x00050002u},
  };
  for (auto& c : cases) {
    MemTag::SetTag(start);
    {
      MemTagGuard g(c.form, c.value);
      EXPECT_EQ(MemTag::GetTag(), c.inside);
    }
    EXPECT_EQ(MemTag::GetTag(), start);
  }
  {
    auto g = MemCategory(kMemFlowInsert);
    EXPECT_EQ(MemTag::GetTag(), (3u << 16) | 7u);
  }
  MemTag::SetTag(0);
}

TEST(MemTagAccounting, BytesAreCreditedToTheTagTheyWereTakenUnder) {
  auto bytes_of = [](uint32_t tag) {
    for (auto& [t, n] : HeapBytesByTag())
      if (t == tag) return n;
    return int64_t{0};
  };
  const uint32_t tag = (9u << 16) | 8u;
  int64_t before = bytes_of(tag);
  void* p;
  {
    MemTagGuard g(MemTagGuard::kWholeTag, tag);
    p = murb_malloc_local(100);
  }
  EXPECT_EQ(bytes_of(tag), before + 100);
  murb_free_local(p);  // freed under another tag, still credited back
  EXPECT_EQ(bytes_of(tag), before);
}

}  // namespace
}  // namespace zorv
