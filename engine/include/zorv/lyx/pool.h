// The pool word: every heap object of the framework is preceded by a
// 64-bit word naming the heap it came from (0 thread-local, 1 shared).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/murb_c.h"
#include "zorv/runtime.h"

namespace zorv {

enum Pool : uint64_t { kLocalPool = 0, kSharedPool = 1 };

// size + 8 bytes from the heap of `pool`, the pool word in front; null and
// ThrowError(kErrorNoMemory) when the pool is neither 0 nor 1 or the heap
// refuses.  Inline: every pooled object of every plug-in comes through here.
inline void* PoolAllocate(std::size_t size, uint64_t pool) noexcept {
  void* block = nullptr;
  if (pool == kLocalPool) {
    block = murb_malloc_local(size + sizeof(uint64_t));
  } else if (pool == kSharedPool) {
    block = murb_malloc_shared(size + sizeof(uint64_t));
  }
  if (!block) {
    ThrowError(kErrorNoMemory);
    return nullptr;
  }
  auto* word = static_cast<uint64_t*>(block);
  *word = pool;
  return word + 1;
}
// Frees by the pool word in front of `object`; other values free nothing.
inline void PoolFree(void* object) noexcept {
  uint64_t* block = static_cast<uint64_t*>(object) - 1;
  if (*block == kLocalPool) {
    murb_free_local(block);
  } else if (*block == kSharedPool) {
    murb_free_shared(block);
  }
}
inline uint64_t PoolOf(const void* object) { return static_cast<const uint64_t*>(object)[-1]; }

// Base that gives a class the framework's pooled operator new and delete:
// `new (kLocalPool) T(...)`, and deleting through a virtual destructor frees
// by the pool word.
struct PoolAllocated {
  static void* operator new(std::size_t size, uint64_t pool) noexcept { return PoolAllocate(size, pool); }
  static void operator delete(void* p, uint64_t) noexcept { PoolFree(p); }
  static void operator delete(void* p) noexcept {
    if (p) PoolFree(p);
  }
  static void* operator new(std::size_t) = delete;
  static void* operator new[](std::size_t) = delete;
};

}  // namespace zorv
