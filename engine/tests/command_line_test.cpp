// What a user meets at murb's command line, through the real program: a
// report that cannot be written, a mistyped -o key, a plug-in directory
// that yields nothing, numbers that are not decimal, and "-" for standard
// input.  Each failure is one line on stderr and exit status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "engine_fixture.h"
#include "murb_runs.h"
#include "pktbuild/capture.h"

namespace zorv {
namespace {

using pktbuild::Ip;
using testing::CheckExited;
using testing::Outcome;
using testing::RunStreams;
using testing::ScratchDir;

// Two connections: a TCP one the report names and a UDP exchange.
pktbuild::Capture TwoConnections() {
  pktbuild::Capture cap;
  pktbuild::TcpConversation(cap, {Ip("10.0.0.1"), 40000}, {Ip("10.0.0.2"), 80})
      .Handshake()
      .ClientSends(pktbuild::Text("GET / HTTP/1.1\r\nHost: a.example\r\n\r\n"))
      .ServerSends(pktbuild::Text("HTTP/1.1 204 No Content\r\n\r\n"))
      .Close();
  pktbuild::UdpExchange(cap, {Ip("10.0.0.3"), 5353}, {Ip("10.0.0.4"), 53})
      .ClientSends(pktbuild::Bytes(30, 1))
      .ServerSends(pktbuild::Bytes(60, 2));
  return cap;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int ExitStatus(const Outcome& o) { return WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1; }

// "" when murb failed with status 2 and exactly one stderr line matching
// `line` (a regular expression), else what it did.
std::string CheckRefusal(const Outcome& o, const std::string& line) {
  if (std::string why = CheckExited(o); !why.empty()) return why;
  if (ExitStatus(o) != 2) return "exit status " + std::to_string(ExitStatus(o)) + ", stderr: " + o.err;
  if (std::count(o.err.begin(), o.err.end(), '\n') != 1) return "not one line on stderr: " + o.err;
  if (!std::regex_search(o.err, std::regex(line))) return "stderr does not match '" + line + "': " + o.err;
  return "";
}

std::string CheckSuccess(const Outcome& o) {
  if (std::string why = CheckExited(o); !why.empty()) return why;
  if (ExitStatus(o) != 0) return "exit status " + std::to_string(ExitStatus(o)) + ": " + o.err;
  return "";
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    capture_ = scratch_.File("two.pcap");
    ASSERT_TRUE(TwoConnections().WritePcap(capture_));
  }
  // Every run with all the plug-ins, the capture last.
  std::vector<Outcome> Run(std::vector<std::vector<std::string>> runs, std::vector<RunStreams> streams = {}) {
    for (auto& args : runs) {
      args.insert(args.begin(), {"--plugins", testing::PluginDir()});
      args.push_back(capture_);
    }
    streams.resize(runs.size());
    return testing::RunMurbProcesses(runs, streams, scratch_, testing::ParallelRuns());
  }
  Outcome RunOne(std::vector<std::string> args, RunStreams streams = {}) { return Run({std::move(args)}, {streams}).front(); }

  ScratchDir scratch_;
  std::string capture_;
};

TEST_F(CommandLine, AReportThatCannotBeWrittenEndsTheRunWithTheReason) {
  const std::vector<std::vector<std::string>> variants = {
      {}, {"--threads", "4"}, {"--json"}, {"--stream"}, {"--stream", "--threads", "4"}, {"--attr", "all"}};
  std::vector<std::vector<std::string>> runs = variants;
  std::vector<RunStreams> streams(variants.size(), RunStreams{"", "/dev/full", false});
  for (const auto& v : variants) {
    runs.push_back(v);
    streams.push_back(RunStreams{"", "", true});
  }
  const std::vector<Outcome> outcomes = Run(runs, streams);
  for (size_t i = 0; i < runs.size(); ++i) {
    const bool full = i < variants.size();
    EXPECT_EQ(CheckRefusal(outcomes[i], full ? "^murb: writing the report: No space left on device\n$"
                                             : "^murb: writing the report: Bad file descriptor\n$"),
              "")
        << (full ? "/dev/full" : "closed") << " run " << i % variants.size();
  }
}

// Connections that end (reset) one after the other over many ticks of
// --stream: a report going nowhere stops the reading at the first lines
// written, long before the end of the capture.
TEST_F(CommandLine, AStreamedReportThatCannotBeWrittenStopsTheReadingAtOnce) {
  pktbuild::Capture cap;
  // 4 frames each, past thirty ticks of 4096 frames: the reader and the
  // workers' queues hold up to some 33,000 frames when the first write
  // fails on a busy machine, well under half of these.
  constexpr int kConnections = 30000;
  for (int i = 0; i < kConnections; ++i) {
    pktbuild::TcpConversation(cap, {Ip("10.1.0.1"), static_cast<uint16_t>(1024 + i)}, {Ip("10.2.0.2"), 80})
        .Handshake()
        .Reset();
  }
  const std::string path = scratch_.File("resets.pcap");
  ASSERT_TRUE(cap.WritePcap(path));
  const uint64_t frames = cap.records().size();
  std::vector<std::vector<std::string>> runs;
  std::vector<RunStreams> streams;
  for (const char* threads : {"1", "4"}) {
    for (const char* out : {"/dev/full", ""}) {
      runs.push_back({"--plugins", testing::PluginDir(), "--stream", "--stats", "--threads", threads, path});
      streams.push_back({"", out, false});
    }
  }
  // The runs that write the whole report read every frame: under a
  // sanitizer on a two-core machine, beside other tests, that takes a while.
  const std::vector<Outcome> outcomes =
      testing::RunMurbProcesses(runs, streams, scratch_, testing::ParallelRuns(), std::chrono::seconds(120));
  const std::regex packets("packets ([0-9]+) bytes");
  for (size_t i = 0; i < runs.size(); ++i) {
    const Outcome& o = outcomes[i];
    ASSERT_EQ(CheckExited(o), "");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.err, m, packets)) << o.err;
    const uint64_t read = std::stoull(m[1]);
    if (i % 2 == 0) {
      EXPECT_EQ(ExitStatus(o), 2) << o.err;
      EXPECT_NE(o.err.find("murb: writing the report: No space left on device\n"), std::string::npos) << o.err;
      EXPECT_LT(read, frames / 2) << "run " << i;
    } else {
      EXPECT_EQ(ExitStatus(o), 0) << o.err;
      EXPECT_EQ(read, frames);
    }
  }
}

