// The adobe plug-in against stores of the test's own: what its table
// names, the conferencing media servers learnt from DNS answers, and the
// rules bind installs and teardown removes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "adobe_inspector.h"
#include "framework/rtmp/learnt_host_pair.h"
#include "testkit/learning_rig.h"

namespace zorv::testing {
namespace {

using Cases = std::vector<std::pair<const char*, const char*>>;

constexpr uint32_t kClient = 0x0A000001;  // 10.0.0.1
constexpr uint32_t kServer = 0xC0000201;  // 192.0.2.1
constexpr uint32_t kOther = 0xC6336401;   // 198.51.100.1

class AdobeTest : public ::testing::Test {
 protected:
  AdobeInspector* adobe() { return rig_.own(); }
  LearningRig<AdobeInspector> rig_;
};

TEST_F(AdobeTest, BindInstallsTheTableAndTeardownRemovesIt) {
  EXPECT_EQ(rig_.http->RuleCount(), 109u);
  EXPECT_EQ(rig_.tls.rules.size(), 8u);
  EXPECT_EQ(rig_.dns->RuleCount(), 1u);
  rig_.Destroy();
  EXPECT_EQ(rig_.http->RuleCount(), 0u);
  EXPECT_TRUE(rig_.tls.rules.empty());
  EXPECT_EQ(rig_.dns->RuleCount(), 0u);
}

TEST_F(AdobeTest, HostsRefererAndServerNames) {
  const Cases hosts = {
      {"www.adobe.com", "HTTP ADOBE"},
      {"adobe.com", "HTTP ADOBE"},
      {"ardownload.adobe.com", "HTTP ADOBE"},
      {"fpdownload.macromedia.com", "HTTP ADOBE"},
      {"macromedia.com", "HTTP ADOBE"},
      {"use.typekit.net", "HTTP ADOBE"},
      {"assets.adobedtm.com", "HTTP ADOBE"},
      {"metrics.site.example.omtrdc.net", "HTTP ADOBE"},
      {"dpm.demdex.net", "HTTP ADOBE"},
      {"t.ftcdn.net", "HTTP ADOBE"},
      {"munchkin.marketo.net", "HTTP ADOBE"},
      {"adobe.ly", "HTTP ADOBE"},
      {"www.adobe.ly", "HTTP"},  // the short-link domain by its bare name only
      {"meet123.adobeconnect.com", "HTTP ADOBE"},
      {"adobeconnect.com", "HTTP"},  // sub-domains only
      {"adobe.com.example.net", "HTTP"},
      {"notadobe.com", "HTTP"},
  };
  for (const auto& [host, names] : hosts) EXPECT_EQ(rig_.NamedByHost(host), names) << host;
  EXPECT_EQ(rig_.NamedByHost("www.adobe.com", "ADOBE"), "ADOBE");
  EXPECT_EQ(rig_.NamedByHeader("Referer", "http://get.adobe.com/reader/"), "HTTP ADOBE");
  EXPECT_EQ(rig_.NamedByHeader("Referer", "https://get.adobe.com/reader/"), "HTTP");
  const Cases names = {
      {"adobe.com", "SSL ADOBE"},
      {"helpx.adobe.com", "SSL ADOBE"},
      {"ims-na1.adobelogin.com", "SSL ADOBE"},
      {"cc-api-data.adobe.io", "SSL ADOBE"},
      {"meet27083742.adobeconnect.com", "SSL ADOBE"},
      {"use.typekit.net", "SSL"},  // a web-only row
  };
  for (const auto& [name, stack] : names) EXPECT_EQ(rig_.NamedByServerName(name), stack) << name;
}

TEST_F(AdobeTest, MediaServerNamesTeachTheirFirstAddress) {
  EXPECT_EQ(rig_.Answer("fms12.adobeconnect.com", {IpAddr(0, kServer), IpAddr(0, kOther), IpAddr(0, kOther + 1)}), 1u);
  ASSERT_EQ(rig_.pairs.pairs.size(), 1u);
  EXPECT_EQ(rig_.pairs.pairs[0].client, IpAddr(0, kClient));
  EXPECT_EQ(rig_.pairs.pairs[0].server, IpAddr(0, kServer));
  EXPECT_EQ(rig_.pairs.pairs[0].id, GetProtocolId("ADOBE"));
  rig_.Answer("meeting-emea3.adobeconnect.com", {IpAddr(0, kOther)});
  EXPECT_EQ(rig_.pairs.pairs.size(), 2u);
  // A conferencing name without either mark, a query's empty answer, an
  // address that names no single host: nothing.
  rig_.Answer("meet1.adobeconnect.com", {IpAddr(0, kServer)});
  rig_.Answer("fms13.adobeconnect.com", {});
  rig_.Answer("fms14.adobeconnect.com", {IpAddr(0, 0xFFFFFFFF)});
  EXPECT_EQ(rig_.Answer("fms.example.com", {IpAddr(0, kServer)}), 0u);
  EXPECT_EQ(rig_.pairs.pairs.size(), 2u);
  // Without the rtmp plug-in the pair is dropped.
  rig_.WithoutHostPairs();
  rig_.Answer("fms15.adobeconnect.com", {IpAddr(0, kServer)});
  EXPECT_EQ(rig_.pairs.pairs.size(), 2u);
}

TEST(AdobeNames, MarksAnywhereInTheName) {
  const std::pair<const char*, bool> cases[] = {
      {"fms1.adobeconnect.com", true}, {"na-fms.adobeconnect.com", true}, {"emea.adobeconnect.com", true},
      {"xemeax.adobeconnect.com", true}, {"fm.adobeconnect.com", false}, {"eme.adobeconnect.com", false},
      {"", false},
  };
  for (const auto& [name, media] : cases)
    EXPECT_EQ(AdobeInspector::IsMediaServerName(name, std::string(name).size()), media) << name;
  // The length bounds the search: "fms" just past it is not read.
  EXPECT_FALSE(AdobeInspector::IsMediaServerName("abcfms", 4));
}

TEST_F(AdobeTest, TheHandlerReadsOnlyAPairOfItsExactSize) {
  const LearntHostPair pair{IpAddr(0, kClient), IpAddr(0, kServer)};
  adobe()->OnHostPairEvent(&pair, sizeof pair + 1);
  adobe()->OnHostPairEvent(&pair, 0);
  const LearntHostPair group{IpAddr(0, 0xE0000001), IpAddr(0, kServer)};
  adobe()->OnHostPairEvent(&group, sizeof group);
  EXPECT_TRUE(rig_.pairs.pairs.empty());
  adobe()->OnHostPairEvent(&pair, sizeof pair);
  EXPECT_EQ(rig_.pairs.pairs.size(), 1u);
}

}  // namespace
}  // namespace zorv::testing
