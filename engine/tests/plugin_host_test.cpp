// Loading plug-ins, refusing broken ones, and one instance per worker thread.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"
#include "plugin_host.h"
#include "worker_pool.h"
#include "zorv/configuration.h"

namespace zorv {
namespace {

bool Mentions(const std::vector<std::string>& errors, const std::string& what) {
  return std::any_of(errors.begin(), errors.end(), [&](auto& e) { return e.find(what) != std::string::npos; });
}

TEST(PluginHost, RefusesBrokenLibrariesAndKeepsTheRest) {
  PluginHost host;
  ASSERT_TRUE(host.LoadDirectory(testing::TestPluginDir()));
  ASSERT_EQ(host.plugins().size(), 1u);
  EXPECT_EQ(host.plugins()[0].name, "COUNTING");
  EXPECT_STREQ(host.plugins()[0].version.text, "3");
  EXPECT_TRUE(Mentions(host.errors(), "no 'query' entry"));
  EXPECT_TRUE(Mentions(host.errors(), "BADVER is built for version 5.0.0"));
  EXPECT_TRUE(Mentions(host.errors(), "INITFAIL failed to initialise"));
}

TEST(PluginHost, ASecondClaimOfAnIdentifierRefusesItsPluginWithOneLine) {
  {
    PluginHost host;
    ASSERT_TRUE(host.LoadDirectory(testing::TestPluginDir() + "/claims"));
    ASSERT_EQ(host.plugins().size(), 1u);
    EXPECT_EQ(host.plugins()[0].name, "CLAIMA");
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_NE(host.errors()[0].find("claimb.plg: refused: plug-in CLAIMB claims event identifier 4000 "
                                    "already belongs to plug-in CLAIMA"),
              std::string::npos)
        << host.errors()[0];
  }
  // Unloading gives the identifiers back: the other may claim them now.
  PluginHost host;
  ASSERT_TRUE(host.LoadFile(testing::TestPluginDir() + "/claims/claimb.plg"));
  EXPECT_TRUE(host.errors().empty());
}

TEST(PluginHost, MissingDirectoryIsAnError) {
  PluginHost host;
  EXPECT_FALSE(host.LoadDirectory("/nonexistent/plugins"));
  EXPECT_EQ(host.errors().size(), 1u);
}

TEST(PluginHost, RealPluginsLoadWithTheReleaseVersion) {
  PluginHost host;
  ASSERT_TRUE(host.LoadDirectory(testing::PluginDir()));
  EXPECT_TRUE(host.errors().empty());
  ASSERT_FALSE(host.plugins().empty());
  for (auto& p : host.plugins()) {
    EXPECT_EQ(p.version.major, 4u) << p.name;
    EXPECT_EQ(p.version.minor, 1u) << p.name;
    EXPECT_EQ(p.version.patch, 0u) << p.name;
    EXPECT_EQ(p.version.build, 42u) << p.name;
  }
  EXPECT_TRUE(std::is_sorted(host.plugins().begin(), host.plugins().end(),
                             [](auto& a, auto& b) { return a.name < b.name; }));
}

TEST(WorkerPool, EveryThreadHasItsOwnInstancesAndAllAreFreedAtTheEnd) {
  int64_t before = testing::LiveHeapBytes();
  {
    PluginHost host;
    ASSERT_TRUE(host.LoadDirectory(testing::PluginDir()));
    ASSERT_TRUE(host.LoadFile(testing::TestPluginDir() + "/counting.plg"));
    {
      WorkerPool pool(host, 4);
      EXPECT_EQ(std::string(Configuration::GetItem("counting.constructed").c_str()), "4");
      EXPECT_EQ(std::string(Configuration::GetItem("counting.bound").c_str()), "4");
    }
    EXPECT_EQ(std::string(Configuration::GetItem("counting.destroyed").c_str()), "4");
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

}  // namespace
}  // namespace zorv
