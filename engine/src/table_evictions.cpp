// Evictions from full tables, by table name, over all threads.  A table
// reaches its bound rarely, and then every new entry evicts one: the count
// is one relaxed addition once the table's slot is found, and the slot is
// found by the name's address first (every call of one table passes the
// same literal), by its text only on a first call.
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zorv/host_services.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

constexpr size_t kSlots = 128;
constexpr size_t kNameBytes = 64;

enum SlotState : int { kFree = 0, kWriting = 1, kReady = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<const char*> address{nullptr};
  char name[kNameBytes] = {};
  std::atomic<uint64_t> count{0};
};

Slot g_slots[kSlots];
std::atomic<uint64_t> g_unnamed{0};  // past the last slot: counted, not named

bool SameName(const Slot& s, const char* name) { return std::strncmp(s.name, name, kNameBytes - 1) == 0; }

Slot* SlotOf(const char* name) {
  for (Slot& s : g_slots) {
    const int state = s.state.load(std::memory_order_acquire);
    if (state == kFree) break;
    if (state == kReady && s.address.load(std::memory_order_relaxed) == name) return &s;
  }
  for (Slot& s : g_slots) {
    int state = s.state.load(std::memory_order_acquire);
    if (state == kFree) {
      int expected = kFree;
      if (s.state.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) {
        std::strncpy(s.name, name, kNameBytes - 1);
        s.address.store(name, std::memory_order_relaxed);
        s.state.store(kReady, std::memory_order_release);
        return &s;
      }
      state = expected;
    }
    while (state == kWriting) state = s.state.load(std::memory_order_acquire);
    if (SameName(s, name)) return &s;
  }
  return nullptr;
}

}  // namespace

void CountTableEviction(const char* table) {
  Slot* s = table ? SlotOf(table) : nullptr;
  (s ? s->count : g_unnamed).fetch_add(1, std::memory_order_relaxed);
}

std::vector<std::pair<std::string, uint64_t>> TableEvictions() {
  std::vector<std::pair<std::string, uint64_t>> out;
  for (Slot& s : g_slots) {
    if (s.state.load(std::memory_order_acquire) != kReady) continue;
    // Two threads that named one table at once took a slot each.
    const uint64_t n = s.count.load(std::memory_order_relaxed);
    bool merged = false;
    for (auto& [name, count] : out)
      if (name == s.name) {
        count += n;
        merged = true;
      }
    if (!merged) out.emplace_back(s.name, n);
  }
  if (const uint64_t n = g_unnamed.load(std::memory_order_relaxed)) out.emplace_back("other tables", n);
  return out;
}

uint64_t TotalTableEvictions() {
  uint64_t sum = 0;
  for (auto& [name, n] : TableEvictions()) sum += n;
  return sum;
}

}  // namespace zorv
