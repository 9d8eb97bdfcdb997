#include "zorv/lyx/pool.h"

#include "zorv/murb_c.h"
#include "zorv/runtime.h"

namespace zorv {

void* PoolAllocate(std::size_t size, uint64_t pool) noexcept {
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

void PoolFree(void* object) noexcept {
  uint64_t* block = static_cast<uint64_t*>(object) - 1;
  if (*block == kLocalPool) {
    murb_free_local(block);
  } else if (*block == kSharedPool) {
    murb_free_shared(block);
  }
}

}  // namespace zorv
