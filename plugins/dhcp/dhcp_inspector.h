// The dhcp plug-in: BOOTP/DHCP on UDP 67 and 68, recognised by the DHCP
// magic cookie.  Every message is judged on its own; while the connection
// wants attributes, seven fields of the fixed header and the message type
// (option 53) are dispatched as raw bytes.  A message to the limited
// broadcast address also ends its connection, so that the next exchange
// of a client without an address is a connection of its own.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/port_rule_binding.h"
#include "framework/plugin.h"

namespace zorv {

class FlowBuffer;

class DhcpInspector : public Inspector, public PluginImpl<DhcpInspector> {
 public:
  static constexpr uint16_t kPorts[] = {67, 68};
  // The fixed header and the cookie; options follow.
  static constexpr uint64_t kOptionsOffset = 240;

  // The protocol identifier, the two port rules, the eight names.
  void Initialize();
  // Takes them out again.
  void ExitThread();

  // 0x80 (0x180 to the limited broadcast address) for a DHCP message,
  // 0x40 otherwise.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // Walks the options in [from, to) up to option 53 and dispatches its
  // value; false when the option list is malformed before it.
  bool DispatchMessageType(FlowBuffer& buffer, uint64_t from, uint64_t to) const;

  int32_t dhcp_id() const { return dhcp_id_; }

 private:
  int32_t dhcp_id_ = 0;
  int32_t op_attr_ = 0;
  int32_t htype_attr_ = 0;
  int32_t hlen_attr_ = 0;
  int32_t xid_attr_ = 0;
  int32_t yiaddr_attr_ = 0;
  int32_t siaddr_attr_ = 0;
  int32_t chaddr_attr_ = 0;
  int32_t msgtype_attr_ = 0;
  PortRuleBinding port_rules_;
};

bool InitDhcpPlugin();

}  // namespace zorv
