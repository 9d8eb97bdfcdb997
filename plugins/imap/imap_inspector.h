// The imap plug-in: names IMAP on TCP 143 and 220 by the server's "* OK"
// greeting and parses followed sessions: tagged commands and replies and
// the items of FETCH responses, literals included, into the "imap." mail
// attributes and five attributes of its own.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/mail/mail_dpi.h"
#include "framework/mail/mail_inspector.h"

namespace zorv {

class ImapInspector : public DeclaredPlugin<ImapInspector>, public MailInspector {
 public:
  static constexpr const char* kProtocols[] = {"IMAP"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 143}, {kTransportTcp, 220}};
  static constexpr const char* kPrefix = "imap";
  enum Extra { kBodyStructure, kMessageSize, kMessageUid, kFlags, kInternalDate, kExtraCount };
  static const char* const kExtraNames[kExtraCount];

  // Creates the five attributes of its own and the "imap." mail attributes.
  static bool OnInitPlugin();
  // Subscribes to them (after the port rules).
  void OnBind();
  void OnUnbind();

  InspectFn Inspect;
  bool AttributesWanted(const Conn& conn) const;
  void DispatchExtra(Extra which, const FlowString& value) const;
  int32_t ProtocolId() const { return protocol_id(); }

 private:
  int32_t extra_[kExtraCount] = {};
};

// The IMAP handlers of the mail parser.  Literals ("{n}" at a line's end)
// are bounded by kMaxLiteral; a larger or unreadable count ends the parsing.
class ImapDpi : public MailDpi {
 public:
  static constexpr uint64_t kMaxLiteral = 1024 * 1024;

  ImapDpi(ImapInspector* owner) : MailDpi(owner, owner), imap_(owner) {}
  int HandleClient(FlowBuffer& b, uint64_t& pos) override;
  int HandleServer(FlowBuffer& b, uint64_t& pos) override;
  Handler GetHandler(uint8_t direction) override;

  // The items of an untagged FETCH response line (literals included).
  void ParseFetch(const lyx::string& command, const FlowString& line);
  // A quoted string, a literal or NIL at s; a parenthesised list or NIL.
  static bool ParseNString(const FlowString& line, uint64_t& s, FlowString& value);
  static bool ParseList(const FlowString& line, uint64_t& s, FlowString& value);

 private:
  // Extends the line over the literals it announces and the text after
  // each; kWait until they are buffered, kStop past the bounds.
  int ExtendOverLiterals(FlowBuffer& b, FlowString& line, uint64_t& next);
  // The line at pos with its literals; kAgain and pos after it once whole.
  int ReadUnit(FlowBuffer& b, uint64_t& pos, FlowString& line);
  // Parses a message (or a header block) of a FETCH item.
  bool ParseMessage(const FlowString& message, bool header_only);
  bool ParseEnvelope(const FlowString& line, uint64_t& s);

  ImapInspector* imap_;
};

}  // namespace zorv
