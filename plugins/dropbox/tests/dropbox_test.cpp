// The dropbox plug-in on the test thread: the LAN sync discovery check on
// UDP 17500, the web and TLS rules, and the rules bind installs and
// teardown removes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dropbox_inspector.h"
#include "testkit/classifier_rig.h"
#include "testkit/recogniser_test_support.h"

namespace zorv::testing {
namespace {

const std::string kAnnouncement =
    "{\"host_int\": 270955413917489, \"version\": [2, 0], \"displayname\": \"\", \"port\": 17500, "
    "\"namespaces\": [1187453, 4012789]}";

TEST(Dropbox, LanSyncDiscoveryOpensWithTheHostKey) {
  PortRuleRig<DropboxInspector> rig(&DropboxInspector::InitPlugin);
  ExpectFirstPieces(kTransportUdp, DropboxInspector::kLanSyncPort,
                    {
                        {"an announcement", kAnnouncement, kDone, "IP UDP DROPBOX"},
                        {"the opening alone", "{\"host_int\": ", kDone, "IP UDP DROPBOX"},
                        {"twelve bytes", "{\"host_int\":", kNoMatch, "IP UDP"},
                        {"another first key", "{\"version\": [2, 0], \"host_int\": 1}", kNoMatch, "IP UDP"},
                        {"space after the brace", "{ \"host_int\": 1}", kNoMatch, "IP UDP"},
                        {"no space after the colon", "{\"host_int\":1, \"port\": 17500}", kNoMatch, "IP UDP"},
                        {"key in capitals", "{\"HOST_INT\": 1}", kNoMatch, "IP UDP"},
                        {"one byte", "{", kNoMatch, "IP UDP"},
                    });
  // Another port is not the plug-in's.
  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportUdp, 17501);
  other->Send(0, kAnnouncement);
  EXPECT_EQ(ProtocolNames(other->app_stack), "IP UDP");
}

TEST(Dropbox, TheAnswerOfAPeerIsCheckedOnItsOwn) {
  PortRuleRig<DropboxInspector> rig(&DropboxInspector::InitPlugin);
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, DropboxInspector::kLanSyncPort);
  EXPECT_EQ(w->Send(1, kAnnouncement), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP DROPBOX");
}

TEST(Dropbox, WebAndTlsNamesOfTheService) {
  ClassifierRig<DropboxInspector> rig;
  EXPECT_EQ(rig.http->RuleCount(), 1u);
  EXPECT_EQ(rig.tls.Patterns(), (std::vector<std::string>{"*.dropbox.com"}));
  EXPECT_EQ(rig.NamedByHost("www.dropbox.com"), "HTTP DROPBOX");
  EXPECT_EQ(rig.NamedByHost("dl.dropbox.com"), "HTTP DROPBOX");
  EXPECT_EQ(rig.NamedByHost("dropbox.com.example.net"), "HTTP");
  EXPECT_EQ(rig.NamedByServerName("client.dropbox.com"), "SSL DROPBOX");
  // The push appends whatever the newest entry is.
  EXPECT_EQ(rig.NamedByServerName("api.dropbox.com"), "SSL DROPBOX");
  EXPECT_EQ(rig.NamedByHost("www.dropbox.com", "DROPBOX"), "DROPBOX DROPBOX");
}

TEST(Dropbox, TeardownRemovesThePortHostAndTlsRules) {
  lyx::intrusive_ptr<IpPortRuleStore> ports(new (kLocalPool) IpPortRuleStore(SyncEventId::None));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
  {
    ClassifierRig<DropboxInspector> rig;
    EXPECT_EQ(ports->RuleCount(), 1u);
    rig.Destroy();
    EXPECT_EQ(ports->RuleCount(), 0u);
    EXPECT_EQ(rig.http->RuleCount(), 0u);
    EXPECT_TRUE(rig.tls.rules.empty());
  }
  InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
}

}  // namespace
}  // namespace zorv::testing
