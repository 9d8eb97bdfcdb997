// Test support: runs of the murb program in child processes, several at a
// time, each with its output in files of a scratch directory.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zorv::testing {

// A scratch directory that is removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File(const std::string& name) const;
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

// What one run of murb did.
struct Outcome {
  bool started = false;
  bool timed_out = false;
  int status = 0;  // as from waitpid
  std::string out;
  std::string err;
};

// Runs murb once per argument list (the program name is added), up to
// `parallel` at a time; a run that outlasts `timeout` is killed.
std::vector<Outcome> RunMurbProcesses(const std::vector<std::vector<std::string>>& runs, const ScratchDir& scratch,
                                      unsigned parallel = 1,
                                      std::chrono::seconds timeout = std::chrono::seconds(30));

// Where a run's standard input and output are.
struct RunStreams {
  std::string input;          // a file (or FIFO) read as standard input; "" keeps the test's own
  std::string output;         // a file written as standard output; "" a file of the scratch directory
  bool output_closed = false;  // standard output closed, not opened at all
};
// The same, each run with its own streams (one per run).
std::vector<Outcome> RunMurbProcesses(const std::vector<std::vector<std::string>>& runs,
                                      const std::vector<RunStreams>& streams, const ScratchDir& scratch,
                                      unsigned parallel = 1,
                                      std::chrono::seconds timeout = std::chrono::seconds(30));

// How many runs at a time suit this machine.
unsigned ParallelRuns();

// The public corpus: MURB_CORPUS_DIR, else /work/shared/corpus/pcap.
std::string CorpusDir();
// Its captures, sorted; none when it is absent.
std::vector<std::string> CorpusCaptures();

// "" when murb ran and exited by itself, else what went wrong.
std::string CheckExited(const Outcome& o);

}  // namespace zorv::testing
