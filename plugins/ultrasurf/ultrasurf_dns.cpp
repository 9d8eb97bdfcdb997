#include "ultrasurf_dns.h"

#include <cstdint>

#include "zorv/murb_c.h"

namespace zorv::ultrasurf {

namespace {

constexpr uint64_t kCnameCount = 3;
constexpr uint64_t kShortEnd = 16;
constexpr uint64_t kLongEnd = 20;
constexpr uint64_t kNone = ~uint64_t{0};

uint64_t NextDot(const lyx::string& s, uint64_t from) {
  const char* c = s.c_str();
  for (uint64_t i = from; i < s.size(); ++i)
    if (c[i] == '.') return i;
  return kNone;
}

}  // namespace

bool DomainOf(const lyx::string& name, lyx::string& domain) {
  const char* c = name.c_str();
  uint64_t last = kNone;
  uint64_t before = kNone;
  for (uint64_t i = 0; i < name.size(); ++i) {
    if (c[i] != '.') continue;
    before = last;
    last = i;
  }
  if (last == kNone) return false;
  const uint64_t from = before == kNone ? 0 : before + 1;
  domain = lyx::string(c + from, name.size() - from);
  return domain.size() == name.size() - from;
}

bool IsUltrasurfCnameSet(const lyx::list<lyx::string>& names, const lyx::string& domain) {
  uint64_t count = 0;
  uint64_t second_dot = kNone;
  for (const lyx::string& c : names) {
    if (++count > kCnameCount) return false;
    const uint64_t i = NextDot(c, 0);
    if (i == kNone) return false;
    const uint64_t j = NextDot(c, i + 1);
    if (j == kNone) return false;
    if (second_dot == kNone) {
      if (j != kShortEnd && j != kLongEnd) return false;
      second_dot = j;
    } else if (j != second_dot) {
      return false;
    }
    const uint64_t rest = c.size() - j - 1;
    if (rest != domain.size() || murb_memcmp(c.c_str() + j + 1, domain.c_str(), rest) != 0) return false;
  }
  return count == kCnameCount;
}

}  // namespace zorv::ultrasurf
