// The murb program on capture files that are missing, empty, damaged or
// valid: a damaged file gives one clear error line and a failure status,
// never a crash or a hang.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <random>

#include "engine_fixture.h"
#include "murb_runs.h"
#include "pktbuild/capture.h"

namespace zorv {
namespace {

using pktbuild::Bytes;

using testing::CheckExited;
using testing::Outcome;
using testing::ScratchDir;

// Runs murb on each capture, up to `parallel` at a time.
std::vector<Outcome> RunMurb(const std::vector<std::string>& captures, const ScratchDir& scratch,
                             unsigned parallel = 1) {
  std::vector<std::vector<std::string>> runs;
  for (const std::string& c : captures) runs.push_back({"--plugins", testing::PluginDir(), c});
  return testing::RunMurbProcesses(runs, scratch, parallel);
}

Outcome RunMurbOn(const std::string& capture, const ScratchDir& scratch) {
  return RunMurb({capture}, scratch).front();
}

// "" when murb failed cleanly on `path`, else what went wrong.
std::string CheckCleanFailure(const Outcome& o, const std::string& path) {
  if (std::string why = CheckExited(o); !why.empty()) return why;
  if (WEXITSTATUS(o.status) == 0) return "murb did not fail";
  std::string prefix = "murb: " + path + ": ";
  if (std::count(o.err.begin(), o.err.end(), '\n') != 1 || o.err.back() != '\n') {
    return "stderr is not exactly one line: '" + o.err + "'";
  }
  if (o.err.compare(0, prefix.size(), prefix) != 0) return "the error does not start with '" + prefix + "': " + o.err;
  if (o.err.size() <= prefix.size() + 1) return "the error says nothing after the file name";
  return "";
}

std::string CheckSuccess(const Outcome& o) {
  if (std::string why = CheckExited(o); !why.empty()) return why;
  if (WEXITSTATUS(o.status) != 0) return "exit status " + std::to_string(WEXITSTATUS(o.status)) + ": " + o.err;
  if (!o.err.empty()) return "unexpected stderr: " + o.err;
  return "";
}

// A short Ethernet capture with a whole TCP conversation and a UDP exchange.
pktbuild::Capture SmallCapture(uint32_t link_type = pktbuild::kLinkEthernet) {
  using pktbuild::Ip;
  using pktbuild::Text;
  pktbuild::Capture cap(link_type);
  pktbuild::TcpConversation(cap, {Ip("10.0.0.1"), 40000}, {Ip("10.0.0.2"), 80})
      .Handshake()
      .ClientSends(Text("GET / HTTP/1.1\r\nHost: a.example\r\n\r\n"))
      .ServerSends(Text("HTTP/1.1 204 No Content\r\n\r\n"))
      .Close();
  pktbuild::UdpExchange(cap, {Ip("fd00::1"), 5353}, {Ip("fd00::2"), 53}).ClientSends(Bytes(30, 1)).ServerSends(Bytes(60, 2));
  return cap;
}

Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }

// A pcap whose only record claims `captured` bytes of a frame of `wire`
// bytes, with all the captured bytes present.
Bytes PcapWithOneRecord(uint32_t snaplen, uint32_t captured, uint32_t wire) {
  return pktbuild::PcapFile({{1700000000000000, Bytes(captured, 0xAB), wire}}, pktbuild::kLinkEthernet, snaplen);
}

// Overwrites the little-endian word at `at`.
Bytes WithLe32(Bytes b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

Bytes RandomBytes(size_t n) {
  std::mt19937 rng(20240611);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

TEST(CaptureErrors, DamagedFilesGiveOneErrorLineAndAFailureStatus) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const Bytes pcap = SmallCapture().Pcap();
  const Bytes pcapng = SmallCapture().Pcapng();
  const size_t first_record = 24, first_epb = 28 + 20;
  struct Case {
    const char* name;
    Bytes content;
  } cases[] = {
      {"empty", {}},
      {"random", RandomBytes(4096)},
      {"pcap-cut-in-global-header", Prefix(pcap, 10)},
      {"pcap-cut-in-record-header", Prefix(pcap, first_record + 8)},
      {"pcap-cut-in-record-data", Prefix(pcap, first_record + 16 + 30)},
      {"pcap-cut-in-a-later-record", Prefix(pcap, pcap.size() - 5)},
      {"pcap-record-over-256k", PcapWithOneRecord(262144, 300000, 300000)},
      {"pcap-record-length-absurd", WithLe32(Prefix(pcap, first_record + 16 + 20), first_record + 8, 0xFFFFFFF0)},
      {"pcapng-cut-in-section-header", Prefix(pcapng, 12)},
      {"pcapng-cut-in-packet-block", Prefix(pcapng, first_epb + 40)},
      {"pcapng-cut-in-a-later-block", Prefix(pcapng, pcapng.size() - 3)},
      {"pcapng-block-length-absurd", WithLe32(pcapng, first_epb + 4, 0xFFFFFFF0)},
      {"pcapng-block-length-too-small", WithLe32(pcapng, first_epb + 4, 8)},
      {"pcapng-block-length-unaligned", WithLe32(pcapng, first_epb + 4, 45)},
  };
  std::vector<std::string> paths;
  for (auto& c : cases) {
    paths.push_back(scratch.File(c.name));
    ASSERT_TRUE(pktbuild::WriteFile(paths.back(), c.content)) << c.name;
  }
  paths.push_back(scratch.File("missing.pcap"));
  paths.push_back(scratch.File(""));  // the directory itself
  std::vector<Outcome> outcomes = RunMurb(paths, scratch, 4);
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(CheckCleanFailure(outcomes[i], paths[i]), "") << paths[i];
}

TEST(CaptureErrors, ErrorLinesSayWhatIsWrong) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const pktbuild::Capture cap = SmallCapture();
  const Bytes pcap = cap.Pcap();
  struct Case {
    const char* name;
    Bytes content;
    std::string expected;  // part of the error line
  } cases[] = {
      {"empty", {}, "empty file"},
      {"random", RandomBytes(100), "not a pcap or pcapng capture"},
      // Cut inside the last record: the line names that frame.
      {"cut", Prefix(pcap, pcap.size() - 5), "frame " + std::to_string(cap.records().size()) + ": truncated"},
  };
  for (auto& c : cases) {
    std::string path = scratch.File(c.name);
    ASSERT_TRUE(pktbuild::WriteFile(path, c.content));
    Outcome o = RunMurbOn(path, scratch);
    EXPECT_NE(o.err.find(c.expected), std::string::npos) << c.name << ": " << o.err;
  }
  std::string missing = scratch.File("missing.pcap");
  Outcome o = RunMurbOn(missing, scratch);
  EXPECT_EQ(o.err, "murb: " + missing + ": cannot open: No such file or directory\n");
}

TEST(CaptureErrors, ValidCapturesOfEveryFormatAndLinkTypeSucceed) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  struct Case {
    const char* name;
    Bytes content;
  } cases[] = {
      {"ethernet.pcap", SmallCapture().Pcap()},
      {"ethernet.pcapng", SmallCapture().Pcapng()},
      {"raw.pcap", SmallCapture(pktbuild::kLinkRaw).Pcap()},
      {"cooked.pcapng", SmallCapture(pktbuild::kLinkLinuxCooked).Pcapng()},
      {"headers-only.pcap", pktbuild::PcapFile({}, pktbuild::kLinkEthernet)},
      // Records longer than the snap length are cut to it by the reader.
      {"record-over-snaplen.pcap", PcapWithOneRecord(100, 200, 200)},
      // More bytes captured than were on the wire: taken as captured.
      {"captured-over-wire.pcap", PcapWithOneRecord(65535, 200, 10)},
  };
  std::vector<std::string> paths;
  for (auto& c : cases) {
    paths.push_back(scratch.File(c.name));
    ASSERT_TRUE(pktbuild::WriteFile(paths.back(), c.content)) << c.name;
  }
  paths.push_back(testing::SourceDir() + "/samples/demo.pcap");
  std::vector<Outcome> outcomes = RunMurb(paths, scratch, 4);
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(CheckSuccess(outcomes[i]), "") << paths[i];
}

// Every capture of the public corpus, when it is present: murb reads it to
// the end or stops with a clean error, never crashes or hangs.
TEST(CaptureErrors, PublicCorpusNeverCrashes) {
  std::vector<std::string> paths = testing::CorpusCaptures();
  if (paths.empty()) GTEST_SKIP() << testing::CorpusDir() << " is not here";
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  std::vector<Outcome> outcomes = RunMurb(paths, scratch, testing::ParallelRuns());
  size_t refused = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    const Outcome& o = outcomes[i];
    if (CheckSuccess(o).empty()) continue;
    std::string why = CheckCleanFailure(o, paths[i]);
    EXPECT_EQ(why, "") << paths[i];
    if (why.empty()) {
      ++refused;
      std::printf("refused: %s", o.err.c_str());
    }
  }
  std::printf("%zu captures, %zu refused\n", paths.size(), refused);
}

}  // namespace
}  // namespace zorv
