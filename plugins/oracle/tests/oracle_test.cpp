// The oracle plug-in on the test thread, bound against an IP and port store
// of the test's own: the CONNECT test, the descriptor's fields, data packets
// and TTI calls.
#include <string>
#include <vector>

#include "testkit/attribute_rig_test.h"
#include "zorv/host_services.h"
#include "oracle_inspector.h"
#include "tns_messages.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

namespace t = oracle::test;

const std::string kDescriptor =
    "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db.example.com)(PORT=1521))"
    "(CONNECT_DATA=(SERVER=DEDICATED)(SERVICE_NAME=ORCLPDB1)"
    "(CID=(PROGRAM=sqlplus)(HOST=ws01)(USER=alice))))";

class OracleTest : public AttributeRigTest<OracleInspector, &OracleInspector::InitPlugin, 1521> {
 protected:
  OracleInspector* oracle() const { return own(); }

};

TEST_F(OracleTest, BindAddsTwoPortRules) {
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  ExpectTeardownAfterTheStoreEnded<OracleInspector>(rig_.ports.get(), 2);
  ASSERT_TRUE(PluginEntries<OracleInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<OracleInspector>::BindInstance());
}

TEST_F(OracleTest, TheClientsConnectDecides) {
  struct Case {
    const char* what;
    uint8_t direction;
    std::string bytes;
    bool named;
  };
  const Case cases[] = {
      {"version 312", 0, t::Connect(kDescriptor, 312), true},
      {"version 400", 0, t::Connect(kDescriptor, 400), false},
      {"lowest 301", 0, t::Connect(kDescriptor, 314, 301), false},
      {"server first", 1, t::Connect(kDescriptor), false},
      {"connect and more", 0, t::Connect(kDescriptor) + "x", false},
      {"not a connect", 0, t::Data(3, std::string(40, 'a')), false},
      {"short", 0, t::Connect("").substr(0, 30), false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Open(false);
    w->Send(c.direction, c.bytes);
    EXPECT_EQ(w->app_stack.Contains(oracle()->OracleId()), c.named) << c.what;
    if (c.named) {
      EXPECT_TRUE(w->app_stack.Contains(oracle()->TnsId())) << c.what;
      EXPECT_EQ(w->app_stack.Current(), oracle()->OracleId()) << c.what;
    }
  }
}

TEST_F(OracleTest, TheDescriptorsFieldsAreReported) {
  Subscribe({"oracltns.connect.data", "oracltns.connect.data.address.host", "oracltns.connect.data.address.port",
             "oracltns.connect.data.connect_data.service_name", "oracltns.connect.data.connect_data.server",
             "oracltns.connect.data.connect_data.cid", "oracltns.connect.data.connect_data.cid.program",
             "oracltns.connect.data.connect_data.cid.user", "oracltns.connect.version", "oracltns.type"});
  lyx::intrusive_ptr<Wire> w = Open();
  EXPECT_EQ(w->Send(0, t::Connect(kDescriptor)), kKeepAttributes);
  EXPECT_EQ(Values("oracltns.type"), std::vector<std::string>{"\x01"});
  EXPECT_EQ(Values("oracltns.connect.version"), std::vector<std::string>{t::Be16(314)});
  EXPECT_EQ(Values("oracltns.connect.data"), std::vector<std::string>{kDescriptor});
  EXPECT_EQ(Values("oracltns.connect.data.address.host"), std::vector<std::string>{"db.example.com"});
  EXPECT_EQ(Values("oracltns.connect.data.address.port"), std::vector<std::string>{"1521"});
  EXPECT_EQ(Values("oracltns.connect.data.connect_data.service_name"), std::vector<std::string>{"ORCLPDB1"});
  EXPECT_EQ(Values("oracltns.connect.data.connect_data.server"), std::vector<std::string>{"DEDICATED"});
  EXPECT_EQ(Values("oracltns.connect.data.connect_data.cid"),
            std::vector<std::string>{"(PROGRAM=sqlplus)(HOST=ws01)(USER=alice)"});
  EXPECT_EQ(Values("oracltns.connect.data.connect_data.cid.program"), std::vector<std::string>{"sqlplus"});
  EXPECT_EQ(Values("oracltns.connect.data.connect_data.cid.user"), std::vector<std::string>{"alice"});
}

TEST_F(OracleTest, KeywordsMatchIgnoringCaseAndTwoCidsReportTwice) {
  Subscribe({"oracltns.connect.data.address", "oracltns.connect.data.address.host",
             "oracltns.connect.data.connect_data.cid", "oracltns.connect.data.connect_data.cid.program"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, t::Connect("(description=(address=(protocol=tcp)(host=10.1.2.3)(port=1521))"
                        "(connect_data=(sid=XE)(cid=(program=a))(cid=(program=b))))"));
  EXPECT_EQ(Values("oracltns.connect.data.address"), std::vector<std::string>{"(protocol=tcp)(host=10.1.2.3)(port=1521)"});
  EXPECT_EQ(Values("oracltns.connect.data.address.host"), std::vector<std::string>{"10.1.2.3"});
  EXPECT_EQ(Values("oracltns.connect.data.connect_data.cid"), (std::vector<std::string>{"(program=a)", "(program=b)"}));
  EXPECT_EQ(Values("oracltns.connect.data.connect_data.cid.program"), (std::vector<std::string>{"a", "a"}));
}

TEST_F(OracleTest, UnclosedParenthesesEndAtTheDescriptor) {
  Subscribe({"oracltns.connect.data.connect_data", "oracltns.connect.data.connect_data.sid"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, t::Connect("(DESCRIPTION=(CONNECT_DATA=(SID=ORCL"));
  EXPECT_EQ(Values("oracltns.connect.data.connect_data"), std::vector<std::string>{"(SID=ORCL"});
  EXPECT_EQ(Values("oracltns.connect.data.connect_data.sid"), std::vector<std::string>{"ORCL"});
}

TEST_F(OracleTest, DataPacketsQueriesAndLogon) {
  Subscribe({"oracltns.accept", "oracltns.data.id", "oracltns.data.tti", "oracltns.data.tti.query",
             "oracltns.data.tti.query.string", "oracltns.data.tti.logon", "oracltns.data.tti.logon.auth_sid",
             "oracltns.data.protocol_negotiation", "oracltns.marker"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, t::Connect(kDescriptor));
  w->Send(1, t::Packet(2, std::string(24, '\x01')));
  w->Send(0, t::Data(1, "\x06\x05\x04\x03\x02\x01"));
  w->Send(0, t::Logon("SCOTT", "A1B2C3D4E5F6", "WS01"));
  w->Send(0, t::Query("SELECT ename FROM emp WHERE deptno = 10"));
  w->Send(0, t::Query(std::string("\x05", 1) + "SELECT 1 FROM dual"));  // a control byte first
  w->Send(1, t::Packet(12, std::string("\x01\x00\x02", 3)));
  EXPECT_EQ(Values("oracltns.accept").size(), 1u);
  EXPECT_EQ(Values("oracltns.data.id"), (std::vector<std::string>{"\x01", "\x03", "\x03", "\x03"}));
  EXPECT_EQ(Values("oracltns.data.protocol_negotiation"), std::vector<std::string>{"\x06\x05\x04\x03\x02\x01"});
  EXPECT_EQ(Values("oracltns.data.tti").size(), 3u);
  EXPECT_EQ(Values("oracltns.data.tti.logon").size(), 1u);
  EXPECT_EQ(Values("oracltns.data.tti.logon.auth_sid"), std::vector<std::string>{"WS01"});
  EXPECT_EQ(Values("oracltns.data.tti.query").size(), 2u);
  EXPECT_EQ(Values("oracltns.data.tti.query.string"),
            std::vector<std::string>{"SELECT ename FROM emp WHERE deptno = 10"});
  EXPECT_EQ(Values("oracltns.marker"), std::vector<std::string>{std::string("\x01\x00\x02", 3)});
  // The password value goes to nobody who did not ask for it.
  EXPECT_TRUE(Values("oracltns.data.tti.logon.auth_password").empty());
  Subscribe({"oracltns.data.tti.logon.auth_password"});
  w->Send(0, t::Logon("SCOTT", "A1B2C3D4E5F6", "WS01"));
  EXPECT_EQ(Values("oracltns.data.tti.logon.auth_password"), std::vector<std::string>{"A1B2C3D4E5F6"});
}

TEST_F(OracleTest, APacketInTwoDeliveriesIsReadOnce) {
  Subscribe({"oracltns.data.tti.query.string"});
  lyx::intrusive_ptr<Wire> w = Open();
  w->Send(0, t::Connect(kDescriptor));
  const std::string query = t::Query("SELECT sysdate FROM dual");
  w->Send(0, query.substr(0, 12));
  w->Send(0, query.substr(12));
  EXPECT_EQ(Values("oracltns.data.tti.query.string"), std::vector<std::string>{"SELECT sysdate FROM dual"});
}

TEST_F(OracleTest, WithoutSubscribersTheConnectOnlyNames) {
  lyx::intrusive_ptr<Wire> w = Open();
  EXPECT_EQ(w->Send(0, t::Connect(kDescriptor)), kDone);
  EXPECT_TRUE(log_.values.empty());
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// First data the first-data test refuses is refused by the first call;
// the body is a connect packet.
TEST(OracleFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<OracleInspector> rig{&OracleInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {t::Connect("(DESCRIPTION=(CONNECT_DATA=(SID=ORCL)))")}}), 0u);
}

}  // namespace
}  // namespace zorv::testing