TEST_F(CommandLine, AnOverrideMustNameAnItemOfTheLoadedPlugInsOrTheEngine) {
  const std::vector<Outcome> o = Run({
      {"-o", "ipv4.defrag=1"},          // a typo
      {"-o", "ip.defrag=1"},            // the item
      {"-o", "ip.defrag=7"},            // a value its validator refuses
      {"-o", "customrule.TCP=9090"},    // an item with a validator and no default
      {"-o", "conn.memory_limit=512"},  // read by the engine's own report
  });
  EXPECT_EQ(CheckRefusal(o[0], "^murb: -o ipv4\\.defrag: unknown configuration item: .*nearest: "
                               "(ipv6\\.defrag, ip\\.defrag|ip\\.defrag, ipv6\\.defrag)"),
            "");
  EXPECT_EQ(CheckSuccess(o[1]), "");
  EXPECT_EQ(CheckRefusal(o[2], "^murb: configuration item ip\\.defrag refuses the value '7'\n$"), "");
  EXPECT_EQ(CheckSuccess(o[3]), "");
  EXPECT_EQ(CheckSuccess(o[4]), "");
}

// An item is known once a loaded plug-in declares it: with only the test
// plug-ins, "ip.defrag" is nobody's, the counting plug-in's items are.
TEST_F(CommandLine, AnItemOfAPlugInNotLoadedIsRefused) {
  std::vector<std::vector<std::string>> runs = {
      {"--plugins", testing::TestPluginDir(), "-o", "ip.defrag=1", capture_},
      {"--plugins", testing::TestPluginDir(), "-o", "counting.bound=0", capture_},
  };
  const std::vector<Outcome> o = testing::RunMurbProcesses(runs, scratch_, 2);
  EXPECT_NE(o[0].err.find("murb: -o ip.defrag: unknown configuration item"), std::string::npos) << o[0].err;
  EXPECT_EQ(ExitStatus(o[0]), 2);
  EXPECT_EQ(ExitStatus(o[1]), 0) << o[1].err;
}

