// The tests of header values and paths that the google rules make, each on
// a window of a flow buffer: nothing outside the window, nor a byte that is
// not buffered, ever compares equal.
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "zorv/murb_c.h"

namespace zorv::google {

// The window begins with the text (a shorter window never does).
inline bool BeginsWith(const FlowString& value, const char* text) {
  const uint64_t n = murb_strlen(text);
  return value.buffer && value.length >= n && value.buffer->Compare(value.start, text, n) == 0;
}
// The same, letters compared without regard to case.
inline bool BeginsWithNoCase(const FlowString& value, const char* text) {
  const uint64_t n = murb_strlen(text);
  return value.buffer && value.length >= n && value.buffer->CaseCompare(value.start, text, n) == 0;
}
// The window ends with the text.
inline bool EndsWith(const FlowString& value, const char* text) {
  const uint64_t n = murb_strlen(text);
  return value.buffer && n > 0 && value.length >= n &&
         value.buffer->Compare(value.start + value.length - n, text, n) == 0;
}
// The text occurs in the window.
inline bool Contains(const FlowString& value, const char* text) {
  return value.Find(0, text, murb_strlen(text)) < value.length;
}

}  // namespace zorv::google
