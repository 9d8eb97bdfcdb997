// Shared helpers of the container tests: heap balance per test, a bounded
// heap, and a reference-counted object that reports its destruction.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine_fixture.h"
#include "zorv/lyx/refcnt.h"

namespace zorv::testing {

// Every test must leave the heaps as it found them.
class HeapBalanced : public ::testing::Test {
 protected:
  void SetUp() override { start_ = LiveHeapBytes(); }
  void TearDown() override { EXPECT_EQ(LiveHeapBytes(), start_) << "heap bytes left behind"; }

 private:
  int64_t start_ = 0;
};

// Lets at most `bytes` more bytes be taken while it lives.
class HeapAllowance {
 public:
  explicit HeapAllowance(int64_t bytes) {
    int64_t limit = LiveHeapBytes() + bytes;
    SetHeapLimit(limit > 0 ? limit : 1);
  }
  ~HeapAllowance() { SetHeapLimit(0); }
  HeapAllowance(const HeapAllowance&) = delete;
  HeapAllowance& operator=(const HeapAllowance&) = delete;
};

struct Tracked : lyx::refcnt {
  explicit Tracked(int* deaths, int tag = 0) : deaths_(deaths), tag_(tag) {}
  ~Tracked() override { ++*deaths_; }
  int* deaths_;
  int tag_;
};
using TrackedPtr = lyx::intrusive_ptr<Tracked>;

}  // namespace zorv::testing
