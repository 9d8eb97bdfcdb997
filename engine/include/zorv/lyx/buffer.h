// A growable byte block with a virtual deleting destructor: the buffer the
// engine's decompressor fills and that reassembly code hands around.
//
// Layout (relied on across the engine boundary): the virtual-table pointer,
// the data pointer (one block of the thread-local heap, null when empty),
// the size of that block in bytes.  No capacity field: the block is always
// exactly `size` bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/lyx/alloc.h"
#include "zorv/lyx/pool.h"
#include "zorv/murb_c.h"

namespace zorv {
namespace lyx {

template <typename T, typename Alloc = local_container_alloc<T>>
class buffer : public PoolAllocated {
 public:
  buffer() = default;
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;
  buffer(buffer&& o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
  }
  buffer& operator=(buffer&& o) noexcept {
    if (this != &o) {
      clear();
      data_ = o.data_;
      size_ = o.size_;
      o.data_ = nullptr;
      o.size_ = 0;
    }
    return *this;
  }
  virtual ~buffer() { clear(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  // Elements in the block (bytes for buffer<char>).
  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Frees the block.
  void clear() {
    if (data_) Alloc::deallocate(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }

  // Makes the block exactly n elements, keeping the first min(n, size())
  // and zeroing the rest.  False, with the buffer unchanged, when the heap
  // refuses the new block.
  bool resize(uint64_t n) {
    if (n == size_) return true;
    if (n == 0) {
      clear();
      return true;
    }
    if (n > SIZE_MAX / sizeof(T)) return false;
    T* block = Alloc::allocate(static_cast<std::size_t>(n));
    if (!block) return false;
    uint64_t keep = n < size_ ? n : size_;
    if (keep) murb_memcpy(block, data_, keep * sizeof(T));
    if (n > keep) murb_memset(block + keep, 0, (n - keep) * sizeof(T));
    if (data_) Alloc::deallocate(data_, size_);
    data_ = block;
    size_ = n;
    return true;
  }

  // Replaces the contents with n elements copied from `src`.  False, with
  // the buffer unchanged, when the heap refuses the block.
  bool assign(const T* src, uint64_t n) {
    if (n == 0) {
      clear();
      return true;
    }
    if (!src || n > SIZE_MAX / sizeof(T)) return false;
    T* block = Alloc::allocate(static_cast<std::size_t>(n));
    if (!block) return false;
    murb_memcpy(block, src, n * sizeof(T));
    if (data_) Alloc::deallocate(data_, size_);
    data_ = block;
    size_ = n;
    return true;
  }

  // Hands the block to the caller, who frees it with murb_free_local; the
  // buffer is empty afterwards.
  T* release() {
    T* p = data_;
    data_ = nullptr;
    size_ = 0;
    return p;
  }

 private:
  T* data_ = nullptr;
  uint64_t size_ = 0;
};

static_assert(sizeof(buffer<char>) == 24, "buffer<char> is vptr, data, size");

}  // namespace lyx
}  // namespace zorv
