// Recognises the PPTP control connection on TCP port 1723: a whole control
// message alone in the current direction's buffer.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class PptpInspector : public DeclaredPlugin<PptpInspector> {
 public:
  static constexpr uint16_t kPort = 1723;
  static constexpr const char* kProtocols[] = {"PPTP"};
  // In the IP layer's rule store, when there is one: without it the
  // plug-in sees nothing.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kPort}};

  // The PPTP check: kDone with PPTP current, or kNoMatch.
  InspectFn Inspect;
};

}  // namespace zorv
