// The mysql plug-in on the test thread, bound against an IP and port store
// of the test's own: the server's first packet, the connection phase, the
// command phase, compressed frames and the attributes they report.
#include <string>
#include <vector>

#include "testkit/attribute_rig_test.h"
#include "zorv/host_services.h"
#include "mysql_dpi.h"
#include "mysql_inspector.h"
#include "mysql_messages.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

namespace m = mysql::test;

constexpr uint32_t kServerCaps = 0x003FF7FF & ~0x20u;
constexpr uint32_t kClientCaps = 0x001AA20D;
constexpr uint32_t kCompressCaps = 0x20;

class MysqlTest : public AttributeRigTest<MysqlInspector, &MysqlInspector::InitPlugin, 3306> {
 protected:
  void SetUp() override { PublishEngineInterfaces(); }

  MysqlInspector* mysql() const { return own(); }

  // Greeting, login and OK; the state word of the OK.
  uint32_t Login(Wire& w, uint32_t server_caps = kServerCaps, uint32_t client_caps = kClientCaps) {
    w.Send(1, m::Greeting("8.0.36", server_caps));
    w.Send(0, m::Response41(client_caps, "alice", std::string(20, '\x5a'), "shop", "mysql_native_password",
                            {{"_client_name", "libmysql"}, {"program_name", "mysql"}}));
    return w.Send(1, m::Ok(2));
  }
};

TEST_F(MysqlTest, BindAddsSixPortRulesAndTeardownTakesThemOut) {
  EXPECT_EQ(rig_.ports->RuleCount(), 6u);
  ExpectTeardownAfterTheStoreEnded<MysqlInspector>(rig_.ports.get(), 6);
  ASSERT_TRUE(PluginEntries<MysqlInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<MysqlInspector>::BindInstance());
}

TEST_F(MysqlTest, ConnectAttrNames) {
  EXPECT_TRUE(mysql::IsConnectAttrName("mysql.handshake_response.connect_attr._client_name"));
  EXPECT_TRUE(mysql::IsConnectAttrName("mysql.change_user.connect_attr.program_name"));
  EXPECT_FALSE(mysql::IsConnectAttrName("mysql.handshake_response.connect_attr."));
  EXPECT_FALSE(mysql::IsConnectAttrName("mysql.change_user.connect_attr.a b"));
  EXPECT_FALSE(mysql::IsConnectAttrName("mysql"));
}

