#include "random_name.h"

#include "zorv/murb_c.h"

namespace zorv {

namespace {

constexpr char kPrefix[] = "www.";
constexpr uint64_t kPrefixLength = sizeof kPrefix - 1;
constexpr const char* kSuffixes[] = {".com", ".net"};
constexpr uint64_t kSuffixLength = 4;

bool IsBase32(char c) { return (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'); }

}  // namespace

bool IsRandomName(const char* text, uint64_t length, uint64_t min_run, uint64_t max_run) {
  if (!text || length < kPrefixLength + kSuffixLength) return false;
  const uint64_t run = length - kPrefixLength - kSuffixLength;
  if (run < min_run || run > max_run) return false;
  if (murb_memcmp(text, kPrefix, kPrefixLength) != 0) return false;
  bool suffix = false;
  for (const char* s : kSuffixes) suffix = suffix || murb_memcmp(text + length - kSuffixLength, s, kSuffixLength) == 0;
  if (!suffix) return false;
  for (uint64_t i = kPrefixLength; i < kPrefixLength + run; ++i)
    if (!IsBase32(text[i])) return false;
  return true;
}

}  // namespace zorv
