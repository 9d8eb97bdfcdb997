// One fuzz target as a libFuzzer program; MURB_FUZZ_ENTRY names its entry.
#include "fuzz_targets.h"

// An empty input first: the engine target loads the plug-ins then, so
// libFuzzer counts their code from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) { return MURB_FUZZ_ENTRY(nullptr, 0); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return MURB_FUZZ_ENTRY(data, size); }
