// Test support: paths of the build, heap figures, provoked allocation failures.
#pragma once

#include <cstdlib>
#include <string>

#include "zorv/host_services.h"

namespace zorv::testing {

namespace detail {
inline std::string FromEnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}
}  // namespace detail

// The build's plug-in directory; MURB_PLUGIN_DIR overrides it.
inline std::string PluginDir() { return detail::FromEnvOr("MURB_PLUGIN_DIR", MURB_BUILD_PLUGIN_DIR); }
// The plug-ins that exist only for the host's tests.
inline std::string TestPluginDir() { return detail::FromEnvOr("MURB_TEST_PLUGIN_DIR", MURB_BUILD_TEST_PLUGIN_DIR); }
// The murb program; MURB_BIN overrides it.
inline std::string MurbBinary() { return detail::FromEnvOr("MURB_BIN", MURB_BUILD_BIN); }
inline std::string SourceDir() { return MURB_SOURCE_DIR; }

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
