// The pop3 plug-in on the test thread: the first status line, commands and
// their credentials, RETR messages and other multi-line answers.
#include <string>

#include "testkit/mail_test_support.h"
#include "pop3_inspector.h"

namespace zorv::testing {
namespace {

class Pop3Test : public ::testing::Test {
 protected:
  bool IsPop3(const Conn& c) const { return c.app_stack.Contains(rig_.own()->ProtocolId()); }
  lyx::intrusive_ptr<Wire> Open() {
    lyx::intrusive_ptr<Wire> w = MailRig<Pop3Inspector>::Session(110);
    w->Send(1, "+OK ready\r\n");
    return w;
  }

  MailLog log_;
  MailRig<Pop3Inspector> rig_{&Pop3Inspector::InitPlugin};
};

TEST_F(Pop3Test, FirstStatusLine) {
  struct Case {
    const char* first;
    uint8_t from;
    bool pop3;
  };
  const Case cases[] = {
      {"+OK ready\r\n", 1, true}, {"-ERR busy\r\n", 1, true}, {"+ok\r\n", 1, true},
      {"+X\r\n", 1, false},       {"USER a\r\n", 0, false},   {"* OK imap\r\n", 1, false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = MailRig<Pop3Inspector>::Session(110, false);
    w->Send(c.from, c.first);
    EXPECT_EQ(IsPop3(*w), c.pop3) << c.first;
  }
  lyx::intrusive_ptr<Wire> cut = MailRig<Pop3Inspector>::Session(110, false);
  EXPECT_EQ(cut->Send(1, "+O"), kMoreData);
  cut->Send(1, "K\r\n");
  EXPECT_TRUE(IsPop3(*cut));
}

TEST_F(Pop3Test, CredentialsStayOut) {
  rig_.Subscribe({"pop3.command", "pop3.command.PASS", "pop3.command.USER"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, "USER heidi\r\n");
  w->Send(1, "+OK\r\n");
  w->Send(0, "PASS letmein\r\n");
  w->Send(1, "+OK\r\n");
  w->Send(0, "AUTH PLAIN\r\n");
  w->Send(1, "+ \r\n");
  w->Send(0, "AGhlaWRpAGxldG1laW4=\r\n");
  w->Send(1, "+OK welcome\r\n");
  w->Send(0, "STAT\r\n");
  EXPECT_EQ(log_.Texts("pop3.command"), (std::vector<std::string>{"USER heidi", "PASS", "AUTH", "STAT"}));
  EXPECT_TRUE(log_.Texts("pop3.command.PASS").empty());
  EXPECT_FALSE(log_.Mentions("letmein"));
  EXPECT_FALSE(log_.Mentions("AGhlaWRp"));
}

TEST_F(Pop3Test, AnswersInOrderRetrAsMessageListAsBody) {
  rig_.Subscribe({"pop3.body", "pop3.header.subject", "pop3.reply"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, "LIST\r\nRETR 1\r\n");
  w->Send(1, "+OK 1 message\r\n1 40\r\n.\r\n");
  w->Send(1, "+OK 40 octets\r\nSubject: in order\r\n\r\nhi\r\n.\r\n");
  w->Send(0, "UIDL\r\n");
  w->Send(1, "+OK\r\n.\r\n");  // an empty listing
  w->Send(0, "NOOP\r\n");
  w->Send(1, "+OK still here\r\n");
  EXPECT_EQ(log_.Texts("pop3.header.subject"), std::vector<std::string>{"in order"});
  const std::vector<std::string> body = log_.Texts("pop3.body");
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0], "1 40\r\n");
  EXPECT_EQ(body[1], "\r\nhi\r\n");
  EXPECT_EQ(log_.Texts("pop3.reply").back(), "+OK still here");
}

TEST_F(Pop3Test, StatusWithoutCommandEndsTheParsing) {
  rig_.Subscribe({"pop3.reply"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, "NOOP\r\n");
  EXPECT_EQ(w->Send(1, "+OK\r\n+OK\r\n") & kDone, kDone);
  EXPECT_TRUE(IsPop3(*w));
}

}  // namespace
}  // namespace zorv::testing
