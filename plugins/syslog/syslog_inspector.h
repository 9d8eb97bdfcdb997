// The syslog plug-in: a datagram sent to UDP 514 is SYSLOG when it holds a
// priority: a less-than sign, one or more digits and a greater-than sign.
#pragma once

#include "framework/port_recogniser.h"

namespace zorv {

class SyslogInspector : public PortRecogniser<SyslogInspector> {
 public:
  static constexpr char kProtocolName[] = "SYSLOG";
  static constexpr uint16_t kPort = 514;
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, kPort}};

  // 0x80 SYSLOG, 0x40 not; a refusal never touches the current name.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
};

inline bool InitSyslogPlugin() { return SyslogInspector::RegisterName(); }

}  // namespace zorv
