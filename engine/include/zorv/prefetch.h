// A hint that a line of memory will be read soon: for a caller about to
// look up several entries of a table too large for the caches, whose
// reads then wait on memory together instead of one after the other.
// It changes nothing else.
#pragma once

namespace zorv {

inline void PrefetchForRead(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  // The compiler drops __builtin_prefetch of an address it computed
  // behind a test, so the instruction is written out.
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}

}  // namespace zorv
