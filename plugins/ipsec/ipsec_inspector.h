// Names ESP packets (IP protocol 50 under IPv4 and IPv6) and IKE on UDP
// port 4500.  When a connection asks for decapsulation, the inner packet of
// an ESP packet that uses null encryption goes back to classification.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv::ipsec {

class IpsecInspector : public Inspector, public PluginImpl<IpsecInspector> {
 public:
  static constexpr uint8_t kEspProtocol = 50;
  static constexpr uint16_t kNatTraversalPort = 4500;

  // Protocol identifiers, the ESP entries of ip's and ipv6's
  // demultiplexers and the UDP 4500 port rule, each when published.
  void Initialize();
  // Takes out the entries that are still this instance's and the rule.
  void ExitThread();

  // The UDP 4500 rule: an IKE message behind a zero non-ESP marker.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // Protocol 50 under IPv4 and IPv6; the packet's offset is the ESP header.
  uint32_t InspectEsp4(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectEsp6(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t esp_id() const { return esp_id_; }
  int32_t ipsec_id() const { return ipsec_id_; }

 private:
  int32_t esp_id_ = 0;
  int32_t ipsec_id_ = 0;
};

bool InitIpsecPlugin();

}  // namespace zorv::ipsec
