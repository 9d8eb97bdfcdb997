// The teamviewer plug-in: names TEAMVIEW the TeamViewer remote-control
// service by the header of its messages (0x17 0x24 and a little-endian
// length on TCP, on 5938 and any port; the same magic in its UDP
// datagrams) and by its web and TLS names.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/app_pusher.h"

namespace zorv {

class TeamviewerInspector : public DeclaredPlugin<TeamviewerInspector>, public RuleCallbacks<TeamviewerInspector> {
 public:
  static constexpr const char* kProtocols[] = {"TEAMVIEW"};
  static constexpr uint16_t kTcpPort = 5938;
  // TCP: {0x17, 0x24, command, 16-bit length L}, then L bytes.
  static constexpr uint64_t kTcpHeader = 5;
  // UDP: optionally eight zero bytes, then the magic at 3 and 4, the
  // length of what follows the first eight bytes at 6 and the kind at 8.
  static constexpr uint64_t kUdpPrefix = 8;
  static constexpr uint64_t kMinUdp = 9;

  // The host and server-name rules: TEAMVIEW pushed, kDone.
  InspectFn Inspect;
  // kDone with TEAMVIEW pushed for one whole message at the read position.
  InspectFn InspectTcp;
  InspectFn InspectUdp;

  int32_t ProtocolId() const { return protocol_id(); }

  // A first call refuses at once any data that cannot be one whole
  // message: TCP opens with the magic's 0x17; a datagram has at least
  // kMinUdp bytes and at most the prefix, eight bytes and a 16-bit length.
  static constexpr FirstDataTest kTcpFirstTest = FirstDataTest::Sizes(kTcpHeader, kTcpHeader + 0xFFFF).FirstBytes(0x17);
  static constexpr FirstDataTest kUdpFirstTest = FirstDataTest::Sizes(kMinUdp, 2 * kUdpPrefix + 0xFFFF);

  static constexpr PortRule<TeamviewerInspector> kPortRules[] = {
      {kTransportTcp, kTcpPort, PortCall<&TeamviewerInspector::InspectTcp>},
      {kTransportTcp, 0, PortCall<&TeamviewerInspector::InspectTcp>, kPriorityDefault, &kTcpFirstTest},
      {kTransportUdp, 0, PortCall<&TeamviewerInspector::InspectUdp>, kPriorityDefault, &kUdpFirstTest},
  };
  static const ServiceRule<TeamviewerInspector> kServiceRules[];
};

}  // namespace zorv
