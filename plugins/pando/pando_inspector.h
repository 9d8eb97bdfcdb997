// The pando plug-in: names PANDO the Pando file-distribution client by its
// User-Agent and web hosts, and on every TCP and UDP port by the greeting
// its peers open each direction with, looked for in the first five
// packets of each direction.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/app_pusher.h"

namespace zorv {

class FlowBuffer;

class PandoInspector : public DeclaredPlugin<PandoInspector>, public RuleCallbacks<PandoInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PANDO"};
  // Packets of one direction in which the greeting may still come.
  static constexpr uint64_t kMaxPackets = 5;

  // kDone with PANDO pushed; kMoreData while the direction has had fewer
  // than kMaxPackets packets; kNoMatch after.
  InspectFn Inspect;

  // Whether the direction's buffered data holds a greeting.
  static bool HasGreeting(const FlowBuffer& direction);

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 0}, {kTransportTcp, 0}};
  static const ServiceRule<PandoInspector> kServiceRules[];
};

}  // namespace zorv
