#include <cstdlib>

#include "framework/plugin.h"

namespace zorv {
namespace {

// Indexes of this library's thread-local variables, in registration order.
constexpr int kMaxLocals = 64;
uint32_t g_indexes[kMaxLocals];
int g_count = 0;

void UnregisterLast() {
  if (g_count > 0) UnregisterThreadLocal(g_indexes[--g_count]);
}

}  // namespace

void RegisterThreadLocalExit(uint32_t index) {
  if (g_count >= kMaxLocals) std::abort();
  g_indexes[g_count++] = index;
  std::atexit(&UnregisterLast);
}

}  // namespace zorv
