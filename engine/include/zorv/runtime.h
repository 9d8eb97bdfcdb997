// Per-thread runtime services of the engine: thread-local slots, the error
// code, memory tags, log flags and the clock.
#pragma once

#include <cstdint>

#include "zorv/api.h"

namespace zorv {

// A new index into every thread's slot array; ~0u when none is left.
MURB_API uint32_t RegisterThreadLocal();
MURB_API void UnregisterThreadLocal(uint32_t index);
// The calling thread's 64-bit slots for engine instance `instance`.
MURB_API uint64_t* ThreadBase(uint32_t instance);

class MURB_API Runtime {
 public:
  // Engine instance of the calling thread.
  static uint32_t _InstanceId();
};

// The errno-style codes ThrowError records.
enum ErrorCode : int {
  kErrorNone = 0,
  kErrorNoSuchEntry = 2,
  kErrorNoMemory = 12,
  kErrorExists = 17,
  kErrorInvalid = 22,          // malformed input or a refused value
  kErrorNoConnection = 126,    // no such TCP connection
};

// Records an error code for the calling thread and returns.
MURB_API void ThrowError(int code);
MURB_API int LastError();
MURB_API void ClearError();

class MURB_API MemTag {
 public:
  static uint32_t GetTag();
  static void SetTag(uint32_t tag);
};

// Bit 8 "W" warnings, 2 "I" information, 4 "A" traces.
MURB_API uint32_t get_log_flags();

// The clock follows the capture being classified: milliseconds and seconds
// of the packet the calling thread handles.
MURB_API uint64_t now();
MURB_API uint64_t now_sec();

// Live bytes of the calling thread's local heap: what one worker holds.
MURB_API int64_t ThreadHeapBytes();
// The process's memory as resident memory shows it (both heaps with the
// allocator's overhead, and what was charged with ChargeMemory), over all
// threads: what the memory ceiling "conn.memory_limit" bounds.  Each
// thread's share is right to within 256 KiB.
MURB_API int64_t ProcessFootprint();
// Adds memory held outside the engine's heaps to the footprint (negative:
// given back); any thread may give back what another charged.
MURB_API void ChargeMemory(int64_t bytes);
// The calling thread's changes, all of them in ProcessFootprint now.
MURB_API void PublishFootprint();
// Counts one connection (or other per-flow entry) that a table dropped
// before its time because its worker reached the memory ceiling.
MURB_API void CountEarlyEviction();
// Counts one entry that a full table let go, the least recently used, to
// learn a new one.  `table` names the plug-in and the table ("winmx
// half-open handshakes"); --diag prints the count per name, --stats the sum.
MURB_API void CountTableEviction(const char* table);

}  // namespace zorv
