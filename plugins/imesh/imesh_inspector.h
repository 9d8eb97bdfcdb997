// The imesh plug-in: names the iMesh file-sharing client and its web
// services (IMESH) by HTTP Host and Referer rules, a TLS server-name rule,
// the fixed bytes of its messages on TCP 1863 and on four UDP ports, and a
// short exchange of two-byte messages on every TCP port (docs/imesh.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector.h"

namespace zorv {

class iMeshInspector : public DeclaredPlugin<iMeshInspector> {
 public:
  static constexpr const char* kProtocols[] = {"IMESH"};
  static constexpr uint16_t kMessengerPort = 1863;
  static constexpr uint16_t kFirstUdpPort = 64776;

  // The callback of the web and TLS rules: IMESH pushed and made current.
  InspectFn Inspect;
  // TCP 1863: a 14-byte header of one of the two fixed forms.
  InspectFn InspectPort1863;
  // Every TCP port: 06 00, then 04 00 (or 06 00 twice).
  InspectFn InspectTcp;
  // UDP 64776 to 64779: one of the two fixed datagram heads.
  InspectFn InspectUdp;

  // A connection opens with the 2-byte poll 06 00 alone: any other first
  // data InspectTcp refuses at once.
  static constexpr FirstDataTest kTcpFirstTest = FirstDataTest::Sizes(2, 2).FirstBytes(0x06);
  static constexpr PortRule<iMeshInspector> kPortRules[] = {
      {kTransportTcp, kMessengerPort, PortCall<&iMeshInspector::InspectPort1863>},
      {kTransportTcp, 0, PortCall<&iMeshInspector::InspectTcp>, kPriorityDefault, &kTcpFirstTest},
      {kTransportUdp, kFirstUdpPort, PortCall<&iMeshInspector::InspectUdp>},
      {kTransportUdp, kFirstUdpPort + 1, PortCall<&iMeshInspector::InspectUdp>},
      {kTransportUdp, kFirstUdpPort + 2, PortCall<&iMeshInspector::InspectUdp>},
      {kTransportUdp, kFirstUdpPort + 3, PortCall<&iMeshInspector::InspectUdp>},
  };
  static const ServiceRule<iMeshInspector> kServiceRules[];
};

}  // namespace zorv
