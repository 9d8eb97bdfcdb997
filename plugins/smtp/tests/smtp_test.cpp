// The smtp plug-in on the test thread: the greeting and first-command
// checks, and the followed session's commands, replies and messages.
#include <string>

#include "testkit/mail_test_support.h"
#include "smtp_inspector.h"

namespace zorv::testing {
namespace {

class SmtpTest : public ::testing::Test {
 protected:
  SmtpInspector* smtp() const { return rig_.own(); }
  bool IsSmtp(const Conn& c) const { return c.app_stack.Contains(smtp()->ProtocolId()); }
  // A session greeted and opened with EHLO; its state word.
  uint32_t Open(lyx::intrusive_ptr<Wire>& w) {
    w->Send(1, "220 mail.example.com ESMTP\r\n");
    return w->Send(0, "EHLO c.example.org\r\n");
  }

  MailLog log_;
  MailRig<SmtpInspector> rig_{&SmtpInspector::InitPlugin};
};

TEST_F(SmtpTest, BindAddsThreePortRules) { EXPECT_EQ(rig_.ports()->RuleCount(), 3u); }

TEST_F(SmtpTest, GreetingThenHeloOrEhlo) {
  struct Case {
    const char* greeting;
    const char* command;
    bool smtp;
  };
  const Case cases[] = {
      {"220 mx ESMTP\r\n", "EHLO a\r\n", true},  {"554 no service\r\n", "helo a\r\n", true},
      {"220 mx\r\n", "eHlO a\r\n", true},         {"220 mx\r\n", "MAIL FROM:<a>\r\n", false},
      {"230 mx\r\n", "EHLO a\r\n", false},        {"22", "EHLO a\r\n", false},  // fewer than 3 server bytes
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = MailRig<SmtpInspector>::Session(25, false);
    w->Send(1, c.greeting);
    w->Send(0, c.command);
    EXPECT_EQ(IsSmtp(*w), c.smtp) << c.greeting << " / " << c.command;
  }
}

TEST_F(SmtpTest, ClientFirstIsNotSmtpAndACutGreetingWaits) {
  lyx::intrusive_ptr<Wire> w = MailRig<SmtpInspector>::Session(25, false);
  w->Send(0, "EHLO a\r\n");
  EXPECT_FALSE(IsSmtp(*w));
  lyx::intrusive_ptr<Wire> cut = MailRig<SmtpInspector>::Session(25, false);
  cut->Send(1, "22");
  cut->Send(1, "0 mx\r\n");
  cut->Send(0, "HELO a\r\n");
  EXPECT_TRUE(IsSmtp(*cut));
}

TEST_F(SmtpTest, CommandsRepliesAndCredentials) {
  rig_.Subscribe({"smtp.command", "smtp.command.MAIL", "smtp.command.AUTH", "smtp.reply"});
  lyx::intrusive_ptr<Wire> w = MailRig<SmtpInspector>::Session(25);
  EXPECT_EQ(Open(w), kKeepAttributes);
  w->Send(1, "250-mx\r\n250 AUTH PLAIN\r\n");
  w->Send(0, "AUTH PLAIN AGFsaWNlAHNlY3JldA==\r\n");
  w->Send(1, "235 ok\r\n");
  w->Send(0, "AUTH LOGIN\r\n");
  w->Send(1, "334 VXNlcm5hbWU6\r\n");
  w->Send(0, "YWxpY2U=\r\n");
  w->Send(1, "334 UGFzc3dvcmQ6\r\n");
  w->Send(0, "c2VjcmV0\r\n");
  w->Send(1, "235 ok\r\n");
  w->Send(0, "MAIL FROM:<a@example.org>\r\n");
  w->Send(1, "250 ok\r\n");
  EXPECT_EQ(log_.Texts("smtp.command"),
            (std::vector<std::string>{"EHLO c.example.org", "AUTH", "AUTH", "MAIL FROM:<a@example.org>"}));
  EXPECT_EQ(log_.Texts("smtp.command.MAIL"), std::vector<std::string>{"FROM:<a@example.org>"});
  EXPECT_TRUE(log_.Texts("smtp.command.AUTH").empty());
  EXPECT_FALSE(log_.Mentions("AGFsaWNl"));
  EXPECT_FALSE(log_.Mentions("c2VjcmV0"));
  EXPECT_FALSE(log_.Mentions("YWxpY2U="));
  EXPECT_EQ(log_.Texts("smtp.reply").size(), 7u);
}

TEST_F(SmtpTest, PipelinedDataKeepsItsMessageHandler) {
  rig_.Subscribe({"smtp.header.subject", "smtp.command"});
  lyx::intrusive_ptr<Wire> w = MailRig<SmtpInspector>::Session(25);
  Open(w);
  w->Send(1, "250 mx\r\n");
  w->Send(0, "MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n");
  w->Send(1, "250 ok\r\n250 ok\r\n354 go\r\n");
  w->Send(0, "Subject: pipelined\r\n\r\nbody\r\n.\r\n");
  w->Send(1, "250 queued\r\n");
  w->Send(0, "QUIT\r\n");
  EXPECT_EQ(log_.Texts("smtp.header.subject"), std::vector<std::string>{"pipelined"});
  EXPECT_EQ(log_.Texts("smtp.command").back(), "QUIT");
}

TEST_F(SmtpTest, BdatChunkIsSkippedOverSeveralPackets) {
  rig_.Subscribe({"smtp.command"});
  lyx::intrusive_ptr<Wire> w = MailRig<SmtpInspector>::Session(25);
  Open(w);
  w->Send(1, "250 mx\r\n");
  w->Send(0, "BDAT 10 LAST\r\n0123");
  w->Send(0, "456789RSET\r\n");
  EXPECT_EQ(log_.Texts("smtp.command"), (std::vector<std::string>{"EHLO c.example.org", "BDAT 10 LAST", "RSET"}));
}

TEST_F(SmtpTest, BoundsEndTheParsing) {
  rig_.Subscribe({"smtp.command"});
  // A line that passes the bound without its end.
  lyx::intrusive_ptr<Wire> w = MailRig<SmtpInspector>::Session(25);
  Open(w);
  w->Send(1, "250 mx\r\n");
  EXPECT_EQ(w->Send(0, std::string(MailDpi::kMaxLine + 10, 'x')) & kDone, kDone);
  // More commands without replies than the pending list holds.
  lyx::intrusive_ptr<Wire> many = MailRig<SmtpInspector>::Session(25);
  Open(many);
  std::string lines;
  for (uint64_t i = 0; i < MailDpi::kMaxPending + 1; ++i) lines += "NOOP\r\n";
  EXPECT_EQ(many->Send(0, lines) & kDone, kDone);
}

TEST_F(SmtpTest, StartTlsEndsTheParsingWhenAccepted) {
  rig_.Subscribe({"smtp.command"});
  lyx::intrusive_ptr<Wire> w = MailRig<SmtpInspector>::Session(587);
  Open(w);
  w->Send(1, "250 STARTTLS\r\n");
  w->Send(0, "STARTTLS\r\n");
  EXPECT_EQ(w->Send(1, "220 go ahead\r\n") & kDone, kDone);
  w->Send(0, "\x16\x03\x01 HELO\r\n");
  EXPECT_EQ(log_.Texts("smtp.command").size(), 2u);
  EXPECT_TRUE(IsSmtp(*w));
}

TEST_F(SmtpTest, NoParserWithoutSubscribers) {
  lyx::intrusive_ptr<Wire> w = MailRig<SmtpInspector>::Session(25);
  EXPECT_EQ(Open(w), kDone);
  EXPECT_TRUE(IsSmtp(*w));
}

}  // namespace
}  // namespace zorv::testing
