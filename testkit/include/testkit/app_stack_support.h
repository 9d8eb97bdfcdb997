// Test support: a connection's protocol list as a vector, and filling it.
#pragma once

#include <cstdint>
#include <vector>

#include "zorv/app_stack.h"

namespace zorv::testing {

inline std::vector<int32_t> Entries(const AppStack& s) {
  std::vector<int32_t> out;
  for (int32_t id : s) out.push_back(id);
  return out;
}

inline void Fill(AppStack& s, const std::vector<int32_t>& ids, int32_t current) {
  s.clear();
  for (int32_t id : ids) s.Push(id, false);
  s.SetCurrent(current);
}

}  // namespace zorv::testing
