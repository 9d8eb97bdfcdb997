// Names ESP packets (kIpProtoEsp under IPv4 and IPv6) and IKE on UDP
// port 4500.  When a connection asks for decapsulation, the inner packet of
// an ESP packet that uses null encryption goes back to classification.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/types.h"

namespace zorv::ipsec {

class IpsecInspector : public DeclaredPlugin<IpsecInspector> {
 public:
  static constexpr uint8_t kEspProtocol = kIpProtoEsp;
  static constexpr uint16_t kNatTraversalPort = 4500;

  static constexpr const char* kProtocols[] = {"ESP", "IPSEC"};
  enum : uint32_t { kEsp, kIpsec };
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, kNatTraversalPort}};

  // The ESP entries of ip's and ipv6's demultiplexers, each when published.
  void OnBind();
  // Takes out the entries that are still this instance's.
  void OnUnbind();

  // The UDP 4500 rule: an IKE message behind a zero non-ESP marker.
  InspectFn Inspect;
  // kIpProtoEsp under IPv4 and IPv6; the packet's offset is the ESP header.
  InspectFn InspectEsp4;
  InspectFn InspectEsp6;

  int32_t esp_id() const { return protocol_id(kEsp); }
  int32_t ipsec_id() const { return protocol_id(kIpsec); }
};

}  // namespace zorv::ipsec
