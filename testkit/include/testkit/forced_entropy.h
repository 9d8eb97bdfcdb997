// Test support: FlowBuffer::Entropy answers a chosen score on the test
// thread while the object lives, so that a threshold's edge (92 against
// 93) is tested without hunting for bytes that score exactly there.
#pragma once

#include "zorv/host_services.h"

namespace zorv::testing {

struct ForcedEntropy {
  explicit ForcedEntropy(int score) { ForceEntropyScore(score); }
  ~ForcedEntropy() { ForceEntropyScore(-1); }
  ForcedEntropy(const ForcedEntropy&) = delete;
  ForcedEntropy& operator=(const ForcedEntropy&) = delete;
};

}  // namespace zorv::testing
