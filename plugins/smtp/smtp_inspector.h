// The smtp plug-in: names SMTP on TCP 25, 587 and any port by the server's
// greeting and the client's HELO or EHLO, and parses followed sessions
// (commands, replies, DATA messages) into the "smtp." mail attributes.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/inspector.h"
#include "framework/mail/mail_dpi.h"
#include "framework/mail/mail_inspector.h"

namespace zorv {

class SmtpInspector : public DeclaredPlugin<SmtpInspector>, public MailInspector {
 public:
  static constexpr const char* kPrefix = "smtp";
  static constexpr const char* kProtocols[] = {"SMTP"};
  // The submission ports, then any port.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 25}, {kTransportTcp, 587}, {kTransportTcp, 0}};

  // The mail attributes: declared once, registered on each thread.
  static bool OnInitPlugin() { return CreateAttributes(kPrefix); }
  void OnBind() { RegisterAttributes(kPrefix); }
  void OnUnbind() { UnregisterAttributes(kPrefix); }

  InspectFn Inspect;
  int32_t ProtocolId() const { return protocol_id(); }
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

}  // namespace zorv
