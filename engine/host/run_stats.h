// The figures `--stats` prints at the end of a run: frames, bytes, time
// and the peak heap use, by memory tag with the tag's name in words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zorv {

// "per connection / tcp segments" for category 1, sub-tag 3; numbers for
// values no module uses.
std::string MemoryTagName(uint32_t tag);

void PrintRunStats(uint64_t frames, uint64_t bytes, double seconds, std::FILE* out);

}  // namespace zorv
