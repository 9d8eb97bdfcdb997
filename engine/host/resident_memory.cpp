#include "resident_memory.h"

#include <cstdio>

#include <unistd.h>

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

void ChargeResidentBaseline() {
  PublishFootprint();
  const int64_t outside_heaps = ResidentBytes() - ProcessFootprint();
  if (outside_heaps > 0) ChargeMemory(outside_heaps);
  PublishFootprint();
}

}  // namespace zorv
