// Where the rule stores keep their rules, index and expiry buckets: blocks
// of the worker's own heap, taken under the memory tag of the moment, which
// a store's AddRule sets to the category "rule stores" (11) with the
// sub-tag of the module adding the rule, so that `--stats` shows what
// learnt rules cost.  The heap returns null when it refuses a block; the
// containers here get std::bad_alloc instead, which the stores catch.
#pragma once

#include <cstddef>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "zorv/lyx/alloc.h"
#include "zorv/murb_c.h"

namespace zorv {

template <typename T>
struct StoreAllocator {
  using value_type = T;

  StoreAllocator() = default;
  template <typename U>
  StoreAllocator(const StoreAllocator<U>&) {}

  T* allocate(std::size_t n) {
    T* p = local_container_alloc<T>::allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
  }
  void deallocate(T* p, std::size_t n) noexcept { local_container_alloc<T>::deallocate(p, n); }

  template <typename U>
  bool operator==(const StoreAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const StoreAllocator<U>&) const { return false; }
};

template <typename T>
using StoreVector = std::vector<T, StoreAllocator<T>>;
template <typename K, typename V>
using StoreMap = std::map<K, V, std::less<K>, StoreAllocator<std::pair<const K, V>>>;
using StoreString = std::basic_string<char, std::char_traits<char>, StoreAllocator<char>>;

// A base that puts a class's objects on the worker's heap.
struct StoreAllocated {
  static void* operator new(std::size_t size) {
    void* p = murb_malloc_local(size);
    if (!p) throw std::bad_alloc();
    return p;
  }
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return murb_malloc_local(size); }
  static void operator delete(void* p) noexcept { murb_free_local(p); }
  static void operator delete(void* p, const std::nothrow_t&) noexcept { murb_free_local(p); }
};

}  // namespace zorv
