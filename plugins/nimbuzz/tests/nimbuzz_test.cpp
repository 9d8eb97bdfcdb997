// The nimbuzz plug-in bound with the real http plug-in, a recording TLS
// name registry and an XMPP domain store of the test's own: what each host
// pushes, AMAZONWS present and absent, and the teardown.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recording_tls_names.h"
#include "testkit/http_rig.h"
#include "nimbuzz_inspector.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

// The TLS name registry and the XMPP domain store, published before the
// plug-ins bind.
struct PublishedStores {
  PublishedStores() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules,
                                                   static_cast<tls::IRegisterTlsEvent*>(&names)));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleXmpp, kIfaceKeyValueRules, xmpp.get()));
  }
  ~PublishedStores() {
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&names));
    InterfaceBroker::UnregisterInterface(kModuleXmpp, kIfaceKeyValueRules, xmpp.get());
  }
  RecordingTlsNames names;
  lyx::intrusive_ptr<KeyValueRuleStore> xmpp{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
};

class NimbuzzTest : public ::testing::Test {
 protected:
  // The names of a request to `host`, and whether NBUZZ is current.
  std::string Names(const std::string& host, bool* nbuzz_current = nullptr) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, "GET /index HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    if (nbuzz_current) *nbuzz_current = w->app_stack.Current() == GetProtocolId("NBUZZ");
    return ProtocolNames(w->app_stack);
  }

  PublishedStores stores;
  HttpRig<NimbuzzInspector> rig{&NimbuzzInspector::InitPlugin};
};

TEST_F(NimbuzzTest, EachHostPushesItsNamesWithNbuzzCurrent) {
  struct Case {
    const char* host;
    const char* names;
  };
  const Case cases[] = {
      {"nimbuzz.com", "TCP HTTP NBUZZ"},
      {"www.nimbuzz.com", "TCP HTTP NBUZZ"},
      {"world.nimbuzz.com", "TCP HTTP NBUZZ NBUZZWLD"},
      {"mms.nimbuzz.com", "TCP HTTP NBUZZ NBUZZMMS"},
      // Without the amazon plug-in nothing stands in for AMAZONWS.
      {"nimbuzz.s3.amazonaws.com", "TCP HTTP NBUZZ"},
      {"nimbuzz.com.example.org", "TCP HTTP"},
      {"other.s3.amazonaws.com", "TCP HTTP"},
  };
  for (const Case& c : cases) {
    bool current = false;
    EXPECT_EQ(Names(c.host, &current), c.names) << c.host;
    if (std::string(c.names) != "TCP HTTP") EXPECT_TRUE(current) << c.host;
  }
}

TEST_F(NimbuzzTest, TheBucketHostReadsAmazonThenNimbuzzWhenAmazonIsRegistered) {
  ASSERT_TRUE(RegisterProtocol("AMAZONWS"));
  rig.own()->ExitThread();
  rig.own()->Initialize();
  bool current = false;
  EXPECT_EQ(Names("nimbuzz.s3.amazonaws.com", &current), "TCP HTTP AMAZONWS NBUZZ");
  EXPECT_TRUE(current);
}

TEST_F(NimbuzzTest, TlsAndXmppRulesAreInstalledAndTheTeardownRemovesThemAll) {
  EXPECT_EQ(stores.names.Patterns(), (std::vector<std::string>{"nimbuzz.com", "*.nimbuzz.com"}));
  EXPECT_EQ(stores.xmpp->RuleCount(), 1u);

  const uint64_t before = rig.HeaderRules()->RuleCount();
  rig.own()->ExitThread();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), before - 5);
  EXPECT_TRUE(stores.names.rules.empty());
  EXPECT_EQ(stores.xmpp->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing
