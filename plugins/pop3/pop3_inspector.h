// The pop3 plug-in: names POP3 on TCP 110 and any port by the server's
// first status line ("+OK" or "-ERR") and parses followed sessions:
// commands, status lines, RETR messages and other multi-line answers, into
// the "pop3." mail attributes.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/lyx/string.h"
#include "framework/mail/mail_dpi.h"
#include "framework/mail/mail_inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"

namespace zorv {

class Pop3Inspector : public Inspector, public PluginImpl<Pop3Inspector>, public MailInspector {
 public:
  static constexpr const char* kPrefix = "pop3";

  void Initialize();
  void ExitThread();
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  int32_t ProtocolId() const { return pop3_id_; }

 private:
  int32_t pop3_id_ = 0;
  PortRuleBinding port_rules_;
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

bool InitPop3Plugin();

}  // namespace zorv
