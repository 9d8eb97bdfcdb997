#include "run_stats.h"

#include "engine_internal.h"

namespace zorv {
namespace {

struct TagName {
  uint16_t value;
  const char* name;
};

// The high 16 bits of a memory tag: what kind of allocation.
constexpr TagName kCategories[] = {
    {0, "untagged"},
    {1, "per connection"},
    {3, "flow buffer data"},
    {4, "held segment copies"},
    {7, "connection table"},
    {9, "TLS session cache"},
    {10, "learnt peer table"},
    {11, "rule stores"},
};

// The low 16 bits: the module that allocates.
constexpr TagName kSubTags[] = {
    {0, "no module"},
    {1, "udp packets"},
    {2, "udp hand-off"},
    {3, "tcp segments"},
    {4, "tcp hand-off"},
    {5, "bittorrent"},
    {6, "skype"},
    {7, "http"},
    {8, "tls"},
    {10, "slow inspectors"},
    {12, "rtsp"},
    {13, "sip"},
    {14, "spdy"},
};

template <size_t N>
std::string NameIn(const TagName (&table)[N], uint16_t value, const char* unknown) {
  for (const TagName& t : table)
    if (t.value == value) return t.name;
  return std::string(unknown) + " " + std::to_string(value);
}

}  // namespace

std::string MemoryTagName(uint32_t tag) {
  return NameIn(kCategories, static_cast<uint16_t>(tag >> 16), "category") + " / " +
         NameIn(kSubTags, static_cast<uint16_t>(tag & 0xFFFF), "sub-tag");
}

void PrintRunStats(uint64_t frames, uint64_t bytes, double seconds, std::FILE* out) {
  // After the report, also when both go to one file.
  std::fflush(stdout);
  std::fprintf(out, "\nstatistics:\n");
  std::fprintf(out, "  packets %llu bytes %llu time %.3f s (%.0f packets/s)\n", static_cast<unsigned long long>(frames),
               static_cast<unsigned long long>(bytes), seconds,
               seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
  std::fprintf(out, "  connections evicted early (memory ceiling): %llu\n",
               static_cast<unsigned long long>(EarlyEvictions()));
  std::fprintf(out, "  entries evicted from full tables (least recently used): %llu\n",
               static_cast<unsigned long long>(TotalTableEvictions()));
  std::fprintf(out, "  peak memory counted against the ceiling %lld bytes\n", static_cast<long long>(PeakFootprint()));
  std::fprintf(out, "  peak heap %lld bytes; by memory tag (category.sub-tag):\n",
               static_cast<long long>(PeakHeapBytes()));
  for (auto& [tag, peak] : PeakHeapBytesByTag()) {
    if (peak <= 0) continue;
    std::fprintf(out, "    %u.%u %s: %lld bytes\n", tag >> 16, tag & 0xFFFF, MemoryTagName(tag).c_str(),
                 static_cast<long long>(peak));
  }
}

}  // namespace zorv
