// The playstation plug-in: PlayStation 3 game traffic by the sizes and
// first bytes of TCP connections and UDP flows on any port, the matching
// service by the header of a connection's second packet, and the console
// network's web services and the platform's site by HTTP and TLS rules.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/name_pushers.h"

namespace zorv {

class PlaystationInspector : public DeclaredPlugin<PlaystationInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PS3GAME", "PS3MATCH", "PSSITE", "PSNETWRK"};
  enum : uint32_t { kGame, kMatch, kSite, kNetwork };

  // Never attached on its own: kNoMatch.
  InspectFn Inspect;
  // The opening side's first two packets of a TCP connection.
  InspectFn InspectTcp;
  // The game hellos and the request and reply of a UDP flow.
  InspectFn InspectUdp;

  // What the first calls refuse at once (the server's TCP data always): a
  // TCP connection opens with a lone zero byte or the hello's '$'; a
  // datagram is a hello (0xFF, 94 to 1120 bytes) or the request (0x96).
  static constexpr FirstDataTest kTcpFirstTest = FirstDataTest::Sizes(1).FirstBytes(0x00, '$');
  static constexpr FirstDataTest kUdpFirstTest = FirstDataTest::Sizes(33, 96 + 1024).FirstBytes(0xFF, 0x96);
  static constexpr PortRule<PlaystationInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&PlaystationInspector::InspectTcp>, kPriorityDefault, &kTcpFirstTest},
      {kTransportTcp, 3478, PortCall<&PlaystationInspector::InspectTcp>},
      {kTransportTcp, 3479, PortCall<&PlaystationInspector::InspectTcp>},
      {kTransportTcp, 3480, PortCall<&PlaystationInspector::InspectTcp>},
      {kTransportUdp, 0, PortCall<&PlaystationInspector::InspectUdp>, kPriorityDefault, &kUdpFirstTest},
      {kTransportUdp, 3478, PortCall<&PlaystationInspector::InspectUdp>},
      {kTransportUdp, 3479, PortCall<&PlaystationInspector::InspectUdp>},
      {kTransportUdp, 3658, PortCall<&PlaystationInspector::InspectUdp>},
      {kTransportUdp, 10070, PortCall<&PlaystationInspector::InspectUdp>},
      {kTransportUdp, 50000, PortCall<&PlaystationInspector::InspectUdp>},
  };

  static constexpr ServiceRule<PlaystationInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.playstation.net", PushName<PlaystationInspector, kNetwork>},
      {StoreHttp, "Host", "*.playstation.com", PushName<PlaystationInspector, kSite>},
      {StoreHttp, "Referer", "*.playstation.com/*", PushName<PlaystationInspector, kSite>},
      {StoreHttp, "User-Agent", "PS3Application", PushName<PlaystationInspector, kNetwork>},
      {StoreHttp, "User-Agent", "PS3Community-agent/*", PushName<PlaystationInspector, kNetwork>},
      {StoreHttp, "User-Agent", "PS3Update-agent/*", PushName<PlaystationInspector, kNetwork>},
      {StoreHttp, "User-Agent", "PS3FriendImUtil/*", PushName<PlaystationInspector, kNetwork>},
      {StoreHttp, "User-Agent", "Mozilla/5.0 (PLAYSTATION 3*", PushName<PlaystationInspector, kNetwork>},
      {StoreTls, "Host", "*.playstation.net", PushName<PlaystationInspector, kNetwork>},
      {StoreTls, "Host", "*.playstation.com", PushName<PlaystationInspector, kSite>},
      ServiceRuleEnd<PlaystationInspector>(),
  };
};

}  // namespace zorv
