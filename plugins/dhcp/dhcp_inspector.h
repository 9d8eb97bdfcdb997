// The dhcp plug-in: BOOTP/DHCP on UDP 67 and 68, recognised by the DHCP
// magic cookie.  Every message is judged on its own; while the connection
// wants attributes, seven fields of the fixed header and the message type
// (option 53) are dispatched as raw bytes.  A message to the limited
// broadcast address also ends its connection, so that the next exchange
// of a client without an address is a connection of its own.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class FlowBuffer;

class DhcpInspector : public DeclaredPlugin<DhcpInspector> {
 public:
  static constexpr const char* kProtocols[] = {"DHCP"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 67}, {kTransportUdp, 68}};
  // The fixed header and the cookie; options follow.
  static constexpr uint64_t kOptionsOffset = 240;

  // Creates the eight attribute names.
  static bool OnInitPlugin();
  // Subscribes to the eight names (after the port rules).
  void OnBind();
  // Takes the subscriptions out again.
  void OnUnbind();

  // kDone (kDone | kEndConnection to the limited broadcast address) for a
  // DHCP message, kNoMatch otherwise.
  InspectFn Inspect;
  // Walks the options in [from, to) up to option 53 and dispatches its
  // value; false when the option list is malformed before it.
  bool DispatchMessageType(FlowBuffer& buffer, uint64_t from, uint64_t to) const;

  int32_t dhcp_id() const { return protocol_id(); }

 private:
  int32_t op_attr_ = 0;
  int32_t htype_attr_ = 0;
  int32_t hlen_attr_ = 0;
  int32_t xid_attr_ = 0;
  int32_t yiaddr_attr_ = 0;
  int32_t siaddr_attr_ = 0;
  int32_t chaddr_attr_ = 0;
  int32_t msgtype_attr_ = 0;
};

}  // namespace zorv
