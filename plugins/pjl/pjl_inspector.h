// The pjl plug-in: a connection to TCP 9100 is PJL when its data opens
// with the universal exit language, the escape byte and "%-12345X", that
// starts a printer job.
#pragma once

#include "framework/declared_plugin.h"

namespace zorv {

class PjlInspector : public DeclaredPlugin<PjlInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PJL"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 9100}};

  // kDone with PJL pushed, kNoMatch otherwise (the current name is never
  // touched).
  InspectFn Inspect;
};

}  // namespace zorv