TEST_F(MysqlTest, TheServersFirstPacketDecides) {
  struct Case {
    const char* what;
    uint8_t direction;
    std::string bytes;
    bool named;
  };
  const std::string greeting = m::Greeting("8.0.36", kServerCaps);
  std::string wrong_sequence = greeting;
  wrong_sequence[3] = 1;
  const Case cases[] = {
      {"protocol-10 greeting", 1, greeting, true},
      {"old greeting", 1, m::Packet(0, "\x09" + m::Nul("3.23.58") + "abc"), true},
      {"refusal", 1, m::Err(0, 1130, "Host is not allowed"), true},
      {"client first", 0, greeting, false},
      {"greeting and more", 1, greeting + "x", false},
      {"half a greeting", 1, greeting.substr(0, 20), false},
      {"sequence 1", 1, wrong_sequence, false},
      {"other first byte", 1, m::Packet(0, "\x0b" "8.0\0"), false},
      {"header only", 1, std::string("\x00\x00\x00\x00", 4), false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Open(false);
    w->Send(c.direction, c.bytes);
    EXPECT_EQ(w->app_stack.Contains(mysql()->ProtocolId()), c.named) << c.what;
  }
  // Any port.
  lyx::intrusive_ptr<Wire> w = Open(false, 4406);
  w->Send(1, greeting);
  EXPECT_EQ(w->app_stack.Current(), mysql()->ProtocolId());
}

TEST_F(MysqlTest, WithoutMetadataOrSubscriberNothingIsFollowed) {
  lyx::intrusive_ptr<Wire> w = Open(false);
  EXPECT_EQ(w->Send(1, m::Greeting("8.0.36", kServerCaps)), kDone);
  Subscribe({"mysql.handshake.server_version"});
  lyx::intrusive_ptr<Wire> plain = Open(false);
  EXPECT_EQ(plain->Send(1, m::Greeting("8.0.36", kServerCaps)), kDone);
  EXPECT_TRUE(log_.values.empty());
}

TEST_F(MysqlTest, LoginAndCommandsReportTheirFields) {
  Subscribe({"mysql.handshake.server_version", "mysql.handshake.capability_flags", "mysql.handshake.auth_plugin",
             "mysql.handshake.auth_data", "mysql.handshake_response.username", "mysql.handshake_response.database",
             "mysql.handshake_response.auth_plugin", "mysql.handshake_response.connect_attr.program_name",
             "mysql.query.text", "mysql.init_db.schema", "mysql.ok.message", "mysql.err.message"});
  lyx::intrusive_ptr<Wire> w = Open();
  EXPECT_EQ(Login(*w), kKeepAttributes);
  EXPECT_EQ(Values("mysql.handshake.server_version"), std::vector<std::string>{"8.0.36"});
  const auto flags = log_.Named("mysql.handshake.capability_flags");
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[0].more, 1);
  EXPECT_EQ(flags[1].more, 0);
  EXPECT_EQ(flags[0].value + flags[1].value, m::Le(kServerCaps, 4));
  const auto challenge = log_.Named("mysql.handshake.auth_data");
  ASSERT_EQ(challenge.size(), 2u);
  EXPECT_EQ(challenge[0].value, "abcdefgh");
  EXPECT_EQ(challenge[0].more, 1);
  EXPECT_EQ(challenge[1].value, std::string("0123456789AB\0", 13));
  EXPECT_EQ(Values("mysql.handshake.auth_plugin"), std::vector<std::string>{"mysql_native_password"});
  EXPECT_EQ(Values("mysql.handshake_response.username"), std::vector<std::string>{"alice"});
  EXPECT_EQ(Values("mysql.handshake_response.database"), std::vector<std::string>{"shop"});
  EXPECT_EQ(Values("mysql.handshake_response.connect_attr.program_name"), std::vector<std::string>{"mysql"});

  // The query's result set is skipped packet by packet; init-db's OK is read.
  w->Send(0, m::Query("SELECT name FROM users"));
  w->Send(1, m::ResultSet("name", "bob"));
  w->Send(0, m::Command(2, "archive"));
  w->Send(1, m::Ok(1, "switched"));
  w->Send(0, m::Command(2, "nothere"));
  w->Send(1, m::Err(1, 1049, "Unknown database"));
  EXPECT_EQ(Values("mysql.query.text"), std::vector<std::string>{"SELECT name FROM users"});
  EXPECT_EQ(Values("mysql.init_db.schema"), (std::vector<std::string>{"archive", "nothere"}));
  EXPECT_EQ(Values("mysql.ok.message"), (std::vector<std::string>{"", "switched"}));
  EXPECT_EQ(Values("mysql.err.message"), std::vector<std::string>{"Unknown database"});
}

TEST_F(MysqlTest, AuthenticationDataGoesOnlyToItsSubscribers) {
  Subscribe({"mysql.handshake_response.username"});
  lyx::intrusive_ptr<Wire> w = Open();
  Login(*w);
  for (const AttributeLog::Value& v : log_.values) EXPECT_EQ(v.name, "mysql.handshake_response.username");
  Subscribe({"mysql.handshake_response.auth_data"});
  lyx::intrusive_ptr<Wire> again = Open();
  Login(*again);
  EXPECT_EQ(Values("mysql.handshake_response.auth_data"), std::vector<std::string>{std::string(20, '\x5a')});
}

