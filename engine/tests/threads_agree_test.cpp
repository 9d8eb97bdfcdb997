// murb reports every capture of the public corpus, when it is present, the
// same with one worker thread and with eight: text and JSON, every
// attribute.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "murb_runs.h"

namespace zorv {
namespace {

TEST(ThreadsAgree, PublicCorpusReportsAreTheSameWithOneAndEightWorkers) {
  std::vector<std::string> paths = testing::CorpusCaptures();
  if (paths.empty()) GTEST_SKIP() << testing::CorpusDir() << " is not here";
  // Per capture: text with 1 and 8 workers, then JSON with 1 and 8.
  std::vector<std::vector<std::string>> runs;
  for (const std::string& p : paths) {
    for (bool json : {false, true}) {
      for (const char* threads : {"1", "8"}) {
        std::vector<std::string> args = {"--plugins", testing::PluginDir(), "--threads", threads, "--attr", "all"};
        if (json) args.push_back("--json");
        args.push_back(p);
        runs.push_back(args);
      }
    }
  }
  testing::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  std::vector<testing::Outcome> outcomes = testing::RunMurbProcesses(runs, scratch, testing::ParallelRuns());
  for (size_t i = 0; i < outcomes.size(); i += 2) {
    const std::string& capture = paths[i / 4];
    const char* mode = i % 4 == 0 ? "text" : "json";
    const testing::Outcome& one = outcomes[i];
    const testing::Outcome& eight = outcomes[i + 1];
    ASSERT_EQ(testing::CheckExited(one), "") << capture;
    ASSERT_EQ(testing::CheckExited(eight), "") << capture;
    EXPECT_EQ(WEXITSTATUS(one.status), WEXITSTATUS(eight.status)) << capture;
    EXPECT_EQ(one.err, eight.err) << capture;
    EXPECT_TRUE(one.out == eight.out) << capture << " (" << mode << "): the reports differ; compare murb --threads 1"
                                      << " and --threads 8 --attr all on it";
  }
}

}  // namespace
}  // namespace zorv
