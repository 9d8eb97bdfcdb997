// The evernote plug-in against stores of the test's own: what its rules
// name, that a second match adds nothing, and that its rules go with it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "evernote_inspector.h"
#include "testkit/classifier_rig.h"

namespace zorv::testing {
namespace {

TEST(Evernote, HostsUserAgentsAndServerNames) {
  ClassifierRig<EvernoteInspector> rig;
  EXPECT_EQ(rig.http->RuleCount(), 4u);
  EXPECT_EQ(rig.tls.Patterns(), (std::vector<std::string>{"*.evernote.com", "evernote.com", "app.yinxiang.com"}));
  const std::pair<const char*, const char*> hosts[] = {
      {"evernote.com", "HTTP EVERNOTE"},
      {"www.evernote.com", "HTTP EVERNOTE"},
      {"APP.YINXIANG.COM", "HTTP EVERNOTE"},
      {"www.yinxiang.com", "HTTP"},
      {"evernote.com.example.net", "HTTP"},
      {"notevernote.com", "HTTP"},
  };
  for (const auto& [host, names] : hosts) EXPECT_EQ(rig.NamedByHost(host), names) << host;
  const std::pair<const char*, const char*> agents[] = {
      {"Evernote/", "HTTP EVERNOTE"},
      {"Evernote/10.58.8 (Windows 10)", "HTTP EVERNOTE"},
      {"Mozilla/5.0 Evernote/7.2", "HTTP"},
      {"Evernote", "HTTP"},
  };
  for (const auto& [agent, names] : agents) EXPECT_EQ(rig.NamedByHeader("User-Agent", agent), names) << agent;
  EXPECT_EQ(rig.NamedByServerName("www.evernote.com"), "SSL EVERNOTE");
  EXPECT_EQ(rig.NamedByServerName("evernote.com"), "SSL EVERNOTE");
  EXPECT_EQ(rig.NamedByServerName("evernote.com.example.net"), "SSL");
}

TEST(Evernote, ASecondMatchDoesNotPushAgain) {
  ClassifierRig<EvernoteInspector> rig;
  EXPECT_EQ(rig.NamedByHost("www.evernote.com", "EVERNOTE"), "EVERNOTE");
}

TEST(Evernote, TeardownRemovesEveryRuleAndAMissingStoreIsSkipped) {
  {
    ClassifierRig<EvernoteInspector> rig;
    rig.Destroy();
    EXPECT_EQ(rig.http->RuleCount(), 0u);
    EXPECT_TRUE(rig.tls.rules.empty());
    EXPECT_EQ(rig.tls.removals, 3);
  }
  ClassifierRig<EvernoteInspector> without_tls(/*with_http=*/true, /*with_tls=*/false);
  EXPECT_EQ(without_tls.http->RuleCount(), 4u);
  EXPECT_TRUE(without_tls.tls.rules.empty());
}

}  // namespace
}  // namespace zorv::testing
