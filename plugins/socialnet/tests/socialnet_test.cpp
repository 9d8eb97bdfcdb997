// The socialnet plug-in against HTTP and TLS stores of the test's own:
// each network's hosts and referring pages, the rows that are TLS rules
// too, and the rules' removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/service_table_rig.h"
#include "socialnet_classifier.h"

namespace zorv::testing {
namespace {

class SocialnetTest : public ::testing::Test {
 protected:
  ServiceTableRig<SocialNetClassifier> rig{&SocialNetClassifier::InitPlugin};
};

TEST_F(SocialnetTest, EachNetworkByItsHostsAndReferers) {
  struct Case {
    const char* key;
    const char* value;
    const char* names;
  };
  const Case cases[] = {
      {"Host", "www.myspace.com", "MYSPACE"},
      {"Host", "x.myspacecdn.com", "MYSPACE"},
      {"Host", "www.linkedin.com", "LINKEDIN"},
      {"Host", "linkedin.com", ""},
      {"Referer", "http://www.linkedin.com/in/someone", "LINKEDIN"},
      {"Referer", "https://www.linkedin.com/in/someone", ""},
      {"Referer", "http://www.linkedin.com", ""},  // no path
      {"Host", "friendster.com", "FRNDSTER"},
      {"Host", "profiles.friendster.com", "FRNDSTER"},
      {"Host", "www.friendster.net", "FRNDSTER"},
      {"Referer", "http://friendster.com/games", "FRNDSTER"},
      {"Referer", "http://www.friendster.com/", "FRNDSTER"},
      {"Referer", "http://www.friendster.net/x", "FRNDSTER"},
      {"Referer", "http://friendster.net/x", ""},
      {"Host", "www.orkut.com", "ORKUT"},
      {"Host", "1.orkut.gmodules.com", "ORKUT"},
      {"Host", "www.gmodules.com", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.Named(c.key, c.value), c.names) << c.key << ": " << c.value;
}

TEST_F(SocialnetTest, TwoRowsAreTlsNameRulesToo) {
  std::vector<std::string> patterns = rig.tls().Patterns();
  std::sort(patterns.begin(), patterns.end());
  EXPECT_EQ(patterns, (std::vector<std::string>{"*.friendster.com", "*.linkedin.com"}));
  EXPECT_EQ(rig.TlsNamed("*.linkedin.com"), "LINKEDIN");
}

TEST_F(SocialnetTest, ANetworkOnTopIsNotPushedAgain) {
  EXPECT_EQ(rig.NamedOnTopOf("LINKEDIN", "Host", "www.linkedin.com"), "LINKEDIN");
}

TEST_F(SocialnetTest, TheTeardownRemovesEveryRule) {
  EXPECT_EQ(rig.http().RuleCount(), 12u);
  rig.own()->ExitThread();
  EXPECT_EQ(rig.http().RuleCount(), 0u);
  EXPECT_TRUE(rig.tls().rules.empty());
}

}  // namespace
}  // namespace zorv::testing