TEST_F(CommandLine, APlugInDirectoryThatYieldsNoPlugInEndsTheRun) {
  namespace fs = std::filesystem;
  const std::string empty = scratch_.File("empty");
  const std::string refused = scratch_.File("refused");
  ASSERT_TRUE(fs::create_directory(empty));
  ASSERT_TRUE(fs::create_directory(refused));
  std::ofstream(refused + "/junk.plg") << "not a library";
  std::vector<std::vector<std::string>> runs = {
      {"--plugins", empty, capture_},
      {"--plugins", refused, capture_},
      {"--plugins", empty, "--list"},
      {"--plugins", testing::TestPluginDir(), capture_},  // some refused, one loaded
  };
  const std::vector<Outcome> o = testing::RunMurbProcesses(runs, scratch_, 4);
  EXPECT_EQ(CheckRefusal(o[0], "^murb: " + empty + ": no plug-in loaded\n$"), "");
  EXPECT_EQ(ExitStatus(o[1]), 2) << o[1].err;
  EXPECT_NE(o[1].err.find("junk.plg: cannot load"), std::string::npos) << o[1].err;
  EXPECT_NE(o[1].err.find("murb: " + refused + ": no plug-in loaded\n"), std::string::npos) << o[1].err;
  EXPECT_EQ(CheckRefusal(o[2], "no plug-in loaded"), "");
  EXPECT_EQ(ExitStatus(o[3]), 0) << o[3].err;
  EXPECT_NE(o[3].err.find("refused"), std::string::npos) << o[3].err;
  EXPECT_EQ(o[3].err.find("no plug-in loaded"), std::string::npos) << o[3].err;
}

TEST_F(CommandLine, NumbersAreDecimal) {
  const std::vector<std::string> refused = {"0x8", "08x", "+8", " 8", "8 ", "-1", "", "0", "65", "99999999999999999999"};
  std::vector<std::vector<std::string>> runs = {{"--threads", "010", "--diag"}};
  for (const std::string& n : refused) runs.push_back({"--threads", n});
  const std::vector<Outcome> o = Run(runs);
  ASSERT_EQ(CheckSuccess(o[0]), "");
  EXPECT_NE(o[0].out.find("\nworker 9:\n"), std::string::npos);
  EXPECT_EQ(o[0].out.find("\nworker 10:\n"), std::string::npos);
  for (size_t i = 0; i < refused.size(); ++i) {
    EXPECT_TRUE(CheckExited(o[i + 1]).empty() && ExitStatus(o[i + 1]) == 2) << "'" << refused[i] << "'";
    EXPECT_EQ(o[i + 1].err.rfind("murb: --threads wants a decimal number from 1 to 64, not '" + refused[i] + "'\n", 0),
              0u)
        << o[i + 1].err;
  }
}

