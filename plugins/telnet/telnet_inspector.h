// The telnet plug-in: Telnet on any TCP port, recognised by an opening
// segment made only of 3-byte IAC commands.  A request for the TN3270E
// option also names the connection TN3270 at once; a terminal-type
// negotiation starts a small watcher that follows a few more segments for
// an "IBM-327x" terminal-type subnegotiation.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/port_rule_binding.h"
#include "framework/plugin.h"

namespace zorv {

class TelnetInspector : public Inspector, public PluginImpl<TelnetInspector> {
 public:
  static constexpr uint16_t kPorts[] = {23, 0};

  // Protocol identifiers and the two TCP rules.
  void Initialize();
  // Takes the rules out.
  void ExitThread();

  // 0x80 for a negotiation (TELNET, and TN3270 on a TN3270E request), 2
  // when a watcher follows, 0x40 otherwise.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t telnet_id() const { return telnet_id_; }
  int32_t tn3270_id() const { return tn3270_id_; }

 private:
  int32_t telnet_id_ = 0;
  int32_t tn3270_id_ = 0;
  PortRuleBinding port_rules_;
};

// Follows the negotiation of a connection whose terminal type is being
// agreed, until a subnegotiation names an IBM 3270 terminal.
class TelnetDpi : public Inspector {
 public:
  // Renewals after the first registration.
  static constexpr uint8_t kMaxRenewals = 6;

  explicit TelnetDpi(int32_t tn3270_id) : tn3270_id_(tn3270_id) {}
  // 0x80 once TN3270 is pushed or the negotiation is over, 2 while it
  // watches on.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  uint8_t attempts() const { return attempts_; }

 private:
  int32_t tn3270_id_;
  uint8_t attempts_ = 0;
};

bool InitTelnetPlugin();

}  // namespace zorv
