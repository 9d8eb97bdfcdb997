// Blocks of one size for the rules of a store, carved from chunks of the
// worker's heap.  A learnt rule then costs its own bytes, without a heap
// block's header and rounding, and adding or dropping one takes a block
// from or gives it back to a free list, never the heap.  Chunks hold 2
// blocks at first and twice as many as the one before, up to 8,192, so a
// module's few static rules take little more than they did one by one and
// a quarter of a million learnt rules take a few dozen chunks, where blocks one at a time grew the worker's
// heap, and with it the process's mappings, step by step (which eight
// workers learning at once queue on).  A chunk is taken under the memory
// tag the pool was made with (the rule store's category and the sub-tag of
// the module whose rules it holds), and when the last block of a pool
// comes back its chunks go back to the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store_memory.h"
#include "zorv/memtag_guard.h"
#include "zorv/murb_c.h"

namespace zorv {

class RulePool : public StoreAllocated {
 public:
  // Blocks of `size` bytes (rounded up to 16), aligned to 16, their chunks
  // taken under the memory tag `tag`.
  RulePool(size_t size, uint32_t tag) : size_((size + 15) & ~size_t{15}), tag_(tag) {}
  ~RulePool() { ReleaseChunks(); }
  RulePool(const RulePool&) = delete;
  RulePool& operator=(const RulePool&) = delete;

  uint32_t tag() const { return tag_; }
  size_t live() const { return live_; }

  // A block, or null when the heap refuses a chunk.
  void* Take() {
    if (free_) {
      FreeBlock* b = free_;
      free_ = b->next;
      ++live_;
      return b;
    }
    if (fresh_left_ == 0 && !AddChunk()) return nullptr;
    void* b = fresh_;
    fresh_ += size_;
    --fresh_left_;
    ++live_;
    return b;
  }
  // Gives back a block that Take gave.
  void Give(void* block) {
    auto* b = static_cast<FreeBlock*>(block);
    b->next = free_;
    free_ = b;
    if (--live_ == 0) ReleaseChunks();
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  // A chunk begins with the link to the one taken before it; its blocks
  // follow from the next 64-byte line on, so that a block of 64 or 128
  // bytes lies on one or two cache lines.
  struct ChunkHeader {
    ChunkHeader* older;
  };
  static constexpr size_t kFirstBlocks = 2;
  static constexpr size_t kMostBlocks = 8192;
  static constexpr size_t kLine = 64;

  bool AddChunk() {
    MemTagGuard tag(MemTagGuard::kWholeTag, tag_);
    auto* chunk = static_cast<ChunkHeader*>(murb_malloc_local(sizeof(ChunkHeader) + kLine + next_blocks_ * size_));
    if (!chunk) return false;
    chunk->older = newest_;
    newest_ = chunk;
    const uintptr_t after = reinterpret_cast<uintptr_t>(chunk) + sizeof(ChunkHeader);
    fresh_ = reinterpret_cast<char*>((after + kLine - 1) & ~uintptr_t{kLine - 1});
    fresh_left_ = next_blocks_;
    if (next_blocks_ < kMostBlocks) next_blocks_ *= 2;
    return true;
  }
  void ReleaseChunks() {
    while (ChunkHeader* c = newest_) {
      newest_ = c->older;
      murb_free_local(c);
    }
    free_ = nullptr;
    fresh_ = nullptr;
    fresh_left_ = 0;
    next_blocks_ = kFirstBlocks;
  }

  const size_t size_;
  const uint32_t tag_;
  FreeBlock* free_ = nullptr;
  char* fresh_ = nullptr;  // the newest chunk's blocks never taken
  size_t fresh_left_ = 0;
  size_t next_blocks_ = kFirstBlocks;
  ChunkHeader* newest_ = nullptr;
  size_t live_ = 0;
};

}  // namespace zorv
