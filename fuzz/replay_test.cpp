// Every input under fuzz/regressions/TARGET/ (each once crashed, hung or
// broke a check) and under fuzz/corpus/TARGET/ runs through its target's
// entry function, wherever the unit tests are built.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace zorv::fuzz {
namespace {

namespace fs = std::filesystem;

// The files of one directory, in name order (none when it is absent).
std::vector<fs::path> Inputs(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// `rebuild`: inputs per engine worker (see EngineRebuildInterval); the
// worker in use at the end is torn down and checked too.
size_t ReplayAll(const char* kind, uint32_t rebuild) {
  SetEngineRebuildInterval(rebuild);
  size_t count = 0;
  for (const Target& t : kTargets) {
    for (const fs::path& p : Inputs(fs::path(MURB_FUZZ_DIR) / kind / t.name)) {
      std::ifstream in(p, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(p.string());
      EXPECT_EQ(t.entry(bytes.data(), bytes.size()), 0);
      ++count;
    }
  }
  SetEngineRebuildInterval(rebuild);
  return count;
}

// Each regression input on a fresh worker, as it is reproduced.
TEST(FuzzReplay, Regressions) { ReplayAll("regressions", 1); }

// The seeds in one run, as the fuzzer starts.
TEST(FuzzReplay, Seeds) { EXPECT_GT(ReplayAll("corpus", 1000), 0u); }

// libFuzzer cuts a seed longer than its -max_len to that length when it
// loads it: the frames beyond would never run.  fuzz/make_seeds.py
// --resplit cuts such seeds into several.
TEST(FuzzReplay, EveryInputFitsTheFuzzersLimit) {
  size_t count = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    for (const Target& t : kTargets) {
      for (const fs::path& p : Inputs(fs::path(MURB_FUZZ_DIR) / kind / t.name)) {
        EXPECT_LE(fs::file_size(p), kMaxInputBytes) << p.string();
        ++count;
      }
    }
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace zorv::fuzz
