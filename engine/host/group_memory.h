// What the streamed report's open groups of packets outside connections
// hold (--stream), counted apart from the process's footprint: the
// connection tables decide on the footprint alone, as in the default
// report, so groups never make a table end a connection early; only a new
// group gives way, when the footprint and the groups together pass the
// ceiling.
#pragma once

#include <cstdint>

namespace zorv {

// Adds (or, negative, gives back) bytes of open groups on the calling
// thread; any thread may give back what another charged.
void ChargeGroupMemory(int64_t bytes);
// Over all threads, each thread's share right to within 256 KiB.
int64_t GroupMemory();

}  // namespace zorv
