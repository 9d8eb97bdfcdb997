// The shared part of the chains the IP and port rule store builds: the
// catch-all rules of one transport as an immutable array in chain order,
// with what the walk asks of it precomputed (docs/rule-stores.md,
// "Template chains").
#pragma once

#include <cstdint>
#include <vector>

#include "zorv/inspector_chain.h"

namespace zorv {

// Bit i of a bitmap of 64-bit words.
inline bool BitOf(const uint64_t* bits, uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }
inline void SetBitOf(uint64_t* bits, uint32_t i) { bits[i >> 6] |= uint64_t{1} << (i & 63); }
inline void ClearBitOf(uint64_t* bits, uint32_t i) { bits[i >> 6] &= ~(uint64_t{1} << (i & 63)); }

class ChainTemplate {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // A template of `entries` in chain order (their first-data tests
  // included); null when memory runs out.  It starts with no reference.
  static ChainTemplate* Make(const std::vector<PrioritizedCallback>& entries);

  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }

  uint32_t count() const { return static_cast<uint32_t>(entries_.size()); }
  uint32_t words() const { return words_; }
  const PrioritizedCallback& entry(uint32_t i) const { return entries_[i]; }
  // The index of the entry holding this callback, or kNone.
  uint32_t Find(const InspectorCallback& callback) const;
  // The entries that carry a first-data test.
  const uint64_t* tested() const { return tested_.data(); }
  // The entries that take a first datum of `size` bytes (at least 1)
  // beginning with `first`: those without a test and those whose test
  // accepts it, as two bitmaps to AND.
  const uint64_t* AcceptingFirstByte(uint8_t first) const { return by_first_byte_.data() + size_t{first} * words_; }
  const uint64_t* AcceptingSize(uint64_t size) const;

  // A new use with every entry in the chain and every test still to ask;
  // null when memory runs out.  It holds a reference to the template.
  ChainTemplateUse* NewUse();

 private:
  ChainTemplate() = default;

  std::vector<PrioritizedCallback> entries_;
  uint32_t words_ = 0;
  uint32_t refs_ = 0;
  std::vector<uint64_t> tested_;
  std::vector<uint64_t> by_first_byte_;  // 256 bitmaps
  // Sizes where some test's verdict changes, ascending; the bitmap of
  // interval i covers the sizes from bounds_[i - 1] (0 for i = 0) up to
  // bounds_[i] (excluded).
  std::vector<uint64_t> bounds_;
  std::vector<uint64_t> by_size_;
  std::vector<uint32_t> slots_;  // open addressing: entry index + 1, 0 free
};

}  // namespace zorv
