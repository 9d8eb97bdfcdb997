// The meebo plug-in bound with the real http plug-in and a recording TLS
// name registry: the network registry, requests to the messenger's hosts
// with and without a network in their Referer, the TLS rules and the
// teardown.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recording_tls_names.h"
#include "testkit/http_rig.h"
#include "meebo_inspector.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

class MeeboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterProtocol("GAMES"));
    games_id = GetProtocolId("GAMES");
  }
  IRegisterMeeboApp* Registry() {
    return InterfaceBroker::Get<IRegisterMeeboApp>(IRegisterMeeboApp::kModule, IRegisterMeeboApp::kInterface);
  }
  std::string Names(const std::string& request) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, request);
    return ProtocolNames(w->app_stack);
  }

  PublishedTlsNames tls;
  HttpRig<MeeboInspector> rig{&MeeboInspector::InitPlugin};
  int32_t games_id = 0;
};

TEST_F(MeeboTest, ANameIsRegisteredOnceAndTheFirstIdentifierStays) {
  IRegisterMeeboApp* registry = Registry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry, static_cast<IRegisterMeeboApp*>(rig.own()));
  EXPECT_TRUE(registry->Register("x", 5));
  EXPECT_FALSE(registry->Register("x", 6));
  EXPECT_EQ(rig.own()->Lookup("x"), 5);
  EXPECT_EQ(rig.own()->Lookup("X"), 0);  // byte-wise
  registry->Unregister("y");              // unknown: nothing
  registry->Unregister("x");
  EXPECT_EQ(rig.own()->Lookup("x"), 0);
  EXPECT_TRUE(registry->Register("x", 7));
  EXPECT_EQ(rig.own()->Lookup("x"), 7);
}

TEST_F(MeeboTest, TheRefererNetworkCreditsTheRegisteredApplication) {
  ASSERT_TRUE(Registry()->Register("games", games_id));
  struct Case {
    const char* headers;
    const char* names;
  };
  const Case cases[] = {
      {"Host: www.meebo.com\r\nReferer: http://www.meebo.com/app/?n=games\r\n", "TCP HTTP MEEBO GAMES"},
      {"Host: s.meebocdn.net\r\nReferer: http://www.meebo.com/x?a=1&network=games\r\n", "TCP HTTP MEEBO GAMES"},
      // The rest of the Referer is the name: "games&lang=en" is not registered.
      {"Host: www.meebo.com\r\nReferer: http://www.meebo.com/app/?n=games&lang=en\r\n", "TCP HTTP MEEBO"},
      // "&network=" is preferred when both markers are there.
      {"Host: m.meebo.com\r\nReferer: http://www.meebo.com/?n=games&network=chess\r\n", "TCP HTTP MEEBO"},
      {"Host: m.meebo.com\r\nReferer: http://www.meebo.com/?n=chess&network=games\r\n", "TCP HTTP MEEBO GAMES"},
      {"Host: www.meebo.com\r\nReferer: http://www.meebo.com/?n=\r\n", "TCP HTTP MEEBO"},
      {"Host: www.meebo.com\r\nReferer: http://www.meebo.com/?x=games\r\n", "TCP HTTP MEEBO"},
      {"Host: www.meebo.com\r\n", "TCP HTTP MEEBO"},
      {"Host: meebo.com\r\nReferer: http://www.meebo.com/?n=games\r\n", "TCP HTTP"},
      {"Host: www.example.com\r\nReferer: http://www.meebo.com/?n=games\r\n", "TCP HTTP"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(std::string("GET /cmd/start HTTP/1.1\r\n") + c.headers + "\r\n"), c.names) << c.headers;
}

TEST_F(MeeboTest, AnApplicationRegisteredWithIdentifierZeroIsNotPushed) {
  ASSERT_TRUE(Registry()->Register("none", 0));
  EXPECT_EQ(Names("GET / HTTP/1.1\r\nHost: www.meebo.com\r\nReferer: http://www.meebo.com/?n=none\r\n\r\n"),
            "TCP HTTP MEEBO");
}

TEST_F(MeeboTest, BothDomainsHaveTlsRulesThatPushMeebo) {
  ASSERT_EQ(tls.names.Patterns(), (std::vector<std::string>{"*.meebo.com", "*.meebocdn.net"}));
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  PktInfo packet(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(w.get());
  EXPECT_EQ(tls.names.rules[0].callback(nullptr, packet, w->tuple, conn), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP MEEBO");
}

TEST_F(MeeboTest, TheTeardownRemovesEveryRuleAndUnpublishesTheRegistry) {
  const uint64_t before = rig.HeaderRules()->RuleCount();
  rig.own()->ExitThread();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), before - 2);
  EXPECT_TRUE(tls.names.rules.empty());
  EXPECT_EQ(Registry(), nullptr);
}

}  // namespace
}  // namespace zorv::testing
