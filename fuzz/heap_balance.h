// Every parser input must give back every byte it took from the engine's
// heaps (those blocks are pooled, so a leak of one can hide from LSan).
#pragma once

#include <cstdint>

#include "engine_internal.h"
#include "fuzz_targets.h"

namespace zorv::fuzz {

class HeapBalance {
 public:
  HeapBalance() : start_(Live()) {}
  ~HeapBalance() { FUZZ_CHECK(Live() == start_); }
  HeapBalance(const HeapBalance&) = delete;
  HeapBalance& operator=(const HeapBalance&) = delete;

 private:
  static int64_t Live() {
    HeapFigures f = CurrentHeapFigures();
    return f.local_bytes + f.shared_bytes;
  }
  int64_t start_;
};

}  // namespace zorv::fuzz
