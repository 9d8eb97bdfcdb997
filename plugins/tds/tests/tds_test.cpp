// The tds plug-in on the test thread, bound against an IP and port store of
// the test's own: the client's first packet, then the followed packets of
// both directions and the attributes they report.
#include <string>
#include <vector>

#include "testkit/attribute_rig_test.h"
#include "zorv/host_services.h"
#include "tds_dpi.h"
#include "tds_inspector.h"
#include "tds_messages.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

namespace t = tds::test;

const std::string kVersion("\x0f\x00\x07\xd0\x00\x00", 6);

class TdsTest : public AttributeRigTest<TdsInspector, &TdsInspector::InitPlugin, 1433> {
 protected:
  TdsInspector* tds() const { return own(); }
  void Login(Wire& w, uint32_t version = 0x74000004) {
    w.Send(0, t::Prelogin(0x12, kVersion, "MSSQLServer"));
    w.Send(1, t::Prelogin(0x04, std::string("\x0f\x00\x10\x00\x00\x00", 6), ""));
    w.Send(0, t::Login7("WS01", "sa", "Secret#1", "sqlcmd", "db.example", "shop"));
    w.Send(1, t::LoginResponse("shop", version));
  }
};

TEST_F(TdsTest, BindAddsTwoPortRules) {
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  ExpectTeardownAfterTheStoreEnded<TdsInspector>(rig_.ports.get(), 2);
  ASSERT_TRUE(PluginEntries<TdsInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<TdsInspector>::BindInstance());
}

TEST_F(TdsTest, TheClientsFirstPacketDecides) {
  struct Case {
    const char* what;
    uint8_t direction;
    std::string bytes;
    bool named;
  };
  const std::string prelogin = t::Prelogin(0x12, kVersion, "MSSQLServer");
  std::string four_options = prelogin;
  four_options[10] = 21;
  std::string seven_options = prelogin;
  seven_options[10] = 36;
  std::string not_last = t::Login7("h", "u", "p", "a", "s", "d");
  not_last[1] = 0;
  std::string wrong_window = prelogin;
  wrong_window[7] = 1;
  const Case cases[] = {
      {"login", 0, t::Login7("h", "u", "p", "a", "s", "d"), true},
      {"login header only", 0, t::Login7("h", "u", "p", "a", "s", "d").substr(0, 8), true},
      {"pre-login", 0, prelogin, true},
      {"pre-login of four options", 0, four_options, true},
      {"pre-login of seven options", 0, seven_options, false},
      {"pre-login and more", 0, prelogin + "x", false},
      {"login without end of message", 0, not_last, false},
      {"window not 0", 0, wrong_window, false},
      {"server first", 1, prelogin, false},
      {"short", 0, std::string("\x12\x01\x00\x08", 4), false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Open(false);
    w->Send(c.direction, c.bytes);
    EXPECT_EQ(w->app_stack.Contains(tds()->TdsId()), c.named) << c.what;
    if (c.named) {
      EXPECT_EQ(w->app_stack.Current(), tds()->MssqlId()) << c.what;
    }
  }
  lyx::intrusive_ptr<Wire> w = Open(false, 51000);
  w->Send(0, prelogin);
  EXPECT_EQ(w->app_stack.Current(), tds()->MssqlId());
}

TEST_F(TdsTest, LoginAndBatchReportTheirFields) {
  Subscribe({"tds.prelogin.version", "tds.prelogin.instopt", "tds.result.prelogin.version",
             "tds.result.envchange.database", "tds.result.envchange.language", "tds.result.errorinfo.message",
             "tds.result.errorinfo.server", "tds.result.loginack.tdsversion", "tds.result.loginack.progname",
             "tds.result.loginack.progversion", "tds.sqlbatch.sqltext", "tds.rpcrequest.procname",
             "tds.rpcrequest.procid"});
  lyx::intrusive_ptr<Wire> w = Open();
  Login(*w);
  EXPECT_EQ(Values("tds.prelogin.version"), std::vector<std::string>{kVersion});
  EXPECT_EQ(Values("tds.prelogin.instopt"), std::vector<std::string>{std::string("MSSQLServer\0", 12)});
  EXPECT_EQ(Values("tds.result.prelogin.version").size(), 1u);
  EXPECT_EQ(Values("tds.result.envchange.database"), std::vector<std::string>{t::Ucs2("shop")});
  EXPECT_EQ(Values("tds.result.envchange.language"), std::vector<std::string>{t::Ucs2("us_english")});
  EXPECT_EQ(Values("tds.result.errorinfo.message"),
            std::vector<std::string>{t::Ucs2("Changed database context to 'shop'.")});
  EXPECT_EQ(Values("tds.result.errorinfo.server"), std::vector<std::string>{t::Ucs2("SQLPROD01")});
  EXPECT_EQ(Values("tds.result.loginack.tdsversion"), std::vector<std::string>{t::Be32(0x74000004)});
  EXPECT_EQ(Values("tds.result.loginack.progname"), std::vector<std::string>{t::Ucs2("Microsoft SQL Server")});
  EXPECT_EQ(Values("tds.result.loginack.progversion"), std::vector<std::string>{t::Be32(0x0F0007D0)});
  // Nothing of the login record (user name, scrambled password) is reported.
  for (const AttributeLog::Value& v : log_.values) EXPECT_EQ(v.value.find(t::Ucs2("sa")), std::string::npos) << v.name;

  w->Send(0, t::SqlBatch("SELECT name FROM sys.databases"));
  w->Send(1, t::ResultRows());
  w->Send(0, t::RpcByName("sp_who"));
  w->Send(0, t::RpcById(10));
  EXPECT_EQ(Values("tds.sqlbatch.sqltext"), std::vector<std::string>{t::Ucs2("SELECT name FROM sys.databases")});
  EXPECT_EQ(Values("tds.rpcrequest.procname"), std::vector<std::string>{t::Ucs2("sp_who")});
  EXPECT_EQ(Values("tds.rpcrequest.procid"), std::vector<std::string>{t::Le16(10)});
}

TEST_F(TdsTest, ABatchOverSeveralPacketsIsReportedInPieces) {
  Subscribe({"tds.sqlbatch.sqltext"});
  lyx::intrusive_ptr<Wire> w = Open();
  Login(*w);
  const std::string text = t::Ucs2("SELECT * FROM orders WHERE id > 100");
  const std::string first = t::Packet(0x01, t::AllHeaders() + text.substr(0, 20), 0x00, 1);
  const std::string second = t::Packet(0x01, text.substr(20, 30), 0x00, 2);
  const std::string third = t::Packet(0x01, text.substr(50), 0x01, 3);
  w->Send(0, first);
  w->Send(0, second.substr(0, 20));
  w->Send(0, second.substr(20));
  w->Send(0, third);
  const auto pieces = log_.Named("tds.sqlbatch.sqltext");
  std::string joined;
  for (const auto& p : pieces) joined += p.value;
  EXPECT_EQ(joined, text);
  ASSERT_GE(pieces.size(), 3u);
  for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i].more, 1);
  EXPECT_EQ(pieces.back().more, 0);
}

