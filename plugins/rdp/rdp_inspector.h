// The rdp plug-in: names RDP the Remote Desktop Protocol by its opening
// X.224 connection request inside TPKT, either with the RDP negotiation
// request or with the client's "Cookie: mstshash=" line.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"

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

  // A TPKT (version 3) whose 16-bit length is the data's, holding at least
  // the 11 bytes of a connection request.
  static constexpr FirstDataTest kFirstDataTestAnyPort = FirstDataTest::Sizes(11, 0xFFFF).FirstBytes(3);
  // A refusal gives way to the port table's guess of RDP (3389) or of the
  // ISO transport (102, 399): those ports' rows carry no test, the
  // any-port row does (a connection both match is tested by its port
  // row's entry).
  static constexpr PortRule<RdpInspector> kPortRules[] = {
      {kTransportTcp, kRdpPort},
      {kTransportTcp, 102},
      {kTransportTcp, 399},
      {kTransportTcp, 0, {}, kPriorityDefault, &kFirstDataTestAnyPort},
  };

 private:
  uint32_t RefuseTransport(Conn& conn);
  int32_t iso_transport_id_ = 0;
};

}  // namespace zorv
