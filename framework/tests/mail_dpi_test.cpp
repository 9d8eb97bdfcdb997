// The mail parser on its own: member-name checks, parameters of header
// values, message headers in pieces, MIME parts and the dot terminator.
#include <gtest/gtest.h>

#include <string>

#include "testkit/mail_test_support.h"
#include "zorv/attribute.h"
#include "zorv/flow_buffer.h"
#include "framework/mail/mail_dpi.h"

namespace zorv::testing {
namespace {

constexpr const char* kPrefix = "mailtest";

struct Owner : Inspector, MailInspector {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
};

// Reads every unit of the client direction as a message.
struct MessageDpi : MailDpi {
  using MailDpi::MailDpi;
  int HandleClient(FlowBuffer& b, uint64_t& pos) override { return ReadHeader(b, pos); }
  int HandleServer(FlowBuffer&, uint64_t&) override { return kStop; }
  Handler GetHandler(uint8_t) override { return pending_handler_ ? pending_handler_ : &MailDpi::ReadHeader; }
  int Run(FlowBuffer& b, uint64_t& pos) {
    int r = kAgain;
    while (r == kAgain && pos < b.End()) r = (this->*GetHandler(0))(b, pos);
    return r;
  }
};

class MailDpiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(MailInspector::CreateAttributes(kPrefix)); }
  void SetUp() override {
    for (const char* n : {"mailtest.header.subject", "mailtest.header.content-type", "mailtest.header.x-long",
                          "mailtest.header", "mailtest.body", "mailtest.part-name", "mailtest.part-data"})
      ASSERT_TRUE(SubscribeAttribute(n)) << n;
    owner_->RegisterAttributes(kPrefix);
  }
  void TearDown() override {
    owner_->UnregisterAttributes(kPrefix);
    for (const char* n : {"mailtest.header.subject", "mailtest.header.content-type", "mailtest.header.x-long",
                          "mailtest.header", "mailtest.body", "mailtest.part-name", "mailtest.part-data"})
      UnsubscribeAttribute(n);
  }
  void Add(const std::string& s) { ASSERT_TRUE(buffer_.Append(s.data(), s.size())); }

  MailLog log_;
  lyx::intrusive_ptr<Owner> owner_{new (kLocalPool) Owner()};
  lyx::intrusive_ptr<MessageDpi> dpi_{new (kLocalPool) MessageDpi(owner_.get(), owner_.get())};
  FlowBuffer buffer_;
  uint64_t pos_ = 0;
};

TEST(MailNames, MemberChecks) {
  struct Case {
    const char* name;
    bool command;
    bool header;
  };
  const Case cases[] = {
      {"smtp.command.MAIL", true, false},  {"smtp.header.Subject", false, true}, {"smtp.header.", false, false},
      {"smtp.command.", false, false},     {"smtp.header.Sub ject", false, false},
      {"smtp.header.a:b", false, false},   {"smtp.command.a:b", true, false},    {"smtp.header.\x7f", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MailInspector::ValidCommandName(c.name), c.command) << c.name;
    EXPECT_EQ(MailInspector::ValidHeaderName(c.name), c.header) << c.name;
  }
}

TEST(MailParams, ExtractParam) {
  struct Case {
    const char* value;
    const char* key;
    const char* want;
  };
  const Case cases[] = {
      {"multipart/mixed; boundary=\"b1\"", "boundary=", "b1"},
      {"multipart/mixed; boundary=b1; charset=x", "boundary=", "b1; charset=x"},  // runs to the end
      {"attachment; filename=report.pdf  ", "filename=", "report.pdf"},
      {"attachment; filename=\"open", "filename=", ""},  // unterminated
      {"attachment; filename=", "filename=", ""},
      {"attachment; filename=\"x.txt\"", "name=", "x.txt"},  // found inside filename=
      {"text/plain", "name=", ""},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.value, std::string(c.value).size()));
    const FlowString got = MailDpi::ExtractParam(FlowString(&b, 0, b.End()), c.key);
    EXPECT_EQ(got.ToString().c_str(), std::string(c.want)) << c.value;
  }
}

TEST_F(MailDpiTest, MultipartMessageGivesPartNameHeaderAndData) {
  Add("Subject: hi\r\nContent-Type: Multipart/Mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain; name=\"a.txt\"\r\n\r\nhello\r\n--b1--\r\n.\r\n");
  EXPECT_EQ(dpi_->Run(buffer_, pos_), MailDpi::kAgain);
  EXPECT_EQ(pos_, buffer_.End());
  const auto names = log_.Named("mailtest.part-name");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].value, "a.txt");
  EXPECT_EQ(names[0].index, 1);
  const auto data = log_.Named("mailtest.part-data");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].value, "hello");
  EXPECT_EQ(data[0].more, 0);
  EXPECT_EQ(data[0].index, 1);
  const auto types = log_.Named("mailtest.header.content-type");
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].index, 0);
  EXPECT_EQ(types[1].value, "text/plain; name=\"a.txt\"");
  EXPECT_EQ(types[1].index, 1);
  EXPECT_EQ(log_.Texts("mailtest.header.subject"), std::vector<std::string>{"hi"});
  EXPECT_TRUE(dpi_->Boundary().empty());
  EXPECT_EQ(dpi_->PartNumber(), 0);
}

