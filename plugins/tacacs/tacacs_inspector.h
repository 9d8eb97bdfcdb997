// The tacacs plug-in: a connection to TCP 49 or 65 is TACACS when the
// client's first bytes are a TACACS+ header opening a session: major
// version 0xC, minor 0 or 1, an authentication, authorisation or
// accounting packet with sequence number 1, only known flags, and a body
// length that can hold that packet's start body.  The body itself (it
// carries user names and passwords) is never read.
#pragma once

#include "framework/declared_plugin.h"

namespace zorv {

class TacacsInspector : public DeclaredPlugin<TacacsInspector> {
 public:
  static constexpr const char* kProtocols[] = {"TACACS"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 49}, {kTransportTcp, 65}};

  // kDone with TACACS pushed, kNoMatch otherwise.
  InspectFn Inspect;
};

}  // namespace zorv
