// The framework's one string type: NUL-terminated bytes in one block of the
// thread-local heap, no small-string buffer, capacities 2^k or 2^k - 1,
// eager shrinking after removals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/lyx/alloc.h"
#include "zorv/murb_c.h"

namespace zorv {
namespace lyx {

inline const char* shared_empty_text() {
  static const char empty[1] = {0};
  return empty;
}

template <typename Alloc = local_container_alloc<char>>
class basic_string {
 public:
  static constexpr uint64_t npos = ~uint64_t{0};

  basic_string() = default;
  basic_string(const char* s) { append(s, s ? murb_strlen(s) : 0); }
  basic_string(const char* bytes, uint64_t length) { append(bytes, length); }
  basic_string(const basic_string& o) { copy_from(o); }
  basic_string(basic_string&& o) noexcept : begin_(o.begin_), end_(o.end_), cap_(o.cap_) {
    o.begin_ = o.end_ = o.cap_ = nullptr;
  }
  ~basic_string() { release(); }

  basic_string& operator=(const basic_string& o) {
    if (this != &o) {
      release();
      copy_from(o);
    }
    return *this;
  }
  basic_string& operator=(basic_string&& o) noexcept {
    if (this != &o) {
      release();
      begin_ = o.begin_; end_ = o.end_; cap_ = o.cap_;
      o.begin_ = o.end_ = o.cap_ = nullptr;
    }
    return *this;
  }
  // Releases the old contents first: a failed assignment leaves the string
  // empty.  A text inside this string's own block is copied out first.
  basic_string& assign(const char* s) {
    if (inside(s)) {
      basic_string copy(s);
      *this = static_cast<basic_string&&>(copy);
      return *this;
    }
    release();
    append(s, s ? murb_strlen(s) : 0);
    return *this;
  }

  // False, with the string unchanged, when the heap refuses a block (or the
  // length cannot be stored).  The bytes may lie in this string's block.
  bool append(const char* bytes, uint64_t length) {
    if (length == 0) return true;
    if (!bytes) return false;
    uint64_t s = size();
    if (length > kMaxLength - s) return false;
    if (inside(bytes)) {
      basic_string copy(bytes, length);
      return copy.size() == length && append(copy.begin_, length);
    }
    if (!resize_stored(s + length + 1)) return false;
    end_[-1] = 0;
    murb_memcpy(begin_ + s, bytes, length);
    return true;
  }
  bool append(const basic_string& o) { return o.begin_ ? append(o.begin_, o.size()) : true; }
  bool append(const char* s) { return append(s, s ? murb_strlen(s) : 0); }

  bool push_back(char c) {
    uint64_t stored = begin_ ? stored_count() + 1 : 2;
    if (!resize_stored(stored)) return false;
    end_[-1] = 0;
    end_[-2] = c;
    return true;
  }
  bool resize(uint64_t n) {
    if (n > kMaxLength || !resize_stored(n + 1)) return false;
    end_[-1] = 0;
    return true;
  }
  bool reserve(uint64_t n) {
    if (n > kMaxLength) return false;
    if (capacity() >= n + 1) return true;
    return reallocate(reserve_target(n + 1));
  }

  uint64_t size() const { return end_ == begin_ ? 0 : static_cast<uint64_t>(end_ - begin_) - 1; }
  uint64_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  uint64_t capacity() const { return static_cast<uint64_t>(cap_ - begin_); }
  const char* c_str() const { return size() ? begin_ : shared_empty_text(); }
  const char* data() const { return c_str(); }
  bool owns_block() const { return begin_ != nullptr; }

  // A string without a block has no byte to write: index 0 then yields a
  // scratch byte of the thread, so the shared empty text stays untouched.
  char& operator[](uint64_t i) {
    if (begin_) return begin_[i];
    static thread_local char scratch;
    scratch = 0;
    return scratch;
  }
  const char& operator[](uint64_t i) const { return c_str()[i]; }

  basic_string substr(uint64_t pos, uint64_t count = npos) const {
    uint64_t n = size();
    uint64_t p = pos < n ? pos : n;
    uint64_t c = count < n - p ? count : n - p;
    return basic_string(c_str() + p, c);
  }
  // Callers keep pos <= size(); a larger pos finds nothing.
  uint64_t find(const basic_string& needle, uint64_t pos = 0) const {
    uint64_t n = size();
    if (pos > n || n - pos < needle.size()) return npos;
    const char* hit = murb_strstr(c_str() + pos, needle.c_str());
    return hit ? static_cast<uint64_t>(hit - c_str()) : npos;
  }

  bool operator==(const char* s) const { return murb_strcmp(c_str(), s ? s : "") == 0; }
  bool operator==(const basic_string& o) const { return murb_strcmp(c_str(), o.c_str()) == 0; }
  int casecmp(const char* s) const { return murb_strcasecmp(c_str(), s ? s : ""); }
  bool operator<(const basic_string& o) const { return murb_strcmp(c_str(), o.c_str()) < 0; }

  friend basic_string operator+(const basic_string& a, const basic_string& b) {
    basic_string r(a);
    r.append(b);
    return r;
  }

 private:
  static constexpr uint64_t kMaxLength = ~uint64_t{0} >> 2;

  bool inside(const char* p) const { return begin_ && p >= begin_ && p < cap_; }

  uint64_t stored_count() const { return static_cast<uint64_t>(end_ - begin_); }

  void release() {
    if (begin_) Alloc::deallocate(begin_, capacity());
    begin_ = end_ = cap_ = nullptr;
  }

  void copy_from(const basic_string& o) {
    uint64_t n = o.stored_count();
    if (n == 0) return;
    if (!reallocate(reserve_target(n))) return;  // stays blockless
    murb_memcpy(begin_, o.begin_, n);
    end_ = begin_ + n;
  }

  bool reallocate(uint64_t target) {
    if (target <= capacity()) return true;
    char* block = Alloc::allocate(target);
    if (!block) return false;
    uint64_t n = stored_count();
    if (n) murb_memcpy(block, begin_, n);
    if (begin_) Alloc::deallocate(begin_, capacity());
    begin_ = block;
    end_ = block + n;
    cap_ = block + target;
    return true;
  }

  // Shrinks after a removal: release at 0, else move to the least power of
  // two >= the stored count when that is below the capacity.
  void shrink() {
    uint64_t n = stored_count();
    if (n == 0) {
      release();
      return;
    }
    uint64_t p = least_power_of_two(n);
    if (p >= capacity()) return;
    char* block = Alloc::allocate(p);
    if (!block) return;
    murb_memcpy(block, begin_, n);
    Alloc::deallocate(begin_, capacity());
    begin_ = block;
    end_ = block + n;
    cap_ = block + p;
  }

  bool resize_stored(uint64_t n) {
    uint64_t stored = stored_count();
    if (n > stored) {
      if (n > capacity() && !reallocate(reserve_target(n))) return false;
      while (stored_count() < n) *end_++ = 0;
    } else {
      while (stored_count() > n) {
        --end_;
        shrink();
      }
    }
    return true;
  }

  char* begin_ = nullptr;
  char* end_ = nullptr;
  char* cap_ = nullptr;
};

using string = basic_string<local_container_alloc<char>>;

}  // namespace lyx
}  // namespace zorv
