// The svn plug-in: a connection to port 3690 is SVN when the server opens
// it with the greeting of the svn protocol ("( success ( 2 2 ( ) ", or the
// older "( success ( 1 2 ( ANONYMOUS ) ") and the client's first data
// answers it with "( 2 ( ".
#pragma once

#include "framework/declared_plugin.h"

namespace zorv {

class SvnInspector : public DeclaredPlugin<SvnInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SVN"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 3690}, {kTransportUdp, 3690}};

  // kMoreData after the server's greeting, kDone with SVN on the client's
  // answer, kNoMatch otherwise.
  InspectFn Inspect;
};

}  // namespace zorv
