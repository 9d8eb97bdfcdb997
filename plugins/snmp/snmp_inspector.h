// The snmp plug-in: a datagram on UDP 161 or 162 is SNMP when it opens an
// SNMP message of version 1, 2c or 3: a BER SEQUENCE whose first element is
// the one-byte INTEGER version below 4.
#pragma once

#include "framework/port_recogniser.h"

namespace zorv {

class SnmpInspector : public PortRecogniser<SnmpInspector> {
 public:
  static constexpr char kProtocolName[] = "SNMP";
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 161}, {kTransportUdp, 162}};

  // 0x80 SNMP, 0x40 not.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
};

inline bool InitSnmpPlugin() { return SnmpInspector::RegisterName(); }

}  // namespace zorv
