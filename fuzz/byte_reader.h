// Takes a fuzz input apart: numbers and pieces from the front, bounded by
// what is left.  Reading past the end yields zeros and empty pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::fuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t left() const { return size_ - pos_; }
  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Uint16() {
    uint16_t hi = Byte();
    return static_cast<uint16_t>(hi << 8 | Byte());
  }
  // Up to `n` bytes (fewer at the end); `*taken` gets the count.
  const uint8_t* Take(size_t n, size_t* taken) {
    if (n > left()) n = left();
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    *taken = n;
    return p;
  }
  // Everything left.
  const uint8_t* Rest(size_t* taken) { return Take(left(), taken); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace zorv::fuzz
