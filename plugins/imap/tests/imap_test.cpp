// The imap plug-in on the test thread: the greeting check, commands and
// their credentials, literals and their bounds, FETCH items.
#include <string>

#include "testkit/mail_test_support.h"
#include "imap_inspector.h"

namespace zorv::testing {
namespace {

class ImapTest : public ::testing::Test {
 protected:
  bool IsImap(const Conn& c) const { return c.app_stack.Contains(rig_.own()->ProtocolId()); }
  lyx::intrusive_ptr<Wire> Open() {
    lyx::intrusive_ptr<Wire> w = MailRig<ImapInspector>::Session(143);
    w->Send(1, "* OK ready\r\n");
    return w;
  }

  MailLog log_;
  MailRig<ImapInspector> rig_{&ImapInspector::InitPlugin};
};

TEST_F(ImapTest, Greeting) {
  struct Case {
    const char* first;
    uint8_t from;
    bool imap;
  };
  const Case cases[] = {
      {"* OK IMAP4rev1\r\n", 1, true}, {"* ok hello\r\n", 1, true}, {"+OK POP3\r\n", 1, false},
      {"a1 CAPABILITY\r\n", 0, false}, {"*OK\r\n", 1, false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = MailRig<ImapInspector>::Session(143, false);
    w->Send(c.from, c.first);
    EXPECT_EQ(IsImap(*w), c.imap) << c.first;
  }
  lyx::intrusive_ptr<Wire> cut = MailRig<ImapInspector>::Session(143, false);
  EXPECT_EQ(cut->Send(1, "* O"), kMoreData);
  cut->Send(1, "K\r\n");
  EXPECT_TRUE(IsImap(*cut));
}

TEST_F(ImapTest, LoginCredentialsStayOut) {
  rig_.Subscribe({"imap.command", "imap.command.LOGIN", "imap.command.FETCH"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, "a1 LOGIN erin hunter2\r\n");
  w->Send(1, "a1 OK\r\n");
  // A password sent as a literal belongs to its command.
  w->Send(0, "a2 LOGIN {4}\r\n");
  w->Send(1, "+ go\r\n");
  w->Send(0, "erin {9}\r\n");
  w->Send(1, "+ go\r\n");
  w->Send(0, "pass word\r\n");
  w->Send(1, "a2 OK\r\n");
  w->Send(0, "a3 FETCH 1 (FLAGS)\r\n");
  EXPECT_EQ(log_.Texts("imap.command"), (std::vector<std::string>{"a1 LOGIN", "a2 LOGIN", "a3 FETCH 1 (FLAGS)"}));
  EXPECT_TRUE(log_.Texts("imap.command.LOGIN").empty());
  EXPECT_EQ(log_.Texts("imap.command.FETCH"), std::vector<std::string>{"1 (FLAGS)"});
  EXPECT_FALSE(log_.Mentions("hunter2"));
  EXPECT_FALSE(log_.Mentions("pass word"));
}

TEST_F(ImapTest, FetchItemsAndALiteralSplitOverSegments) {
  rig_.Subscribe({"imap.message_uid", "imap.message_size", "imap.flags", "imap.internaldate", "imap.bodystructure",
                  "imap.header.subject", "imap.body"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, "a1 UID FETCH 1:* (UID RFC822.SIZE FLAGS)\r\n");
  w->Send(1, "* 1 FETCH (UID 42 RFC822.SIZE 100 FLAGS (\\Seen \\Answered) INTERNALDATE \"17-Dec-2026 05:00:00 +0000\" "
             "BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1))\r\n");
  w->Send(1, "a1 OK\r\n");
  EXPECT_EQ(log_.Texts("imap.message_uid"), std::vector<std::string>{"42"});
  EXPECT_EQ(log_.Texts("imap.message_size"), std::vector<std::string>{"100"});
  EXPECT_EQ(log_.Texts("imap.flags"), std::vector<std::string>{"\\Seen \\Answered"});
  EXPECT_EQ(log_.Texts("imap.internaldate"), std::vector<std::string>{"17-Dec-2026 05:00:00 +0000"});
  EXPECT_EQ(log_.Texts("imap.bodystructure"),
            std::vector<std::string>{"\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1"});

  const std::string message = "Subject: split\r\n\r\nhello\r\n";
  w->Send(0, "a2 FETCH 1 BODY[]\r\n");
  EXPECT_EQ(w->Send(1, "* 1 FETCH (BODY[] {" + std::to_string(message.size()) + "}\r\nSubj"), kKeepAttributes);
  EXPECT_TRUE(log_.Texts("imap.header.subject").empty());
  w->Send(1, message.substr(4));
  EXPECT_TRUE(log_.Texts("imap.header.subject").empty());  // the line after the literal is missing
  w->Send(1, ")\r\na2 OK\r\n");
  EXPECT_EQ(log_.Texts("imap.header.subject"), std::vector<std::string>{"split"});
  EXPECT_EQ(log_.Texts("imap.body"), std::vector<std::string>{message});
}

TEST_F(ImapTest, LiteralBounds) {
  rig_.Subscribe({"imap.reply"});
  const char* counts[] = {"{1048577}", "{99999999999999999999999}", "{18446744073709551616}"};
  for (const char* count : counts) {
    lyx::intrusive_ptr<Wire> w = Open();
    w->Send(0, "a1 FETCH 1 BODY[]\r\n");
    EXPECT_EQ(w->Send(1, std::string("* 1 FETCH (BODY[] ") + count + "\r\nabc") & kDone, kDone) << count;
  }
}

TEST_F(ImapTest, ListsAndStrings) {
  struct Case {
    const char* text;
    bool list;
    bool ok;
    const char* value;
  };
  const Case cases[] = {
      {"(a (b) c) rest", true, true, "a (b) c"},
      {"(((w))) rest", true, true, "((w)"},  // three openings end one closing early
      {"(open", true, false, ""},
      {"NIL", true, true, ""},
      {"\"quoted\" x", false, true, "quoted"},
      {"\"open", false, false, ""},
      {"{3}\r\nabcdef", false, true, "abc"},
      {"{0}\r\n", false, false, ""},
      {"nil", false, true, ""},
      {"atom", false, false, ""},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.text, std::string(c.text).size()));
    const FlowString line(&b, 0, b.End());
    uint64_t s = 0;
    FlowString value;
    const bool ok = c.list ? ImapDpi::ParseList(line, s, value) : ImapDpi::ParseNString(line, s, value);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) EXPECT_EQ(std::string(value.ToString().c_str()), c.value) << c.text;
  }
}

TEST_F(ImapTest, StartTlsAndAReplyWithoutCommandEndTheParsing) {
  rig_.Subscribe({"imap.command"});
  lyx::intrusive_ptr<Wire> w = Open();
  EXPECT_EQ(w->Send(0, "s1 STARTTLS\r\n") & kDone, kDone);
  lyx::intrusive_ptr<Wire> v = Open();
  v->Send(0, "untagged\r\n");  // no blank: no command
  EXPECT_EQ(v->Send(1, "x1 OK\r\n") & kDone, kDone);
}

}  // namespace
}  // namespace zorv::testing
