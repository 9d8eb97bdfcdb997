// Recognises BGP sessions on TCP port 179: one whole BGP-4 message, or a
// message of the first protocol version, alone in the current direction's
// buffer.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class RoutingInspector : public DeclaredPlugin<RoutingInspector> {
 public:
  static constexpr const char* kProtocols[] = {"BGP"};
  static constexpr uint16_t kPort = 179;

  // The rule names CheckBgp; the plain entry matches nothing.
  InspectFn Inspect;
  // The BGP check: kDone with BGP current, or kNoMatch.
  InspectFn CheckBgp;

  // The port rule (naming CheckBgp) in the IP layer's rule store; without
  // a store the plug-in sees nothing.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kPort}};
  static constexpr auto kPortCallback = &RoutingInspector::CheckBgp;
};

}  // namespace zorv
