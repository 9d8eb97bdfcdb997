// The snmp plug-in: a datagram on UDP 161 or 162 is SNMP when it opens an
// SNMP message of version 1, 2c or 3: a BER SEQUENCE whose first element is
// the one-byte INTEGER version below 4.
#pragma once

#include "framework/declared_plugin.h"

namespace zorv {

class SnmpInspector : public DeclaredPlugin<SnmpInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SNMP"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 161}, {kTransportUdp, 162}};

  // kDone with SNMP pushed, kNoMatch otherwise.
  InspectFn Inspect;
};

}  // namespace zorv
