// The craigslist plug-in against stores of the test's own: what its Host
// rules name, and that they go at the end.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "craigslist_classifier.h"
#include "testkit/classifier_rig.h"

namespace zorv::testing {
namespace {

TEST(Craigslist, CityAndCountrySitesAreNamedOnce) {
  ClassifierRig<CraigslistClassifier> rig;
  EXPECT_EQ(rig.http->RuleCount(), 27u);
  EXPECT_TRUE(rig.tls.rules.empty());
  const std::pair<const char*, const char*> cases[] = {
      {"sfbay.craigslist.org", "HTTP CRAIGSLI"},
      {"www.craigslist.org", "HTTP CRAIGSLI"},
      {"london.craigslist.co.uk", "HTTP CRAIGSLI"},
      {"TORONTO.CRAIGSLIST.CA", "HTTP CRAIGSLI"},
      {"tokyo.craigslist.jp", "HTTP CRAIGSLI"},
      {"images.craigslist.org", "HTTP CRAIGSLI"},
      {"craigslist.org", "HTTP"},  // the bare domain: no rule
      {"craigslist.org.example.net", "HTTP"},
      {"notcraigslist.org", "HTTP"},
  };
  for (const auto& [host, names] : cases) EXPECT_EQ(rig.NamedByHost(host), names) << host;
  // On top already: not pushed again.
  EXPECT_EQ(rig.NamedByHost("sfbay.craigslist.org", "CRAIGSLI"), "CRAIGSLI");
}

TEST(Craigslist, TheRulesHoldThePusherUntilTheyGo) {
  ClassifierRig<CraigslistClassifier> rig;
  lyx::intrusive_ptr<AppPusher> pusher(ThreadInstance<CraigslistClassifier>()->pusher());
  ASSERT_TRUE(pusher);
  EXPECT_EQ(pusher->id(), GetProtocolId("CRAIGSLI"));
  rig.Destroy();
  EXPECT_EQ(rig.http->RuleCount(), 0u);
  EXPECT_EQ(pusher->id(), GetProtocolId("CRAIGSLI"));  // the test's reference is the last one
}

TEST(Craigslist, WithoutTheHttpStoreNothingIsAdded) {
  ClassifierRig<CraigslistClassifier> rig(/*with_http=*/false);
  EXPECT_EQ(rig.http->RuleCount(), 0u);
  EXPECT_TRUE(rig.tls.rules.empty());
}

}  // namespace
}  // namespace zorv::testing