// Every failure, of the command line or of what it asks for, is one line
// on stderr and exit status 2, and nothing on standard output; the usage
// text is --help's alone.  Each beside the run that succeeds.
TEST_F(CommandLine, EveryFailureIsOneLineAndExitStatusTwo) {
  const std::string missing = scratch_.File("no-such-folder");
  const RunStreams full{"", "/dev/full", false};
  const std::string no_space = "^murb: writing to standard output: No space left on device\n$";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    RunStreams streams;
    std::string line;  // "" for the run that succeeds
  } cases[] = {
      {"--list to a full disk", {"--list"}, full, no_space},
      {"--list", {"--list"}, {}, ""},
      {"--help to a full disk", {"--help"}, full, no_space},
      {"-h to a full disk", {"-h"}, full, no_space},
      {"--help", {"--help"}, {}, ""},
      {"a plug-in folder that does not exist", {"--plugins", missing},
       {},
       "^murb: " + missing + ": cannot read plug-in directory: No such file or directory\n$"},
      {"an unknown option", {"--bogus"}, {}, "^murb: unknown option '--bogus' \\(murb --help lists the options\\)\n$"},
      {"an unknown option after others", {"--json", "-x"}, {}, "^murb: unknown option '-x' \\("},
      {"a custom rule its plug-in refuses", {"-o", "customrule.SKYPE=user=alice"},
       {},
       "^murb: -o customrule\\.SKYPE=user=alice: its plug-in finds the rule invalid\n$"},
      {"the same with four workers", {"--threads", "4", "-o", "customrule.SKYPE=user=alice"},
       {},
       "^murb: -o customrule\\.SKYPE=user=alice: its plug-in finds the rule invalid\n$"},
      {"the same under --stream", {"--stream", "-o", "customrule.SKYPE=user=alice"},
       {},
       "^murb: -o customrule\\.SKYPE=user=alice: its plug-in finds the rule invalid\n$"},
      {"a custom rule its plug-in takes", {"-o", "customrule.SKYPE=username=alice"}, {}, ""},
      {"a custom rule its plug-in cannot store, beside one it takes",
       {"-o", "customrule.TCP=6:80", "-o", "customrule.HTTP=url=/a"},
       {},
       "^murb: -o customrule\\.HTTP=url=/a: its plug-in did not store the rule\n$"},
  };
  std::vector<std::vector<std::string>> runs;
  std::vector<RunStreams> streams;
  for (const Case& c : cases) {
    runs.push_back(c.args);
    streams.push_back(c.streams);
  }
  // Without a capture, or with an option that wants a value last.
  std::vector<std::vector<std::string>> bare = {{"--plugins", testing::PluginDir()},
                                                {"--plugins", testing::PluginDir(), capture_, "--threads"}};
  const std::vector<Outcome> o = Run(runs, streams);
  const std::vector<Outcome> b = testing::RunMurbProcesses(bare, scratch_, 2);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    if (c.line.empty()) {
      EXPECT_EQ(CheckSuccess(o[i]), "") << c.name;
      EXPECT_FALSE(o[i].out.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(CheckRefusal(o[i], c.line), "") << c.name;
    EXPECT_EQ(o[i].out, "") << c.name;
  }
  EXPECT_EQ(o[4].out.rfind("usage: murb", 0), 0u) << o[4].out;
  EXPECT_EQ(CheckRefusal(b[0], "^murb: no capture file given \\(murb --help lists the options\\)\n$"), "");
  EXPECT_EQ(CheckRefusal(b[1], "^murb: option --threads needs a value\n$"), "");
}

// "-" is standard input, read from a file and from a pipe (a FIFO): the
// report is the one of the named file.
TEST_F(CommandLine, ADashReadsTheCaptureFromStandardInput) {
  const std::string fifo = scratch_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread feeder([&] { std::ofstream(fifo, std::ios::binary) << Slurp(capture_); });
  const std::string plugins = testing::PluginDir();
  std::vector<std::vector<std::string>> runs = {
      {"--plugins", plugins, capture_}, {"--plugins", plugins, "-"}, {"--plugins", plugins, "-r", "-"},
      {"--plugins", plugins, "--threads", "4", "-"}, {"--plugins", plugins, "-"}};
  std::vector<RunStreams> streams = {{}, {capture_}, {capture_}, {capture_}, {fifo}};
  const std::vector<Outcome> o = testing::RunMurbProcesses(runs, streams, scratch_, 5);
  feeder.join();
  ASSERT_EQ(CheckSuccess(o[0]), "");
  EXPECT_NE(o[0].out.find("[ETH IP TCP HTTP]"), std::string::npos) << o[0].out;
  for (size_t i = 1; i < o.size(); ++i) {
    EXPECT_EQ(CheckSuccess(o[i]), "") << "run " << i;
    EXPECT_EQ(o[i].out, o[0].out) << "run " << i;
  }
}

