// The contiguous growable array of the framework: one block of the
// thread-local heap, capacities 16, 31, 63 ... when grown one element at a
// time, eager shrinking to a power of two after removals.  Never raises an
// error: operations that allocate report a refused block by returning false.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "zorv/lyx/alloc.h"

namespace zorv {
namespace lyx {

namespace detail {
// The allocator template of A applied to U (the containers allocate node
// and element types other than the one their allocator names).
template <typename A, typename U>
struct rebind_alloc;
template <template <typename> class A, typename T, typename U>
struct rebind_alloc<A<T>, U> {
  using type = A<U>;
};
template <typename A, typename U>
using rebind_alloc_t = typename rebind_alloc<A, U>::type;
}  // namespace detail

template <typename T, typename Alloc = local_container_alloc<T>>
class vector {
  using alloc = detail::rebind_alloc_t<Alloc, T>;

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  vector() = default;
  // On a refused block the copy holds the elements copied so far.
  vector(const vector& o) { append_all(o); }
  vector(vector&& o) noexcept : begin_(o.begin_), end_(o.end_), cap_(o.cap_) {
    o.begin_ = o.end_ = o.cap_ = nullptr;
  }
  ~vector() { clear(); }

  vector& operator=(const vector& o) {
    if (this != &o) {
      clear();
      append_all(o);
    }
    return *this;
  }
  vector& operator=(vector&& o) noexcept {
    if (this != &o) {
      clear();
      std::swap(begin_, o.begin_);
      std::swap(end_, o.end_);
      std::swap(cap_, o.cap_);
    }
    return *this;
  }

  // Replaces the elements with copies of the other's, keeping the block;
  // false when the heap refused a block midway (the elements copied so far
  // stay).
  bool assign(const vector& o) {
    if (this == &o) return true;
    destroy_elements();
    return append_all(o);
  }

  uint64_t size() const { return static_cast<uint64_t>(end_ - begin_); }
  uint64_t capacity() const { return static_cast<uint64_t>(cap_ - begin_); }
  bool empty() const { return begin_ == end_; }
  bool full() const { return end_ == cap_; }

  T* begin() { return begin_; }
  T* end() { return end_; }
  const T* begin() const { return begin_; }
  const T* end() const { return end_; }
  T* data() { return begin_; }
  const T* data() const { return begin_; }
  T& operator[](uint64_t i) { return begin_[i]; }
  const T& operator[](uint64_t i) const { return begin_[i]; }
  T& front() { return *begin_; }
  T& back() { return end_[-1]; }
  const T& front() const { return *begin_; }
  const T& back() const { return end_[-1]; }

  // Room for n elements: max(n, 2^k - 1) with 2^k the least power of two
  // >= n, when that exceeds the capacity.
  bool reserve(uint64_t n) {
    if (n <= capacity()) return true;
    return move_to(reserve_target(n));
  }

  bool push_back(const T& x) { return emplace_back(x); }
  bool push_back(T&& x) { return emplace_back(std::move(x)); }

  template <typename... Args>
  bool emplace_back(Args&&... args) {
    if (end_ != cap_) {
      ::new (static_cast<void*>(end_)) T(std::forward<Args>(args)...);
      ++end_;
      return true;
    }
    // Full: the new element is built in the new block before the old one is
    // left, so an argument that refers to an element stays valid.
    uint64_t n = size();
    uint64_t target = grow_capacity();
    T* block = alloc::allocate(target);
    if (!block) return false;
    ::new (static_cast<void*>(block + n)) T(std::forward<Args>(args)...);
    adopt(block, target);
    ++end_;
    return true;
  }

  // Destroys the last element and gives memory back at once.
  void pop_back() {
    if (empty()) return;
    --end_;
    end_->~T();
    shrink();
  }

  bool resize(uint64_t n, const T& fill = T()) {
    uint64_t s = size();
    if (n > s) {
      // `fill` may be one of the elements: find it again after a move.
      bool inside = &fill >= begin_ && &fill < end_;
      uint64_t at = inside ? static_cast<uint64_t>(&fill - begin_) : 0;
      if (!reserve(n)) return false;
      const T& f = inside ? begin_[at] : fill;
      while (size() < n) {
        ::new (static_cast<void*>(end_)) T(f);
        ++end_;
      }
    } else {
      while (size() > n) pop_back();
    }
    return true;
  }

  // Inserts a copy of x before pos; the new element, or null when the heap
  // refused a block (nothing changed then).
  T* insert(const T* pos, const T& x) {
    uint64_t i = index_of(pos);
    if (!push_back(x)) return nullptr;
    for (uint64_t k = size() - 1; k > i; --k) std::swap(begin_[k], begin_[k - 1]);
    return begin_ + i;
  }

  // Removes the element at pos; the element that followed it (end when it
  // was the last, or pos was not an element).
  T* erase(const T* pos) {
    uint64_t i = index_of(pos);
    uint64_t n = size();
    if (i >= n) return end_;
    for (uint64_t k = i; k + 1 < n; ++k) begin_[k] = std::move(begin_[k + 1]);
    pop_back();
    return begin_ + i;
  }

  // Destroys every element (from the back) and releases the block.
  void clear() {
    destroy_elements();
    if (begin_) alloc::deallocate(begin_, capacity());
    begin_ = end_ = cap_ = nullptr;
  }

 private:
  void destroy_elements() {
    while (end_ != begin_) {
      --end_;
      end_->~T();
    }
  }

  uint64_t index_of(const T* pos) const {
    if (pos < begin_ || pos > end_) return size();
    return static_cast<uint64_t>(pos - begin_);
  }

  bool append_all(const vector& o) {
    if (capacity() - size() < o.size()) reserve(size() + o.size());
    for (const T& x : o)
      if (!push_back(x)) return false;
    return true;
  }

  uint64_t grow_capacity() const { return grow_target(capacity()); }

  // Takes `block` of `target` elements as the new storage: the elements move
  // over in order, the old block is released.
  void adopt(T* block, uint64_t target) {
    uint64_t n = size();
    for (uint64_t i = 0; i < n; ++i) {
      ::new (static_cast<void*>(block + i)) T(std::move_if_noexcept(begin_[i]));
      begin_[i].~T();
    }
    if (begin_) alloc::deallocate(begin_, capacity());
    begin_ = block;
    end_ = block + n;
    cap_ = block + target;
  }

  bool move_to(uint64_t target) {
    T* block = alloc::allocate(target);
    if (!block) return false;
    adopt(block, target);
    return true;
  }

  // After a removal: no elements releases the block; otherwise a block
  // larger than the least power of two >= size is traded for one of that
  // size (kept when the heap refuses).
  void shrink() {
    uint64_t n = size();
    if (n == 0) {
      clear();
      return;
    }
    uint64_t p = least_power_of_two(n);
    if (p < capacity()) move_to(p);
  }

  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* cap_ = nullptr;
};

}  // namespace lyx
}  // namespace zorv
