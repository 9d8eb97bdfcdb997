// The avsecurity plug-in against HTTP and TLS stores of the test's own:
// each vendor's hosts and user agents, the rows that are TLS rules too,
// a push that is not repeated, and the rules' removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/service_table_rig.h"
#include "avsecurity_classifier.h"

namespace zorv::testing {
namespace {

class AvsecurityTest : public ::testing::Test {
 protected:
  ServiceTableRig<AvsecurityClassifier> rig{&AvsecurityClassifier::InitPlugin};
};

TEST_F(AvsecurityTest, EachVendorByItsHostsAndUserAgents) {
  struct Case {
    const char* key;
    const char* value;
    const char* names;  // "" : nothing pushed
  };
  const Case cases[] = {
      {"Host", "update.avg.com", "AVG"},
      {"Host", "avg.com", ""},  // only the sub-domains
      {"Host", "personal.avira-update.com", "AVIRA"},
      {"Host", "dl1.avgate.net", "AVIRA"},
      {"Host", "dl3.avgate.net", ""},  // exact hosts only
      {"Host", "www.antivir.de", "AVIRA"},
      {"Host", "upgrade.bitdefender.com", "BDEFNDER"},
      {"Host", "www.bitdefender.co.uk", "BDEFNDER"},
      {"User-Agent", "BitDefender Update/7.2", "BDEFNDER"},
      {"User-Agent", "BitDefender", ""},  // the product name needs its space
      {"User-Agent", "Mozilla/5.0 BitDefender x", ""},
      {"Host", "download.eset.com", "ESET"},
      {"Host", "um10.eset.com", "ESET"},
      {"User-Agent", "ESS Update (Windows; U; 32bit)", "ESET"},
      {"Host", "updates.f-prot.com", "FPROT"},
      {"Host", "fpupdates.f-prot.com", "FPROT"},
      {"Host", "www.frisk.is", "FPROT"},
      {"Host", "kaspersky.com", "KASPRSKY"},
      {"Host", "dnl-01.geo.kaspersky.com", "KASPRSKY"},
      {"Host", "downloads.kaspersky-labs.com", "KASPRSKY"},
      {"Host", "kaspersky.ru", "KASPRSKY"},
      {"Host", "www.mcafee.com", "MCAFEE"},
      {"Host", "www.siteadvisor.com", "MCAFEE"},
      {"Host", "acs.pandasoftware.com", "PANDA"},
      {"Host", "pandasecurity.s3.amazonaws.com", "PANDA"},
      {"Host", "other.s3.amazonaws.com", ""},
      {"User-Agent", "Panda GP 1.0", "PANDA"},
      {"User-Agent", "Panda GP", ""},
      {"Host", "www.example.com", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.Named(c.key, c.value), c.names) << c.key << ": " << c.value;
}

TEST_F(AvsecurityTest, SixRowsAreTlsNameRulesToo) {
  std::vector<std::string> patterns = rig.tls().Patterns();
  std::sort(patterns.begin(), patterns.end());
  const std::vector<std::string> expected = {"*.avira.com",     "*.bitdefender.com", "*.kaspersky.com",
                                             "*.kaspersky.ru",  "*.mcafee.com",      "*.pandasecurity.com"};
  EXPECT_EQ(patterns, expected);
  EXPECT_EQ(rig.TlsNamed("*.kaspersky.ru"), "KASPRSKY");
  EXPECT_EQ(rig.TlsNamed("*.avira.com"), "AVIRA");
  for (const RecordingTlsNames::Rule& r : rig.tls().rules) EXPECT_EQ(r.priority, kPriorityDefault) << r.pattern;
}

TEST_F(AvsecurityTest, AVendorOnTopIsNotPushedAgain) {
  EXPECT_EQ(rig.NamedOnTopOf("ESET", "Host", "download.eset.com"), "ESET");
  EXPECT_EQ(rig.NamedOnTopOf("AVG", "Host", "download.eset.com"), "AVG ESET");
}

TEST_F(AvsecurityTest, TheTeardownRemovesEveryRule) {
  EXPECT_EQ(rig.http().RuleCount(), 50u);
  rig.own()->ExitThread();
  EXPECT_EQ(rig.http().RuleCount(), 0u);
  EXPECT_TRUE(rig.tls().rules.empty());
  rig.own()->Initialize();
  EXPECT_EQ(rig.http().RuleCount(), 50u);
}

}  // namespace
}  // namespace zorv::testing
