// The container allocator: blocks of the thread-local heap, no pool word.
#pragma once

#include <cstddef>

#include "zorv/murb_c.h"

namespace zorv {

template <typename T>
struct local_container_alloc {
  using value_type = T;

  local_container_alloc() = default;
  template <typename U>
  local_container_alloc(const local_container_alloc<U>&) {}

  // n elements in one block; null when the heap refuses.
  static T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(murb_malloc_local(n * sizeof(T)));
  }
  static void deallocate(T* p, std::size_t = 0) { murb_free_local(p); }

  template <typename U>
  bool operator==(const local_container_alloc<U>&) const { return true; }
};

namespace lyx {

// The least power of two >= n (0 gives 0).
inline uint64_t least_power_of_two(uint64_t n) {
  if (n == 0) return 0;
  --n;
  n |= n >> 1; n |= n >> 2; n |= n >> 4; n |= n >> 8; n |= n >> 16; n |= n >> 32;
  return n + 1;
}

// Capacity for a needed count n > 0: n when it is a power of two, else the
// next 2^k - 1.
inline uint64_t reserve_target(uint64_t n) {
  uint64_t p = least_power_of_two(n);
  return p == n ? n : (p - 1 > n ? p - 1 : n);
}

// Capacity after growing a full block by one element: the least 2^k - 1
// that is >= 2 * capacity - 1, and always more than the capacity (a block
// of one element grows to three).
inline uint64_t grow_target(uint64_t capacity) {
  if (capacity == 0) return 16;
  uint64_t want = 2 * capacity - 1;
  uint64_t target = least_power_of_two(want + 1) - 1;
  return target > capacity ? target : 2 * capacity + 1;
}

}  // namespace lyx
}  // namespace zorv