// A subscription that takes the families whole ("all", a prefix) reaches
// every member: header fields by their lower-case names, command words in
// upper case.
TEST(MailFamilies, TakenWholeByAPrefix) {
  ASSERT_TRUE(MailInspector::CreateAttributes(kPrefix));
  for (const char* pattern : {"mailtest.", "all"}) {
    SCOPED_TRACE(pattern);
    ASSERT_TRUE(SubscribeAttribute(pattern));
    lyx::intrusive_ptr<Owner> owner(new (kLocalPool) Owner());
    owner->RegisterAttributes(kPrefix);
    lyx::intrusive_ptr<MessageDpi> dpi(new (kLocalPool) MessageDpi(owner.get(), owner.get()));
    MailLog log;
    FlowBuffer b;
    const std::string message = "Subject: hi\r\nX-Mailer: zorv\r\n\r\nbody\r\n.\r\n";
    ASSERT_TRUE(b.Append(message.data(), message.size()));
    uint64_t pos = 0;
    EXPECT_EQ(dpi->Run(b, pos), MailDpi::kAgain);
    EXPECT_EQ(log.Texts("mailtest.header.subject"), std::vector<std::string>{"hi"});
    EXPECT_EQ(log.Texts("mailtest.header.x-mailer"), std::vector<std::string>{"zorv"});
    FlowBuffer line;
    ASSERT_TRUE(line.Append("mail FROM:<a@x>", 15));
    owner->DispatchCommand(FlowString(&line, 0, 4), FlowString(&line, 0, 15), FlowString(&line, 5, 10), true);
    EXPECT_EQ(log.Texts("mailtest.command.MAIL"), std::vector<std::string>{"FROM:<a@x>"});
    EXPECT_EQ(log.Texts("mailtest.command"), std::vector<std::string>{"mail FROM:<a@x>"});
    owner->UnregisterAttributes(kPrefix);
    UnsubscribeAttribute(pattern);
  }
}

TEST_F(MailDpiTest, HeaderInTwoPiecesDispatchesEachFieldOnce) {
  // The second piece begins with a folded line of the first piece's last
  // field.
  Add("Subject: part one\r\nX-Long: first");
  Add("\r\n");
  EXPECT_EQ(dpi_->Run(buffer_, pos_), MailDpi::kWait);
  Add(" second\r\nContent-Type: text/plain\r\n\r\nbody\r\n.\r\n");
  EXPECT_EQ(dpi_->Run(buffer_, pos_), MailDpi::kAgain);
  EXPECT_EQ(log_.Texts("mailtest.header.subject"), std::vector<std::string>{"part one"});
  EXPECT_EQ(log_.Texts("mailtest.header.x-long"), std::vector<std::string>{"first\r\n second"});
  EXPECT_EQ(log_.Texts("mailtest.header.content-type").size(), 1u);
  const auto header = log_.Named("mailtest.header");
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(header[0].more, 1);
  EXPECT_EQ(header[0].value, "Subject: part one\r\n");
  EXPECT_EQ(header[1].more, 0);
  EXPECT_EQ(log_.Texts("mailtest.body"), std::vector<std::string>{"\r\nbody\r\n"});
}

TEST_F(MailDpiTest, PartDataCutByTheEndOfTheTextIsDispatchedInPieces) {
  Add("Content-Type: multipart/mixed; boundary=zz\r\n\r\n--zz\r\nContent-Type: a/b\r\n\r\nline one\r\nline");
  EXPECT_EQ(dpi_->Run(buffer_, pos_), MailDpi::kAgain);
  Add(" two\r");
  EXPECT_EQ(dpi_->Run(buffer_, pos_), MailDpi::kWait);
  Add("\n--zz--\r\n.\r\n");
  EXPECT_EQ(dpi_->Run(buffer_, pos_), MailDpi::kAgain);
  std::string whole;
  const auto data = log_.Named("mailtest.part-data");
  ASSERT_GE(data.size(), 2u);
  for (size_t i = 0; i < data.size(); ++i) {
    whole += data[i].value;
    EXPECT_EQ(data[i].more, i + 1 < data.size() ? 1 : 0) << i;
  }
  EXPECT_EQ(whole, "line one\r\nline two");
  // No part name without a name parameter.
  EXPECT_TRUE(log_.Named("mailtest.part-name").empty());
}

TEST_F(MailDpiTest, PartNamedByDispositionOnlyWithAContentType) {
  Add("Content-Type: multipart/mixed; boundary=q\r\n\r\n"
      "--q\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=r.pdf\r\n\r\nx\r\n"
      "--q\r\nContent-Disposition: attachment; filename=s.pdf\r\n\r\ny\r\n--q--\r\n.\r\n");
  dpi_->Run(buffer_, pos_);
  const auto names = log_.Named("mailtest.part-name");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].value, "r.pdf");
  EXPECT_EQ(names[0].index, 1);
}

TEST_F(MailDpiTest, DotTerminatorCutAtTheEndWaits) {
  Add("Subject: s\r\n\r\nhello\r\n.");
  EXPECT_EQ(dpi_->Run(buffer_, pos_), MailDpi::kWait);
  Add("\r\nNEXT");
  dpi_->Run(buffer_, pos_);
  EXPECT_EQ(pos_, buffer_.End() - 4);  // the next message starts at NEXT
  std::string body;
  for (const auto& v : log_.Named("mailtest.body")) body += v.value;
  EXPECT_EQ(body, "\r\nhello\r\n");
}

TEST_F(MailDpiTest, MalformedHeaderEndsTheParsing) {
  Add("no separator here\r\n\r\n");
  EXPECT_EQ(dpi_->Run(buffer_, pos_), MailDpi::kStop);
}

}  // namespace
}  // namespace zorv::testing
