// The salesforce plug-in against stores of the test's own: its Host and
// TLS name rules, what they name, and that they go at the end.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "salesforce_classifier.h"
#include "testkit/classifier_rig.h"

namespace zorv::testing {
namespace {

TEST(Salesforce, TheServiceAndItsPlatformOverHttpAndTls) {
  ClassifierRig<SalesforceClassifier> rig;
  EXPECT_EQ(rig.http->RuleCount(), 2u);
  EXPECT_EQ(rig.tls.Patterns(), (std::vector<std::string>{"*.salesforce.com", "*.force.com"}));
  const std::pair<const char*, const char*> cases[] = {
      {"login.salesforce.com", "SALSFRCE"},
      {"acme.my.salesforce.com", "SALSFRCE"},
      {"na1.salesforce.com", "SALSFRCE"},
      {"acme.lightning.force.com", "SALSFRCE"},
      {"salesforce.com", ""},
      {"salesforce.com.example.org", ""},
      {"workforce.com", ""},
  };
  for (const auto& [name, pushed] : cases) {
    const std::string suffix = *pushed ? std::string(" ") + pushed : "";
    EXPECT_EQ(rig.NamedByHost(name), "HTTP" + suffix) << name;
    EXPECT_EQ(rig.NamedByServerName(name), "SSL" + suffix) << name;
  }
  rig.Destroy();
  EXPECT_EQ(rig.http->RuleCount(), 0u);
  EXPECT_TRUE(rig.tls.rules.empty());
}

TEST(Salesforce, WithoutTheHttpStoreTheTlsRulesStillGoIn) {
  ClassifierRig<SalesforceClassifier> rig(/*with_http=*/false);
  EXPECT_EQ(rig.http->RuleCount(), 0u);
  EXPECT_EQ(rig.tls.rules.size(), 2u);
  rig.Destroy();
  EXPECT_TRUE(rig.tls.rules.empty());
}

}  // namespace
}  // namespace zorv::testing
