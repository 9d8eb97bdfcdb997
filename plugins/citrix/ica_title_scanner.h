// The "Title=" values of an ICA launch file, read as its body arrives in
// pieces: every occurrence of "Title=" opens a value that runs to the next
// CR LF, also one that stands inside another title's value (both end at
// the same line end, so the inner value is a tail of the outer one).  Each
// byte is looked at once, wherever the pieces are cut; a value longer than
// kMaxTitle ends the scan.
#pragma once

#include <cstdint>

#include "title_event.h"

namespace zorv::citrix {

class IcaTitleScanner {
 public:
  enum class Step { kNone, kTitle, kAbandoned };

  static constexpr uint32_t kKeyLength = 6;  // "Title="

  // One byte of the body; kTitle when it ended a line that holds values
  // (title_count() of them, outermost first), kAbandoned from the first
  // byte of an overlong value on.
  Step Feed(uint8_t c);

  uint32_t title_count() const { return title_count_; }
  const char* title(uint32_t i) const { return value_ + starts_[i]; }
  uint64_t title_length(uint32_t i) const { return value_length_ - starts_[i]; }

 private:
  void MatchKey(uint8_t c);

  uint32_t matched_ = 0;  // bytes of "Title=" matched so far
  bool in_value_ = false;
  bool abandoned_ = false;
  // The outermost value so far, with room for its CR LF.
  char value_[kMaxTitle + 2] = {};
  uint64_t length_ = 0;
  // Where each value of the line starts inside the outermost one.
  uint64_t starts_[(kMaxTitle + 2) / kKeyLength + 1] = {};
  uint32_t opened_ = 0;
  uint32_t title_count_ = 0;
  uint64_t value_length_ = 0;
};

}  // namespace zorv::citrix
