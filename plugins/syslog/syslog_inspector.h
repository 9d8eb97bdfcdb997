// The syslog plug-in: a datagram sent to UDP 514 is SYSLOG when it holds a
// priority: a less-than sign, one or more digits and a greater-than sign.
#pragma once

#include "framework/declared_plugin.h"

namespace zorv {

class SyslogInspector : public DeclaredPlugin<SyslogInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SYSLOG"};
  static constexpr uint16_t kPort = 514;
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, kPort}};

  // kDone with SYSLOG pushed, kNoMatch otherwise; a refusal never touches
  // the current name.
  InspectFn Inspect;
};

}  // namespace zorv
