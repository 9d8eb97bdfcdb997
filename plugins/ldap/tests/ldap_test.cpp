// The LDAP check: the message table, partial messages, CLDAP over UDP.
#include <gtest/gtest.h>

#include <string>

#include "testkit/web_test_support.h"
#include "ldap_inspector.h"
#include "ldap_wire.h"
#include "stack_names.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using namespace ldapwire;

class LdapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LdapInspector::InitPlugin());
    for (const char* name : {"ETH", "IP", "TCP", "UDP"}) ASSERT_TRUE(RegisterProtocol(name));
  }
  void SetUp() override {
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    ASSERT_TRUE(PluginEntries<LdapInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<LdapInspector>::BindInstance());
    ldap = ThreadInstance<LdapInspector>();
    ASSERT_NE(ldap, nullptr);
  }
  void TearDown() override {
    PluginEntries<LdapInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
  }

  static lyx::intrusive_ptr<Wire> Flow(uint8_t proto, uint16_t port = 389) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = IpAddr(0, 0x0A030005);
    w->tuple.dst = IpAddr(0, 0x0A030001);
    w->tuple.sport = 50200;
    w->tuple.dport = port;
    w->tuple.proto = proto;
    const char* transport = proto == 6 ? "TCP" : "UDP";
    for (const char* name : {"ETH", "IP", transport}) w->app_stack.Push(GetProtocolId(name), true);
    w->parent_id = GetProtocolId(transport);
    return w;
  }

  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  LdapInspector* ldap = nullptr;
};

TEST_F(LdapTest, MessagesAreNamedByTheirOperation) {
  const std::string bind_bytes("\x30\x0C\x02\x01\x01\x60\x07\x02\x01\x03\x04\x00\x80\x00", 14);
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t result;
  } cases[] = {
      {"BindRequest of the protocol's example", bind_bytes, kDone},
      {"BindRequest", Message(1, BindRequest()), kDone},
      {"BindResponse", Message(1, LdapResult(0x61)), kDone},
      {"UnbindRequest", Message(4, Ber(0x42, "")), kDone},
      {"SearchRequest", Message(2, SearchRequest()), kDone},
      {"SearchResultEntry", Message(2, SearchEntry("cn=a")), kDone},
      {"ModifyRequest", Message(5, Ber(0x66, BerText("cn=a") + Ber(0x30, ""))), kDone},
      {"DelRequest, constructed", Message(5, Ber(0x6A, BerText("cn=a"))), kDone},
      {"ExtendedRequest", Message(5, Ber(0x77, Ber(0x80, "1.3.6.1.4.1.1466.20037"))), kDone},
      {"messageID in the long form", std::string("\x30\x81\x0C\x02\x01\x01", 6) + bind_bytes.substr(5), kDone},
      {"first two bytes", bind_bytes.substr(0, 2), kMoreData},
      {"cut inside the operation", bind_bytes.substr(0, 9), kMoreData},
      // Directory servers often write every length in four octets.
      {"four length octets throughout",
       std::string("\x30\x84\x00\x00\x00\x12\x02\x01\x13\x61\x84\x00\x00\x00\x09\x0A\x01\x00\x04\x00"
                   "\x04\x00\x87\x00", 24),
       kDone},
      {"five length octets", std::string("\x30\x85\x00\x00\x00\x00\x0C\x02\x01\x01", 10), kNoMatch},
      {"indefinite length", std::string("\x30\x80\x02\x01\x01\x42\x00\x00\x00", 9), kNoMatch},
      {"scope as INTEGER", Message(2, SearchRequest("dc=x", 0x02)), kNoMatch},
      {"DelRequest, primitive", Message(3, Ber(0x4A, "cn=x")), kNoMatch},
      {"no messageID", Ber(0x30, BindRequest()), kNoMatch},
      {"not a SEQUENCE", std::string("\x31\x0C\x02\x01\x01\x60\x07\x02\x01\x03\x04\x00\x80\x00", 14), kNoMatch},
      // The skipped messageID claims more than 512 bytes: the operation
      // lies beyond what will be waited for.
      {"header behind a long skipped element",
       std::string("\x30\x82\x03\x00\x02\x82\x03\x00", 8) + std::string(600, '\x01'), kNoMatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lyx::intrusive_ptr<Wire> w = Flow(6);
    // A refusal empties the chain: the connection is then done, unnamed.
    EXPECT_EQ(w->Send(0, c.bytes), c.result == kNoMatch ? kDone : c.result);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.result == kDone ? "ETH IP TCP LDAP" : "ETH IP TCP");
  }
}

TEST_F(LdapTest, APartialMessageIsNamedWhenItsRestArrives) {
  const std::string m = Message(2, SearchRequest());
  lyx::intrusive_ptr<Wire> w = Flow(6, 3268);
  EXPECT_EQ(w->Send(0, m.substr(0, 1)), kMoreData);
  EXPECT_EQ(w->Send(0, m.substr(1, 10)), kMoreData);
  EXPECT_EQ(w->Send(0, m.substr(11)), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP TCP LDAP");
}

TEST_F(LdapTest, DatagramsAreConnectionlessLdapOnAnyPort) {
  for (uint16_t port : {uint16_t{389}, uint16_t{40389}}) {
    SCOPED_TRACE(port);
    lyx::intrusive_ptr<Wire> w = Flow(17, port);
    EXPECT_EQ(w->Send(0, Message(7, SearchRequest(""))), kDone);
    EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP UDP CLDAP");
  }
}

TEST_F(LdapTest, FourRulesFromBindToExit) {
  EXPECT_EQ(ports->RuleCount(), 4u);
  ldap->ExitThread();
  EXPECT_EQ(ports->RuleCount(), 0u);
  ldap->Initialize();
}

}  // namespace
}  // namespace zorv::testing
