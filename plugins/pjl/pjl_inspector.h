// The pjl plug-in: a connection to TCP 9100 is PJL when its data opens
// with the universal exit language, the escape byte and "%-12345X", that
// starts a printer job.
#pragma once

#include "framework/port_recogniser.h"

namespace zorv {

class PjlInspector : public PortRecogniser<PjlInspector> {
 public:
  static constexpr char kProtocolName[] = "PJL";
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 9100}};

  // 0x80 PJL, 0x40 not (the current name is never touched).
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
};

inline bool InitPjlPlugin() { return PjlInspector::RegisterName(); }

}  // namespace zorv
