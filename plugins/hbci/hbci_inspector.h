// The hbci plug-in: the German online-banking protocol HBCI (FinTS) on TCP
// and UDP 3000, named by its message header segment
//   "HNHBK:1:" version '+' twelve-digit message size '+'
// and, on TLS, by the server name of the Volksbank banking servers
// (*.fiducia.de), whatever the port.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"

namespace zorv {

class FlowBuffer;

// Whether [start, End) opens with a whole message header segment.
bool IsHbciHeader(const FlowBuffer& b, uint64_t start);

class HbciInspector : public DeclaredPlugin<HbciInspector> {
 public:
  static constexpr const char* kProtocols[] = {"HBCI"};
  static constexpr uint16_t kPort = 3000;
  // TCP 3000, UDP 3000, then the TLS host rule.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kPort}, {kTransportUdp, kPort}};

  // kDone with HBCI pushed unless it is the top; kNoMatch (and HBCI no
  // longer current) otherwise.
  InspectFn Inspect;

  // The TLS rule's callback: HBCI unless it is the top; kDone.
  uint32_t PushHbci(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    PushProtocolUnlessTop(conn, protocol_id());
    return kDone;
  }

  // The banking servers of the Volksbanken and Raiffeisenbanken
  // (hbci11.fiducia.de and its siblings).
  static constexpr ServiceRule<HbciInspector> kServiceRules[] = {
      {StoreTls, "Host", "*.fiducia.de", ServiceCall<&HbciInspector::PushHbci>},
      ServiceRuleEnd<HbciInspector>(),
  };

  int32_t hbci_id() const { return protocol_id(); }
};

}  // namespace zorv
