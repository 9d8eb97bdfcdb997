// Engine-side settings of the flow buffers, for the host and the tests.
#pragma once

#include <cstdint>

#include "zorv/api.h"

namespace zorv {

// The calling thread's reorder window in bytes (0: nothing is refused).
MURB_API void SetFlowReorderWindow(uint64_t bytes);

}  // namespace zorv
