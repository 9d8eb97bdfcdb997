#include "murb_runs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine_fixture.h"

extern char** environ;

namespace zorv::testing {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (fs::path(::testing::TempDir()) / "murb-runs-XXXXXX").string();
  if (mkdtemp(pattern.data())) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string ScratchDir::File(const std::string& name) const { return (fs::path(path_) / name).string(); }

std::vector<Outcome> RunMurbProcesses(const std::vector<std::vector<std::string>>& runs, const ScratchDir& scratch,
                                      unsigned parallel, std::chrono::seconds timeout) {
  return RunMurbProcesses(runs, std::vector<RunStreams>(runs.size()), scratch, parallel, timeout);
}

std::vector<Outcome> RunMurbProcesses(const std::vector<std::vector<std::string>>& runs,
                                      const std::vector<RunStreams>& streams, const ScratchDir& scratch,
                                      unsigned parallel, std::chrono::seconds timeout) {
  struct Running {
    pid_t pid;
    size_t index;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Outcome> outcomes(runs.size());
  std::vector<Running> running;
  std::string binary = MurbBinary();
  auto out_file = [&](size_t i) { return scratch.File("run" + std::to_string(i) + ".out"); };
  auto err_file = [&](size_t i) { return scratch.File("run" + std::to_string(i) + ".err"); };
  size_t next = 0;
  while (next < runs.size() || !running.empty()) {
    while (next < runs.size() && running.size() < parallel) {
      size_t i = next++;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      const RunStreams& io = streams.at(i);
      if (!io.input.empty()) posix_spawn_file_actions_addopen(&actions, 0, io.input.c_str(), O_RDONLY, 0);
      if (io.output_closed) {
        posix_spawn_file_actions_addclose(&actions, 1);
      } else {
        const std::string out = io.output.empty() ? out_file(i) : io.output;
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      }
      posix_spawn_file_actions_addopen(&actions, 2, err_file(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      std::vector<std::string> args = {binary};
      args.insert(args.end(), runs[i].begin(), runs[i].end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        outcomes[i].started = true;
        running.push_back({pid, i, std::chrono::steady_clock::now() + timeout});
      }
      posix_spawn_file_actions_destroy(&actions);
    }
    bool reaped = false;
    for (auto it = running.begin(); it != running.end();) {
      Outcome& o = outcomes[it->index];
      pid_t r = waitpid(it->pid, &o.status, WNOHANG);
      if (r == 0 && std::chrono::steady_clock::now() > it->deadline) {
        o.timed_out = true;
        kill(it->pid, SIGKILL);
        r = waitpid(it->pid, &o.status, 0);
      }
      if (r != 0) {
        o.out = Slurp(out_file(it->index));
        o.err = Slurp(err_file(it->index));
        it = running.erase(it);
        reaped = true;
      } else {
        ++it;
      }
    }
    if (!reaped && !running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return outcomes;
}

unsigned ParallelRuns() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

std::string CorpusDir() { return detail::FromEnvOr("MURB_CORPUS_DIR", "/work/shared/corpus/pcap"); }

std::vector<std::string> CorpusCaptures() {
  std::vector<std::string> paths;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(CorpusDir(), ec)) {
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string CheckExited(const Outcome& o) {
  if (!o.started) return "murb did not start";
  if (o.timed_out) return "murb did not finish";
  if (WIFSIGNALED(o.status)) return "murb died of signal " + std::to_string(WTERMSIG(o.status));
  if (!WIFEXITED(o.status)) return "murb stopped without exiting";
  return "";
}

}  // namespace zorv::testing