TEST_F(MysqlTest, AuthenticationExchangeStates) {
  Subscribe({"mysql.auth_switch_request.auth_plugin", "mysql.auth_switch_response.auth_data",
             "mysql.auth_more_data.auth_data", "mysql.query.text"});
  // Switch, answer, OK: authenticated.
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(1, m::Greeting("8.0.36", kServerCaps, "caching_sha2_password"));
  w->Send(0, m::Response41(kClientCaps, "alice", "x", "shop"));
  w->Send(1, m::Packet(2, "\xfe" + m::Nul("caching_sha2_password") + "saltsaltsaltsaltsalt"));
  w->Send(0, m::Packet(3, "scrambled"));
  w->Send(1, m::Ok(4));
  w->Send(0, m::Query("SELECT 1"));
  EXPECT_EQ(Values("mysql.auth_switch_request.auth_plugin"), std::vector<std::string>{"caching_sha2_password"});
  EXPECT_EQ(Values("mysql.auth_switch_response.auth_data"), std::vector<std::string>{"scrambled"});
  EXPECT_EQ(Values("mysql.query.text"), std::vector<std::string>{"SELECT 1"});

  // Further data right after the login is not expected: the following ends.
  lyx::intrusive_ptr<Wire> early = Open();
  early->Send(1, m::Greeting("8.0.36", kServerCaps));
  early->Send(0, m::Response41(kClientCaps, "alice", "x", "shop"));
  EXPECT_EQ(early->Send(1, m::Packet(2, "\x01\x03")), kDone);
  EXPECT_EQ(Values("mysql.auth_more_data.auth_data"), std::vector<std::string>{"\x03"});
  early->Send(1, m::Ok(3));
  early->Send(0, m::Query("SELECT 2"));
  EXPECT_EQ(Values("mysql.query.text"), std::vector<std::string>{"SELECT 1"});
}

