// Dispatching a value of a message in slices: only the bytes after the
// message's cursor, only what is buffered, with "more" set while the value
// goes on beyond the buffered data.
#pragma once

#include <cstdint>

namespace zorv {

class FlowBuffer;

namespace cifs {

inline uint64_t MinOffset(uint64_t a, uint64_t b) { return a < b ? a : b; }

// [max(cursor, begin), min(end, End)); more = end > End.
void DispatchRange(int32_t attribute, FlowBuffer* buffer, uint64_t cursor, uint64_t begin, uint64_t end);

// A fixed window [base + first, base + last) that must lie wholly before
// `limit` (the end of the block that holds the field); a field that does
// not fit is skipped.  The part after the cursor and buffered is
// dispatched, more = 1 while the window is not wholly buffered.
void DispatchWindow(int32_t attribute, FlowBuffer* buffer, uint64_t cursor, uint64_t base, uint64_t first,
                    uint64_t last, uint64_t limit);

}  // namespace cifs
}  // namespace zorv
