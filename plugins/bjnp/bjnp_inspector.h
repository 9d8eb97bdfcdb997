// The bjnp plug-in: the network protocol of Canon printers and scanners on
// UDP and TCP 8611 to 8614.  A packet is BJNP when its 16-byte header opens
// with the four letters of "BJNP" (printers) or "BJNB" (scanners) and its
// payload length accounts for the rest of the packet; a header without
// payload is a discovery and also reads BJNPDISC.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class BjnpInspector : public DeclaredPlugin<BjnpInspector> {
 public:
  static constexpr const char* kProtocols[] = {"BJNP", "BJNPDISC"};
  enum : uint32_t { kBjnp, kDiscovery };
  // Each port of 8611 to 8614, UDP then TCP.
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 8611}, {kTransportTcp, 8611}, {kTransportUdp, 8612},
                                               {kTransportTcp, 8612}, {kTransportUdp, 8613}, {kTransportTcp, 8613},
                                               {kTransportUdp, 8614}, {kTransportTcp, 8614}};

  // kDone with BJNP pushed, kNoMatch otherwise.
  InspectFn Inspect;
};

}  // namespace zorv