TEST_F(MysqlTest, TlsRequestEndsTheFollowing) {
  Subscribe({"mysql.handshake_response.capability_flags", "mysql.query.text"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(1, m::Greeting("8.0.36", kServerCaps | 0x800));
  EXPECT_EQ(w->Send(0, m::TlsRequest(kClientCaps | 0x800)), kDone);
  w->Send(0, m::Query("SELECT 1"));
  EXPECT_EQ(Values("mysql.handshake_response.capability_flags").size(), 1u);
  EXPECT_TRUE(Values("mysql.query.text").empty());
}

TEST_F(MysqlTest, SplitPacketsAreReadWhenWhole) {
  Subscribe({"mysql.query.text", "mysql.ok.message"});
  lyx::intrusive_ptr<Wire> w = Open();
  Login(*w);
  const std::string query = m::Query("SELECT * FROM orders WHERE id = 7");
  w->Send(0, query.substr(0, 2));  // half a header
  w->Send(0, query.substr(2, 10));
  w->Send(0, query.substr(12));
  EXPECT_EQ(Values("mysql.query.text"), std::vector<std::string>{"SELECT * FROM orders WHERE id = 7"});

  // A server header cut short leaves the client's direction followed.
  w->Send(0, m::Command(2, "archive"));
  const std::string ok = m::Ok(1, "fine");
  w->Send(1, ok.substr(0, 3));
  w->Send(1, ok.substr(3));
  w->Send(0, m::Query("SELECT 2"));
  EXPECT_EQ(Values("mysql.ok.message"), (std::vector<std::string>{"", "fine"}));
  EXPECT_EQ(Values("mysql.query.text").size(), 2u);
}

TEST_F(MysqlTest, EightByteLengthsAreComparedWithWhatIsLeft) {
  Subscribe({"mysql.handshake_response.connect_attr.k", "mysql.handshake_response.username"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(1, m::Greeting("8.0.36", kServerCaps));
  // A key whose 8-byte length would wrap the cursor round to the packet.
  std::string body = m::Le(kClientCaps, 4) + m::Le(16777216, 4) + "\x21" + std::string(23, '\0') + m::Nul("bob") +
                     "\x01x" + m::Nul("shop") + m::Nul("p") + "\x10" + "\xfe" +
                     m::Le(0xFFFFFFFFFFFFFFF0ull, 8) + "k\x01v";
  EXPECT_EQ(w->Send(0, m::Packet(1, body)), kDone);
  EXPECT_EQ(Values("mysql.handshake_response.username"), std::vector<std::string>{"bob"});
  EXPECT_TRUE(Values("mysql.handshake_response.connect_attr.k").empty());

  FlowBuffer b;
  const std::string packet = m::Packet(0, "\xfe" + m::Le(0xFFFFFFFFFFFFFFFFull, 8) + "abc");
  ASSERT_TRUE(b.Append(packet.data(), packet.size()));
  uint64_t cursor = 0;
  mysql::PacketParser strings(mysql(), nullptr, nullptr);
  strings.SetConnectionHandler(7);
  strings.Next(b, cursor);
  uint64_t start = 0, length = 0;
  EXPECT_EQ(strings.ReadLenEncString(b, cursor, start, length), mysql::kMalformed);
  EXPECT_EQ(cursor, 4u);
}

TEST_F(MysqlTest, CompressedFramesAfterTheLogin) {
  Subscribe({"mysql.query.text", "mysql.init_db.schema", "mysql.ok.message"});
  lyx::intrusive_ptr<Wire> w = Open();
  EXPECT_EQ(Login(*w, kServerCaps | kCompressCaps, kClientCaps | kCompressCaps), kKeepAttributes);
  // One query split over two frames, the second frame in two segments.
  const std::string query = m::Query("SELECT id, total FROM orders WHERE customer = 'bob' ORDER BY id");
  const std::string first = m::Frame(0, query.substr(0, 20));
  const std::string second = m::Frame(1, query.substr(20));
  w->Send(0, first);
  w->Send(0, second.substr(0, 9));
  w->Send(0, second.substr(9));
  // The result deflated, a stored frame with an init-db and its answer.
  w->Send(1, m::Frame(0, m::ResultSet("id", "1")));
  w->Send(0, m::Frame(0, m::Command(2, "archive"), true));
  w->Send(1, m::Frame(0, m::Ok(1, "db changed")));
  EXPECT_EQ(Values("mysql.query.text"),
            std::vector<std::string>{"SELECT id, total FROM orders WHERE customer = 'bob' ORDER BY id"});
  EXPECT_EQ(Values("mysql.init_db.schema"), std::vector<std::string>{"archive"});
  EXPECT_EQ(Values("mysql.ok.message"), (std::vector<std::string>{"", "db changed"}));
}

TEST_F(MysqlTest, AFrameThatInflatesBeyondItsLengthIsSkipped) {
  Subscribe({"mysql.query.text"});
  lyx::intrusive_ptr<Wire> w = Open();
  Login(*w, kServerCaps | kCompressCaps, kClientCaps | kCompressCaps);
  // The header claims 10 bytes; the deflated query is far longer.
  std::string bomb = m::Frame(0, m::Query(std::string(5000, 'A')));
  bomb[4] = 10;
  bomb[5] = bomb[6] = 0;
  w->Send(0, bomb);
  w->Send(0, m::Frame(1, m::Query("SELECT 3")));
  EXPECT_EQ(Values("mysql.query.text"), std::vector<std::string>{"SELECT 3"});
}

TEST_F(MysqlTest, ChangeUserAuthenticatesAgain) {
  Subscribe({"mysql.change_user.username", "mysql.change_user.schema", "mysql.query.text",
             "mysql.change_user.connect_attr.program_name"});
  lyx::intrusive_ptr<Wire> w = Open();
  Login(*w);
  const std::string body = m::Nul("carol") + "\x03" "abc" + m::Nul("hr") + m::Le(33, 2) +
                           m::Nul("mysql_native_password") + m::ConnectAttrs({{"program_name", "batch"}});
  w->Send(0, m::Command(17, body));
  w->Send(1, m::Ok(1));
  w->Send(0, m::Query("SELECT 4"));
  EXPECT_EQ(Values("mysql.change_user.username"), std::vector<std::string>{"carol"});
  EXPECT_EQ(Values("mysql.change_user.schema"), std::vector<std::string>{"hr"});
  EXPECT_EQ(Values("mysql.change_user.connect_attr.program_name"), std::vector<std::string>{"batch"});
  EXPECT_EQ(Values("mysql.query.text"), std::vector<std::string>{"SELECT 4"});
}

TEST_F(MysqlTest, AGreetingThatEndsAfterTheLowerFlagsAbandons) {
  Subscribe({"mysql.handshake.capability_flags", "mysql.handshake_response.username"});
  lyx::intrusive_ptr<Wire> w = Open();
  const std::string body = "\x0a" + m::Nul("5.0") + m::Le(1, 4) + "abcdefgh" + std::string(1, '\0') + m::Le(0x200, 2);
  EXPECT_EQ(w->Send(1, m::Packet(0, body)), kDone);
  const auto flags = log_.Named("mysql.handshake.capability_flags");
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].more, 0);
}

}  // namespace
}  // namespace zorv::testing
