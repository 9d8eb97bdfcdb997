#include "freegate_shapes.h"

namespace zorv::freegate {

namespace {

constexpr uint64_t kLabelLength = 26;
constexpr uint64_t kQuestionMinimum = 59;
constexpr uint64_t kMaxNumberDigits = 3;
constexpr uint64_t kCnameLabelMinimum = 20;
constexpr uint64_t kMxMinimum = 199;
constexpr uint64_t kMxLabelLength = 32;
constexpr uint64_t kNone = ~uint64_t{0};

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsNameByte(uint8_t c) { return c != '-' && c != '.'; }

// Bytes of a text or of a flow buffer, read the same way.
struct TextBytes {
  const char* s;
  uint64_t n;
  uint64_t size() const { return n; }
  uint8_t at(uint64_t i) const { return static_cast<uint8_t>(s[i]); }
};
struct FlowBytes {
  const FlowBuffer& b;
  uint64_t from;
  uint64_t n;
  uint64_t size() const { return n; }
  uint8_t at(uint64_t i) const { return b.At(from + i); }
};

// `count` name bytes at `pos`; pos moves past them.
template <typename B>
bool NameRun(const B& t, uint64_t& pos, uint64_t count) {
  if (pos > t.size() || t.size() - pos < count) return false;
  for (uint64_t i = 0; i < count; ++i)
    if (!IsNameByte(t.at(pos + i))) return false;
  pos += count;
  return true;
}

template <typename B>
bool Byte(const B& t, uint64_t& pos, uint8_t c) {
  if (pos >= t.size() || t.at(pos) != c) return false;
  ++pos;
  return true;
}

// One to `most` digits at pos; pos moves past them.
template <typename B>
bool Digits(const B& t, uint64_t& pos, uint64_t most) {
  uint64_t n = 0;
  while (n < most && pos < t.size() && IsDigit(t.at(pos))) {
    ++pos;
    ++n;
  }
  return n > 0;
}

uint64_t DotFrom(const lyx::string& s, uint64_t from) {
  const char* c = s.c_str();
  for (uint64_t i = from; i < s.size(); ++i)
    if (c[i] == '.') return i;
  return kNone;
}

uint64_t DotsFrom(const lyx::string& s, uint64_t from) {
  uint64_t n = 0;
  for (uint64_t i = from; i < s.size(); ++i) n += s.c_str()[i] == '.' ? 1 : 0;
  return n;
}

bool HasDash(const char* s, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    if (s[i] == '-') return true;
  return false;
}

}  // namespace

bool IsQuestionShape(const lyx::string& name) {
  if (name.size() < kQuestionMinimum) return false;
  const TextBytes t{name.c_str(), name.size()};
  uint64_t pos = 0;
  if (!NameRun(t, pos, kLabelLength) || !Byte(t, pos, '.') || !NameRun(t, pos, kLabelLength) || !Byte(t, pos, '.'))
    return false;
  if (!Digits(t, pos, kMaxNumberDigits) || !Byte(t, pos, '.')) return false;
  return DotsFrom(name, pos) == 1;
}

bool IsCnameShape(const lyx::string& cname, const lyx::string& question) {
  const uint64_t first = DotFrom(cname, 0);
  if (first == kNone) return false;
  const uint64_t second = DotFrom(cname, first + 1);
  if (second == kNone) return false;
  const uint64_t first_length = first;
  const uint64_t second_length = second - first - 1;
  if (first_length < kCnameLabelMinimum || second_length < kCnameLabelMinimum) return false;
  if (HasDash(cname.c_str(), second)) return false;
  if (second_length != first_length && second_length != first_length + 1) return false;
  if (DotsFrom(cname, second + 1) != 1) return false;
  const uint64_t tail = cname.size() - second;
  if (tail > question.size()) return false;
  const char* q = question.c_str() + question.size() - tail;
  const char* c = cname.c_str() + second;
  for (uint64_t i = 0; i < tail; ++i)
    if (q[i] != c[i]) return false;
  return true;
}

bool IsMxShape(const lyx::string& name) {
  if (name.size() < kMxMinimum || HasDash(name.c_str(), name.size())) return false;
  uint64_t label_start = 0;
  for (uint64_t i = 0; i < name.size(); ++i) {
    if (name.c_str()[i] != '.') continue;
    if (i - label_start != kMxLabelLength) return false;
    label_start = i + 1;
  }
  return true;
}

bool AnswersConform(const lyx::list<lyx::string>& cnames, const lyx::list<lyx::string>& exchangers,
                    const lyx::string& question) {
  if (cnames.empty() && exchangers.empty()) return false;
  for (const lyx::string& c : cnames)
    if (!IsCnameShape(c, question)) return false;
  for (const lyx::string& m : exchangers)
    if (!IsMxShape(m)) return false;
  return true;
}

uint64_t TokenEnd(const FlowBuffer& b, uint64_t at) {
  if (at < b.Begin() || at > b.End() || b.End() - at < kTokenMinimum) return 0;
  const FlowBytes t{b, at, b.End() - at};
  uint64_t pos = 0;
  const bool name_part = NameRun(t, pos, kLabelLength) && Byte(t, pos, '.') && NameRun(t, pos, kLabelLength) &&
                         Byte(t, pos, '.') && Digits(t, pos, kMaxNumberDigits) && Byte(t, pos, '/');
  if (!name_part) return 0;
  const bool second_part = NameRun(t, pos, kLabelLength) && Byte(t, pos, '.') &&
                           NameRun(t, pos, kLabelLength) && Byte(t, pos, '.') && Digits(t, pos, kMaxNumberDigits);
  return second_part ? at + pos : 0;
}

}  // namespace zorv::freegate