// A pcapng capture of two link types (Ethernet and raw IP) through a pipe:
// read whole, as from its file, with one worker and with four; and one
// long enough to take many of the reader's buffers.
TEST_F(CommandLine, APcapngCaptureReadsFromAPipeAsFromItsFile) {
  auto two_links = [](int connections) {
    pktbuild::Capture ethernet;
    pktbuild::Capture raw(pktbuild::kLinkRaw);
    for (int i = 0; i < connections; ++i) {
      const auto port = static_cast<uint16_t>(20000 + i);
      pktbuild::TcpConversation(ethernet, {Ip("10.0.0.1"), port}, {Ip("10.0.0.2"), 80})
          .Handshake()
          .ClientSends(pktbuild::Text("GET / HTTP/1.1\r\nHost: a.example\r\n\r\n"))
          .ServerSends(pktbuild::Text("HTTP/1.1 204 No Content\r\n\r\n"))
          .Close();
      pktbuild::UdpExchange(raw, {Ip("10.0.1.3"), port}, {Ip("10.0.1.4"), 53})
          .ClientSends(pktbuild::Bytes(30, 1))
          .ServerSends(pktbuild::Bytes(60, 2));
    }
    return pktbuild::PcapngFile({{pktbuild::kLinkEthernet, 262144, false, ethernet.records()},
                                 {pktbuild::kLinkRaw, 262144, false, raw.records()}});
  };
  const std::string plugins = testing::PluginDir();
  for (const int connections : {1, 3000}) {
    const std::string file = scratch_.File("two-links.pcapng");
    ASSERT_TRUE(pktbuild::WriteFile(file, two_links(connections)));
    std::vector<std::vector<std::string>> runs;
    std::vector<RunStreams> streams;
    std::vector<std::string> fifos;
    for (const char* threads : {"1", "4"}) {
      runs.push_back({"--plugins", plugins, "--threads", threads, file});
      streams.push_back({});
      fifos.push_back(scratch_.File(std::string("fifo") + threads));
      ASSERT_EQ(mkfifo(fifos.back().c_str(), 0600), 0);
      runs.push_back({"--plugins", plugins, "--threads", threads, "-"});
      streams.push_back({fifos.back()});
    }
    std::vector<std::thread> feeders;
    for (const std::string& fifo : fifos) feeders.emplace_back([&, fifo] { std::ofstream(fifo, std::ios::binary) << Slurp(file); });
    const std::vector<Outcome> o = testing::RunMurbProcesses(runs, streams, scratch_, 4);
    for (std::thread& t : feeders) t.join();
    for (const std::string& fifo : fifos) std::filesystem::remove(fifo);
    ASSERT_EQ(CheckSuccess(o[0]), "");
    EXPECT_NE(o[0].out.find("[ETH IP TCP HTTP]"), std::string::npos) << o[0].out;
    EXPECT_NE(o[0].out.find("[IP UDP DNS]"), std::string::npos) << o[0].out;
    for (size_t i = 1; i < o.size(); ++i) {
      EXPECT_EQ(CheckSuccess(o[i]), "") << connections << " connections, run " << i;
      EXPECT_EQ(o[i].out, o[0].out) << connections << " connections, run " << i;
    }
  }
}

}  // namespace
}  // namespace zorv
