// The directconnect plug-in: names Direct Connect (DRCTCONN) by the first
// command of a hub or client connection on TCP and by the search, ping and
// connect commands of its datagrams, on every port above the reserved
// ones (docs/directconnect.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector.h"

namespace zorv {

class DirectConnectInspector : public DeclaredPlugin<DirectConnectInspector> {
 public:
  static constexpr const char* kProtocols[] = {"DRCTCONN"};
  // Senders on this port or below are never Direct Connect's (its hubs
  // listen on 411 and above).
  static constexpr uint16_t kHighestReservedPort = 410;

  // The work is done by the rule callbacks.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  // A hub's "$Lock" or a client's "$MyNick "; any other complete command
  // ("...|") waits for the next.
  InspectFn InspectTcp;
  // "$" and one of the datagram commands.
  InspectFn InspectUdp;

  // A datagram that does not open with "$" and a command of at least two
  // letters is refused at once.  (TCP waits for any data that ends a
  // command, whatever it begins with: no test.)
  static constexpr FirstDataTest kUdpFirstTest = FirstDataTest::Sizes(3).FirstBytes('$');

  static constexpr PortRule<DirectConnectInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&DirectConnectInspector::InspectUdp>, kPriorityDefault, &kUdpFirstTest},
      {kTransportTcp, 0, PortCall<&DirectConnectInspector::InspectTcp>},
  };
};

}  // namespace zorv
