// The tacacs plug-in: a connection to TCP 49 or 65 is TACACS when the
// client's first bytes are a TACACS+ header opening a session: major
// version 0xC, minor 0 or 1, an authentication, authorisation or
// accounting packet with sequence number 1, only known flags, and a body
// length that can hold that packet's start body.  The body itself (it
// carries user names and passwords) is never read.
#pragma once

#include "framework/port_recogniser.h"

namespace zorv {

class TacacsInspector : public PortRecogniser<TacacsInspector> {
 public:
  static constexpr char kProtocolName[] = "TACACS";
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 49}, {kTransportTcp, 65}};

  // 0x80 TACACS, 0x40 not.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
};

inline bool InitTacacsPlugin() { return TacacsInspector::RegisterName(); }

}  // namespace zorv
