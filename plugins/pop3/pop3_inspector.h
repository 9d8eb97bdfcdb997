// The pop3 plug-in: names POP3 on TCP 110 and any port by the server's
// first status line ("+OK" or "-ERR") and parses followed sessions:
// commands, status lines, RETR messages and other multi-line answers, into
// the "pop3." mail attributes.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/inspector.h"
#include "zorv/lyx/string.h"
#include "framework/mail/mail_dpi.h"
#include "framework/mail/mail_inspector.h"

namespace zorv {

class Pop3Inspector : public DeclaredPlugin<Pop3Inspector>, public MailInspector {
 public:
  static constexpr const char* kPrefix = "pop3";
  static constexpr const char* kProtocols[] = {"POP3"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 110}, {kTransportTcp, 0}};

  // The mail attributes: declared once, registered on each thread.
  static bool OnInitPlugin() { return CreateAttributes(kPrefix); }
  void OnBind() { RegisterAttributes(kPrefix); }
  void OnUnbind() { UnregisterAttributes(kPrefix); }

  InspectFn Inspect;
  int32_t ProtocolId() const { return protocol_id(); }
};

// The POP3 handlers of the mail parser.  The client's answers to an AUTH
// exchange are not read as commands (they carry credentials); the parsing
// ends once the server accepts STLS, as TLS follows.
class Pop3Dpi : public MailDpi {
 public:
  using MailDpi::MailDpi;
  int HandleClient(FlowBuffer& b, uint64_t& pos) override;
  int HandleServer(FlowBuffer& b, uint64_t& pos) override;
  Handler GetHandler(uint8_t direction) override;
  const lyx::string& CurrentCommand() const { return current_command_; }

 private:
  lyx::string current_command_;
  bool in_auth_ = false;
};

}  // namespace zorv
