// The "Title=" values of an ICA launch file, read as its body arrives in
// pieces: every occurrence of "Title=" opens a value that runs to the next
// CR LF.  Each byte is looked at once, wherever the pieces are cut; a
// value longer than kMaxTitle ends the scan.
#pragma once

#include <cstdint>

#include "title_event.h"

namespace zorv::citrix {

class IcaTitleScanner {
 public:
  enum class Step { kNone, kTitle, kAbandoned };

  // One byte of the body; kTitle when it ended a value (title() holds it),
  // kAbandoned from the first byte of an overlong value on.
  Step Feed(uint8_t c);

  const char* title() const { return value_; }
  uint64_t title_length() const { return title_length_; }

 private:
  uint32_t matched_ = 0;  // bytes of "Title=" matched so far
  bool in_value_ = false;
  bool abandoned_ = false;
  // The value so far, with room for its CR LF.
  char value_[kMaxTitle + 2] = {};
  uint64_t length_ = 0;
  uint64_t title_length_ = 0;
};

}  // namespace zorv::citrix
