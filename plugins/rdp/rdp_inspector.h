// The rdp plug-in: names RDP the Remote Desktop Protocol by its opening
// X.224 connection request inside TPKT, either with the RDP negotiation
// request or with the client's "Cookie: mstshash=" line.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class RdpInspector : public DeclaredPlugin<RdpInspector> {
 public:
  static constexpr const char* kProtocols[] = {"RDP"};
  static constexpr uint16_t kRdpPort = 3389;

  // kDone with RDP pushed for a connection request with the RDP markers;
  // kNoMatch otherwise, RDP (and the ISO transport name for anything that
  // is no connection request) no longer current.
  InspectFn Inspect;

  // The ISO transport name another plug-in registers.
  void OnBind();

  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kRdpPort}, {kTransportTcp, 0}};

 private:
  uint32_t RefuseTransport(Conn& conn);
  int32_t iso_transport_id_ = 0;
};

}  // namespace zorv
