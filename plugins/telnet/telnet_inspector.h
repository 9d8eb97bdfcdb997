// The telnet plug-in: Telnet on any TCP port, recognised by an opening
// segment made only of 3-byte IAC commands.  A request for the TN3270E
// option also names the connection TN3270 at once; a terminal-type
// negotiation starts a small watcher that follows a few more segments for
// an "IBM-327x" terminal-type subnegotiation.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector.h"

namespace zorv {

class TelnetInspector : public DeclaredPlugin<TelnetInspector> {
 public:
  static constexpr const char* kProtocols[] = {"TELNET", "TN3270"};
  enum : uint32_t { kTelnet, kTn3270 };
  // The data is whole three-byte negotiations, each opening with IAC.
  static constexpr FirstDataTest kFirstDataTestAnyPort = FirstDataTest::Sizes(3).FirstBytes(0xFF);
  // The two TCP rules: the Telnet port, then any port.
  // A refusal gives way to the port table's guess of this name, which only
  // the well-known ports' rows see: they carry no test, the any-port row
  // does (a connection both match is tested by its port row's entry).
  static constexpr PortRule<TelnetInspector> kPortRules[] = {
      {kTransportTcp, 23},
      {kTransportTcp, 0, {}, kPriorityDefault, &kFirstDataTestAnyPort},
  };

  // kDone for a negotiation (TELNET, and TN3270 on a TN3270E request),
  // kKeep when a watcher follows, kNoMatch otherwise.
  InspectFn Inspect;

  int32_t telnet_id() const { return protocol_id(kTelnet); }
  int32_t tn3270_id() const { return protocol_id(kTn3270); }
};

// Follows the negotiation of a connection whose terminal type is being
// agreed, until a subnegotiation names an IBM 3270 terminal.
class TelnetDpi : public Inspector {
 public:
  // Renewals after the first registration.
  static constexpr uint8_t kMaxRenewals = 6;

  explicit TelnetDpi(int32_t tn3270_id) : tn3270_id_(tn3270_id) {}
  // kDone once TN3270 is pushed or the negotiation is over, kKeep while it
  // watches on.
  InspectFn Inspect;

  uint8_t attempts() const { return attempts_; }

 private:
  int32_t tn3270_id_;
  uint8_t attempts_ = 0;
};

}  // namespace zorv
