// The pcanywhere plug-in: names PCANYWHR the pcAnywhere remote-control
// product by the opening bytes of one of a connection's first packets (TCP
// sessions and UDP status queries differ) and by its certificate name.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/app_pusher.h"

namespace zorv {

class PcanywhereInspector : public DeclaredPlugin<PcanywhereInspector>, public RuleCallbacks<PcanywhereInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PCANYWHR"};
  // Packets of both directions looked at before giving up.
  static constexpr uint64_t kMaxPackets = 5;
  static constexpr uint64_t kOpeningLength = 5;

  // kDone with PCANYWHR pushed; kMoreData while one of the first packets
  // may still open with the product's bytes; kNoMatch after them.
  InspectFn Inspect;

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 0}, {kTransportTcp, 0}};
  static const ServiceRule<PcanywhereInspector> kServiceRules[];
};

}  // namespace zorv
