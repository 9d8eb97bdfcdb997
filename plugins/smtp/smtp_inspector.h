// The smtp plug-in: names SMTP on TCP 25, 587 and any port by the server's
// greeting and the client's HELO or EHLO, and parses followed sessions
// (commands, replies, DATA messages) into the "smtp." mail attributes.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/mail/mail_dpi.h"
#include "framework/mail/mail_inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"

namespace zorv {

class SmtpInspector : public Inspector, public PluginImpl<SmtpInspector>, public MailInspector {
 public:
  static constexpr const char* kPrefix = "smtp";

  void Initialize();
  void ExitThread();
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  int32_t ProtocolId() const { return smtp_id_; }

 private:
  int32_t smtp_id_ = 0;
  PortRuleBinding port_rules_;
};

// The SMTP handlers of the mail parser.  A final reply to the command that
// installed a client handler (DATA, BDAT, AUTH, STARTTLS) clears it; after
// the server accepts STARTTLS the parsing ends, as TLS follows.
class SmtpDpi : public MailDpi {
 public:
  using MailDpi::MailDpi;
  int HandleClient(FlowBuffer& b, uint64_t& pos) override;
  int HandleServer(FlowBuffer& b, uint64_t& pos) override;
  Handler GetHandler(uint8_t direction) override;
  // Pending client handlers: skip a BDAT chunk, skip an AUTH exchange, end
  // at data after STARTTLS.
  int ReadChunk(FlowBuffer& b, uint64_t& pos);
  int SkipAuth(FlowBuffer& b, uint64_t& pos);
  int StopAfterStartTls(FlowBuffer& b, uint64_t& pos);
};

bool InitSmtpPlugin();

}  // namespace zorv
