// The engine's own decompressor object, for publishing and for the tests.
#pragma once

#include "zorv/api.h"
#include "zorv/decompressor.h"

namespace zorv {

// The calling thread's decompressor (one per thread, never freed).
MURB_API Decompressor& ThreadDecompressor();

}  // namespace zorv
