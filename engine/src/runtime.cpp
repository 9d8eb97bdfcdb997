// Thread-local slots, error codes, memory tags, log flags and the clock.
#include "zorv/runtime.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "engine_internal.h"

namespace zorv {
namespace {

std::mutex g_slot_mutex;
std::vector<bool>& SlotsInUse() {
  static std::vector<bool> used(kMaxThreadLocals, false);
  return used;
}

struct ThreadSlots {
  uint64_t* base[kMaxInstances] = {};
  ~ThreadSlots() {
    for (auto*& b : base) {
      std::free(b);
      b = nullptr;
    }
  }
};

thread_local ThreadSlots t_slots;
thread_local uint32_t t_instance = 0;
thread_local int t_error = 0;
thread_local uint32_t t_tag = 0;
thread_local uint64_t t_clock_usec = 0;
thread_local uint64_t t_event_usec = 0;  // 0: no event handler runs ahead of the clock
std::atomic<uint32_t> g_log_flags{0};

}  // namespace

uint32_t RegisterThreadLocal() {
  std::lock_guard<std::mutex> lock(g_slot_mutex);
  auto& used = SlotsInUse();
  for (uint32_t i = 0; i < used.size(); ++i) {
    if (!used[i]) {
      used[i] = true;
      return i;
    }
  }
  return ~0u;
}

void UnregisterThreadLocal(uint32_t index) {
  std::lock_guard<std::mutex> lock(g_slot_mutex);
  auto& used = SlotsInUse();
  if (index < used.size()) used[index] = false;
}

uint64_t* ThreadBase(uint32_t instance) {
  if (instance >= kMaxInstances) return nullptr;
  uint64_t*& base = t_slots.base[instance];
  if (!base) {
    base = static_cast<uint64_t*>(std::calloc(kMaxThreadLocals, sizeof(uint64_t)));
    if (!base) std::abort();  // nothing can run without its slots
  }
  return base;
}

uint32_t Runtime::_InstanceId() { return t_instance; }
void SetThreadInstance(uint32_t instance) { t_instance = instance < kMaxInstances ? instance : 0; }
void ReleaseThreadSlots() {
  for (auto*& b : t_slots.base) {
    std::free(b);
    b = nullptr;
  }
}

void ThrowError(int code) { t_error = code; }
int LastError() { return t_error; }
void ClearError() { t_error = 0; }

uint32_t MemTag::GetTag() { return t_tag; }
void MemTag::SetTag(uint32_t tag) { t_tag = tag; }

uint32_t get_log_flags() { return g_log_flags.load(std::memory_order_relaxed); }
void SetLogFlags(uint32_t flags) { g_log_flags.store(flags); }

void SetThreadClock(uint64_t usec) { t_clock_usec = usec; }
void SetEventClock(uint64_t usec) { t_event_usec = usec; }
uint64_t ThreadClockUsec() { return t_clock_usec; }
// What now() answers: the poster's time while a replicated event is
// handled, the thread's own clock otherwise.
static uint64_t ClockUsec() { return t_event_usec ? t_event_usec : t_clock_usec; }
uint64_t now() { return ClockUsec() / 1000; }
uint64_t now_sec() { return ClockUsec() / 1000000; }
uint64_t sweep_clock_sec() {
  const uint64_t usec = t_event_usec && t_event_usec < t_clock_usec ? t_event_usec : t_clock_usec;
  return usec / 1000000;
}

}  // namespace zorv
