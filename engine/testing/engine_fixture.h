// Test support: run code as if on a worker thread of engine instance 0.
#pragma once

#include <cstdlib>
#include <string>

#include "engine_internal.h"

namespace zorv::testing {

// The build's plug-in directory (MURB_PLUGIN_DIR), or "" when unknown.
inline std::string PluginDir() {
  const char* d = std::getenv("MURB_PLUGIN_DIR");
  return d ? d : "";
}
inline std::string TestPluginDir() {
  const char* d = std::getenv("MURB_TEST_PLUGIN_DIR");
  return d ? d : "";
}

// Live bytes of both heaps together.
inline int64_t LiveHeapBytes() {
  HeapFigures f = CurrentHeapFigures();
  return f.local_bytes + f.shared_bytes;
}

// Refuses every allocation while it lives.
class HeapExhausted {
 public:
  HeapExhausted() { SetHeapLimit(1); }
  ~HeapExhausted() { SetHeapLimit(0); }
};

}  // namespace zorv::testing
