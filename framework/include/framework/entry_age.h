// How long ago a table entry was stamped, on the capture clock.
//
// The clock an entry is stamped with can run behind the clock it is read
// with, and behind other entries of the same table: a capture's stamps go
// back now and then, and a worker handles a replicated event at the time
// it was posted, which may lie before its own latest frame.  So an age
// never wraps (a stamp ahead of now is as young as can be), a table whose
// sweep stops at its first young entry still checks the age of what a
// look-up finds, and a later sighting of an entry never makes it older.
#pragma once

#include <cstdint>

namespace zorv {

// Milliseconds from `stamp_ms` to `now_ms`; 0 when the stamp is not before now.
inline uint64_t AgeMs(uint64_t stamp_ms, uint64_t now_ms) { return now_ms > stamp_ms ? now_ms - stamp_ms : 0; }

// The stamp of an entry seen again at `now_ms`: the later of the two.
inline uint64_t LatestStamp(uint64_t stamp_ms, uint64_t now_ms) { return now_ms > stamp_ms ? now_ms : stamp_ms; }

}  // namespace zorv
