#include "resident_memory.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "zorv/configuration.h"
#include "zorv/runtime.h"

namespace zorv {

int64_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  const int read = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  const long page = sysconf(_SC_PAGESIZE);
  if (read != 2 || page <= 0) return 0;
  return static_cast<int64_t>(resident) * page;
}

#if defined(__SANITIZE_ADDRESS__)
#define MURB_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MURB_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

void ChargeResidentBaseline() {
#ifdef MURB_UNDER_ADDRESS_SANITIZER
  // Resident memory here is mostly the sanitizer's own (its shadow of the
  // program and every plug-in, each thread's redzones): not charged, so
  // that a sanitizer build keeps and evicts what the optimised one does.
  return;
#endif
  PublishFootprint();
  const int64_t outside_heaps = ResidentBytes() - ProcessFootprint();
  if (outside_heaps > 0) ChargeMemory(outside_heaps);
  PublishFootprint();
}

int64_t MemoryCeilingBytes() {
  const uint64_t mib = std::strtoull(Configuration::GetItem("conn.memory_limit").c_str(), nullptr, 10);
  return mib < (uint64_t{1} << 40) ? static_cast<int64_t>(mib << 20) : 0;
}

bool CeilingAboveStart(unsigned workers, std::string& error) {
  const int64_t ceiling = MemoryCeilingBytes();
  if (ceiling == 0) return true;
  PublishFootprint();
  const int64_t held = ProcessFootprint();
  if (held < ceiling) return true;
  const uint64_t mib = static_cast<uint64_t>(ceiling) >> 20;
  const uint64_t held_mib = static_cast<uint64_t>(held) >> 20;
  char line[256];
  std::snprintf(line, sizeof line,
                "conn.memory_limit=%llu is below the %llu MiB that %u worker%s hold%s before the first frame: "
                "give at least %llu, or fewer --threads",
                static_cast<unsigned long long>(mib), static_cast<unsigned long long>(held_mib), workers,
                workers == 1 ? "" : "s", workers == 1 ? "s" : "", static_cast<unsigned long long>(held_mib + 1));
  error = line;
  return false;
}

}  // namespace zorv
