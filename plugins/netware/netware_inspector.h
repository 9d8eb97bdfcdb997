// The netware plug-in: NetWare Core Protocol over TCP (ports 396, 524 and
// 1366) is NETWARE when the client's first data opens with the request
// signature "DmdT" and the server's first data with the reply signature
// "tNcP".
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class NetwareInspector : public DeclaredPlugin<NetwareInspector> {
 public:
  static constexpr const char* kProtocols[] = {"NETWARE"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 396}, {kTransportTcp, 524}, {kTransportTcp, 1366}};

  // Warns when the bind found no IP rule store for the three TCP rules.
  void OnBind();

  // The client's first data (then, through the parent's callback, the
  // server's): kKeep while waiting for the reply, kDone named, kNoMatch
  // refused.
  InspectFn Inspect;

  int32_t netware_id() const { return protocol_id(); }
};

}  // namespace zorv
