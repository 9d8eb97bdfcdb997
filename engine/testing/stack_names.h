// A protocol list as the tests compare it: "TCP HTTP WEBDAV", lowest layer
// first, unknown identifiers as "?".
#pragma once

#include <cstdint>
#include <string>

#include "zorv/app_stack.h"
#include "zorv/protocol.h"

namespace zorv::testing {

inline std::string ProtocolNames(const AppStack& s) {
  std::string out;
  for (int32_t id : s) {
    const char* name = GetProtocolName(id);
    if (!out.empty()) out += ' ';
    out += name ? name : "?";
  }
  return out;
}

}  // namespace zorv::testing
