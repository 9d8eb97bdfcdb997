// What the process holds before its workers see a frame (the program, the
// plug-ins and their rules, the threads' stacks and reserves) is part of
// the memory the ceiling "conn.memory_limit" bounds: it is charged once,
// as resident memory shows it beyond what the heaps count already.
#pragma once

#include <cstdint>
#include <string>

namespace zorv {

// Resident bytes of this process now (0 when the system does not say).
int64_t ResidentBytes();

// Charges the resident memory the heaps do not count; the workers have
// published their own figures before.  Not under AddressSanitizer.
void ChargeResidentBaseline();

// The ceiling "conn.memory_limit" (MiB) in bytes; 0 when there is none.
int64_t MemoryCeilingBytes();

// Once the baseline is charged: false, with the one line that says so in
// `error`, when the ceiling "conn.memory_limit" lies below what the
// process already holds, for `workers` workers, before its first frame.
// Every table would then end connections at every insertion.
bool CeilingAboveStart(unsigned workers, std::string& error);

}  // namespace zorv
