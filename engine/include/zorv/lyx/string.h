// The framework's one string type: NUL-terminated bytes in one block of the
// thread-local heap, no small-string buffer.  The bytes are kept by the
// framework vector, so capacities are 2^k or 2^k - 1 and the block shrinks
// eagerly after removals.  Operations that allocate return false, leaving
// the string as it was, when the heap refuses a block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/lyx/alloc.h"
#include "zorv/lyx/vector.h"
#include "zorv/murb_c.h"

namespace zorv {
namespace lyx {

// The text of every string without characters: one NUL byte.
inline const char* shared_empty_text() {
  static const char empty[1] = {0};
  return empty;
}

template <typename Alloc = local_container_alloc<char>>
class basic_string {
 public:
  static constexpr uint64_t npos = ~uint64_t{0};

  basic_string() = default;
  basic_string(const char* s) { append(s); }
  basic_string(const char* bytes, uint64_t length) { append(bytes, length); }
  // On a refused block the copy is empty (and owns no block).
  basic_string(const basic_string& o) { copy_from(o); }
  basic_string(basic_string&& o) noexcept = default;
  ~basic_string() = default;

  basic_string& operator=(const basic_string& o) {
    if (this != &o) {
      bytes_.clear();
      copy_from(o);
    }
    return *this;
  }
  basic_string& operator=(basic_string&& o) noexcept = default;

  // Releases the old contents first: a failed assignment leaves the string
  // empty.  A text inside this string's own block is copied out first.
  basic_string& assign(const char* s) {
    if (inside(s)) {
      basic_string copy(s);
      *this = static_cast<basic_string&&>(copy);
      return *this;
    }
    bytes_.clear();
    append(s);
    return *this;
  }

  // The bytes may lie in this string's own block.  Appending nothing never
  // allocates.
  bool append(const char* bytes, uint64_t length) {
    if (length == 0) return true;
    if (!bytes) return false;
    uint64_t s = size();
    if (length > kMaxLength - s) return false;
    if (inside(bytes)) {
      basic_string copy(bytes, length);
      return copy.size() == length && append(copy.c_str(), length);
    }
    if (!bytes_.resize(s + length + 1, 0)) return false;
    bytes_.back() = 0;
    murb_memcpy(bytes_.data() + s, bytes, length);
    return true;
  }
  bool append(const basic_string& o) { return append(o.c_str(), o.size()); }
  bool append(const char* s) { return append(s, s ? murb_strlen(s) : 0); }

  bool push_back(char c) {
    uint64_t stored = bytes_.empty() ? 2 : bytes_.size() + 1;
    if (!bytes_.resize(stored, 0)) return false;
    bytes_[stored - 2] = c;
    bytes_[stored - 1] = 0;
    return true;
  }
  // n characters: new ones are NUL, or characters are cut from the end.
  bool resize(uint64_t n) {
    if (n > kMaxLength || !bytes_.resize(n + 1, 0)) return false;
    bytes_.back() = 0;
    return true;
  }
  // Room for n characters and the terminator.
  bool reserve(uint64_t n) { return n <= kMaxLength && bytes_.reserve(n + 1); }

  uint64_t size() const { return bytes_.empty() ? 0 : bytes_.size() - 1; }
  uint64_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  uint64_t capacity() const { return bytes_.capacity(); }
  // Never null: the shared empty text when there is no character.
  const char* c_str() const { return size() ? bytes_.data() : shared_empty_text(); }
  const char* data() const { return c_str(); }
  bool owns_block() const { return bytes_.data() != nullptr; }

  // A string without a block has no byte to write: it yields a scratch byte
  // of the thread, so the shared empty text stays untouched.
  char& operator[](uint64_t i) {
    if (bytes_.data()) return bytes_[i];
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
  // 0 when equal ignoring case.
  int casecmp(const char* s) const { return murb_strcasecmp(c_str(), s ? s : ""); }
  // Byte order, case-sensitive: the order of string-keyed maps.
  bool operator<(const basic_string& o) const { return murb_strcmp(c_str(), o.c_str()) < 0; }

  friend basic_string operator+(const basic_string& a, const basic_string& b) {
    basic_string r(a);
    r.append(b);
    return r;
  }

 private:
  static constexpr uint64_t kMaxLength = ~uint64_t{0} >> 2;

  bool inside(const char* p) const { return bytes_.data() && p >= bytes_.begin() && p < bytes_.begin() + bytes_.capacity(); }

  // All stored bytes, terminator included, or nothing.
  void copy_from(const basic_string& o) {
    if (o.bytes_.empty() || !bytes_.reserve(o.bytes_.size())) return;
    bytes_.assign(o.bytes_);
  }

  vector<char, Alloc> bytes_;
};

using string = basic_string<local_container_alloc<char>>;

}  // namespace lyx
}  // namespace zorv
