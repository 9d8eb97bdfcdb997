#include "group_memory.h"

#include <atomic>

namespace zorv {
namespace {

// A worker hands its changes on in steps: an ICMP flood opens a group per
// packet on every worker, which would otherwise all write one counter.
constexpr int64_t kStepBytes = int64_t{256} << 10;

std::atomic<int64_t> g_group_bytes{0};
thread_local int64_t t_unpublished = 0;

}  // namespace

void ChargeGroupMemory(int64_t bytes) {
  t_unpublished += bytes;
  if (t_unpublished < kStepBytes && t_unpublished > -kStepBytes) return;
  g_group_bytes.fetch_add(t_unpublished, std::memory_order_relaxed);
  t_unpublished = 0;
}

int64_t GroupMemory() { return g_group_bytes.load(std::memory_order_relaxed) + t_unpublished; }

}  // namespace zorv
