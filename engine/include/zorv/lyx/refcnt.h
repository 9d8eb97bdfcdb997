// Reference-counted objects and the pointer that counts them.  Counts are
// plain integers: an object is only ever touched by its worker thread.
#pragma once

#include <cstdint>
#include <utility>

#include "zorv/lyx/pool.h"

namespace zorv {

// Marks classes the engine may create or hand around generically.
struct dynamically_createable {};

namespace lyx {

class refcnt : public PoolAllocated {
 public:
  refcnt() = default;
  refcnt(const refcnt&) : count_(0) {}
  refcnt& operator=(const refcnt&) { return *this; }
  virtual ~refcnt() = default;

  void AddRef() { ++count_; }
  // Drops one reference; destroys and frees the object when it was the last.
  void Release() {
    int32_t was = count_;
    count_ = was - 1;
    if (was == 1) delete this;
  }
  int32_t RefCount() const { return count_; }

 private:
  int32_t count_ = 0;
};

template <typename T>
class intrusive_ptr {
 public:
  intrusive_ptr() = default;
  intrusive_ptr(std::nullptr_t) {}
  intrusive_ptr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  intrusive_ptr(const intrusive_ptr& o) : intrusive_ptr(o.p_) {}
  template <typename U>
  intrusive_ptr(const intrusive_ptr<U>& o) : intrusive_ptr(o.get()) {}
  intrusive_ptr(intrusive_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~intrusive_ptr() { reset(); }

  intrusive_ptr& operator=(const intrusive_ptr& o) {
    if (p_ != o.p_) {
      T* old = p_;
      p_ = o.p_;
      if (p_) p_->AddRef();
      if (old) old->Release();
    }
    return *this;
  }
  intrusive_ptr& operator=(intrusive_ptr&& o) noexcept {
    if (this != &o) {
      T* old = std::exchange(p_, std::exchange(o.p_, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  intrusive_ptr& operator=(T* p) { return *this = intrusive_ptr(p); }

  void reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const intrusive_ptr& o) const { return p_ == o.p_; }
  bool operator==(const T* p) const { return p_ == p; }

 private:
  T* p_ = nullptr;
};

}  // namespace lyx
}  // namespace zorv