TEST_F(TdsTest, TheDoneTokenLengthFollowsTheVersion) {
  Subscribe({"tds.sqlbatch.sqltext", "tds.result.errorinfo.message"});
  // TDS 7.1 answers with 9-byte DONE tokens and batches without headers.
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, t::Login7("h", "u", "p", "a", "s", "d"));
  std::string response = t::LoginResponse("shop", 0x71000001);
  response.resize(response.size() - 4);  // the 13-byte DONE becomes 9 bytes
  response[2] = static_cast<char>(0);
  response[3] = static_cast<char>(response.size());
  w->Send(1, response);
  w->Send(0, t::SqlBatch("SELECT 1", false));
  EXPECT_EQ(Values("tds.sqlbatch.sqltext"), std::vector<std::string>{t::Ucs2("SELECT 1")});

  // A version outside the table ends the following.
  lyx::intrusive_ptr<Wire> odd = Open();
  odd->Send(0, t::Login7("h", "u", "p", "a", "s", "d"));
  EXPECT_EQ(odd->Send(1, t::LoginResponse("shop", 0x75000000)), kDone);
  odd->Send(0, t::SqlBatch("SELECT 2"));
  EXPECT_EQ(Values("tds.sqlbatch.sqltext").size(), 1u);
}

TEST_F(TdsTest, ResultsBeforeTheLoginAcknowledgementEndTheFollowing) {
  Subscribe({"tds.sqlbatch.sqltext"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, t::Login7("h", "u", "p", "a", "s", "d"));
  EXPECT_EQ(w->Send(1, t::Packet(0x04, "\xFD" + std::string(12, '\0'))), kDone);
}

TEST_F(TdsTest, TlsRecordsAfterAPreloginAreSkipped) {
  Subscribe({"tds.sqlbatch.sqltext", "tds.prelogin.version"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, t::Prelogin(0x12, kVersion, "MSSQLServer"));
  const std::string record = std::string("\x17\x03\x03\x00\x10", 5) + std::string(16, '\x5c');
  EXPECT_EQ(w->Send(0, record + record), kKeepAttributes);
  // Another refused type ends it.
  EXPECT_EQ(w->Send(0, std::string("\x20\x01\x00\x08\x00\x00\x01\x00", 8)), kDone);
}

TEST_F(TdsTest, TokensThatEndWithTheBufferedDataContinueInTheSamePacket) {
  Subscribe({"tds.result.envchange.database", "tds.result.loginack.progname", "tds.sqlbatch.sqltext"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, t::Login7("h", "u", "p", "a", "s", "d"));
  const std::string response = t::LoginResponse("shop");
  // The first piece ends right after the first token (8 + 3 + 1 + 9 + 13).
  const size_t cut = 8 + 3 + 1 + 1 + 8 + 1 + 12;
  w->Send(1, response.substr(0, cut));
  w->Send(1, response.substr(cut));
  w->Send(0, t::SqlBatch("SELECT 5"));
  EXPECT_EQ(Values("tds.result.envchange.database"), std::vector<std::string>{t::Ucs2("shop")});
  EXPECT_EQ(Values("tds.result.loginack.progname"), std::vector<std::string>{t::Ucs2("Microsoft SQL Server")});
  EXPECT_EQ(Values("tds.sqlbatch.sqltext"), std::vector<std::string>{t::Ucs2("SELECT 5")});
}

TEST_F(TdsTest, WithoutSubscribersNothingIsFollowed) {
  lyx::intrusive_ptr<Wire> w = Open();
  EXPECT_EQ(w->Send(0, t::Prelogin(0x12, kVersion, "MSSQLServer")), kDone);
  EXPECT_TRUE(log_.values.empty());
}

}  // namespace
}  // namespace zorv::testing
