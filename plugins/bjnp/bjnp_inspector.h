// The bjnp plug-in: the network protocol of Canon printers and scanners on
// UDP and TCP 8611 to 8614.  A packet is BJNP when its 16-byte header opens
// with the four letters of "BJNP" (printers) or "BJNB" (scanners) and its
// payload length accounts for the rest of the packet; a header without
// payload is a discovery and also reads BJNPDISC.
#pragma once

#include <cstdint>

#include "framework/port_recogniser.h"

namespace zorv {

class BjnpInspector : public PortRecogniser<BjnpInspector> {
 public:
  static constexpr char kProtocolName[] = "BJNP";
  static constexpr char kDiscoveryName[] = "BJNPDISC";
  // Each port of 8611 to 8614, UDP then TCP.
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 8611}, {kTransportTcp, 8611}, {kTransportUdp, 8612},
                                               {kTransportTcp, 8612}, {kTransportUdp, 8613}, {kTransportTcp, 8613},
                                               {kTransportUdp, 8614}, {kTransportTcp, 8614}};

  // Both names, then the rules.
  void Initialize();

  // 0x80 BJNP, 0x40 not.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t bjnpdisc_id() const { return bjnpdisc_id_; }

 private:
  int32_t bjnpdisc_id_ = 0;
};

bool InitBjnpPlugin();

}  // namespace zorv
