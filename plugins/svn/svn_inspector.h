// The svn plug-in: a connection to port 3690 is SVN when the server opens
// it with the greeting of the svn protocol ("( success ( 2 2 ( ) ", or the
// older "( success ( 1 2 ( ANONYMOUS ) ") and the client's first data
// answers it with "( 2 ( ".
#pragma once

#include "framework/port_recogniser.h"

namespace zorv {

class SvnInspector : public PortRecogniser<SvnInspector> {
 public:
  static constexpr char kProtocolName[] = "SVN";
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 3690}, {kTransportUdp, 3690}};

  // 1 after the server's greeting, 0x80 SVN on the client's answer, 0x40
  // not.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
};

inline bool InitSvnPlugin() { return SvnInspector::RegisterName(); }

}  // namespace zorv
