// The manolito plug-in: names the Manolito network (MANOLITO) by the
// 20-byte datagrams of its UDP port and by the "SIZ " request of its TCP
// transfers on every port (docs/manolito.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector.h"

namespace zorv {

class ManolitoInspector : public DeclaredPlugin<ManolitoInspector> {
 public:
  static constexpr const char* kProtocols[] = {"MANOLITO"};
  static constexpr uint16_t kUdpPort = 41170;
  static constexpr uint64_t kDatagramLength = 20;
  // Packets of both directions together a UDP flow gets.
  static constexpr uint64_t kUdpPatience = 15;

  // The work is done by the rule callbacks.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  InspectFn InspectUdp;
  InspectFn InspectTcp;

  // TCP data not opening with "SIZ " InspectTcp refuses at once.
  static constexpr FirstDataTest kTcpFirstTest = FirstDataTest::Sizes(4).FirstBytes('S');
  static constexpr PortRule<ManolitoInspector> kPortRules[] = {
      {kTransportUdp, kUdpPort, PortCall<&ManolitoInspector::InspectUdp>},
      {kTransportTcp, 0, PortCall<&ManolitoInspector::InspectTcp>, kPriorityDefault, &kTcpFirstTest},
  };
};

}  // namespace zorv
