// --stream and the groups of packets outside connections: a group is one
// line however long its pair stays quiet, as in the default report; and
// past the memory ceiling the least recently seen groups go early and are
// counted.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "murb_runs.h"
#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

namespace zorv {
namespace {

using namespace pktbuild;
using testing::CheckExited;
using testing::Outcome;
using testing::ScratchDir;

constexpr uint64_t kStart = 1700000000ull * 1000000;
constexpr uint64_t kSecond = 1000000;

Record EchoAt(uint64_t usec, const char* from, const char* to, uint16_t seq) {
  const Bytes ip = IcmpEchoPacket(Ip(from), Ip(to), false, 7, seq, Bytes(8, 0x61));
  return {usec, Ethernet(MacFor(Ip(to)), MacFor(Ip(from)), kEtherIpv4, ip)};
}

size_t CountLines(const std::string& out, const std::string& start) {
  size_t n = 0;
  for (size_t at = 0; (at = out.find(start, at)) != std::string::npos; at += start.size())
    if (at == 0 || out[at - 1] == '\n') ++n;
  return n;
}

Outcome RunOnEchoes(const ScratchDir& scratch, const std::vector<Record>& records, std::vector<std::string> args) {
  const std::string path = scratch.File("groups.pcap");
  EXPECT_TRUE(WriteFile(path, PcapFile(records, kLinkEthernet)));
  args.insert(args.begin(), {"--plugins", testing::PluginDir()});
  args.push_back(path);
  return testing::RunMurbProcesses({args}, scratch).front();
}

// Packets outside connections belong to no table that times them out: a
// pair quiet for longer than any timeout is still one group, streamed or
// not, and the two reports hold the same lines.
TEST(StreamGroupsTest, AQuietPairIsOneGroupWithAndWithoutStream) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  // The busy pair pings every 100 s; the quiet pair once, then 400 s and
  // an hour and a half later.
  std::vector<Record> records;
  uint64_t t = kStart;
  for (uint16_t i = 0; i < 8; ++i, t += 100 * kSecond) records.push_back(EchoAt(t, "192.0.2.1", "198.51.100.1", i));
  records.push_back(EchoAt(kStart + 1, "192.0.2.2", "198.51.100.2", 1));
  records.push_back(EchoAt(kStart + 1 + 400 * kSecond, "192.0.2.2", "198.51.100.2", 2));
  records.push_back(EchoAt(kStart + 1 + 5400 * kSecond, "192.0.2.2", "198.51.100.2", 3));
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.usec < b.usec; });
  const Outcome streamed = RunOnEchoes(scratch, records, {"--stream"});
  ASSERT_EQ(CheckExited(streamed), "") << streamed.err;
  const Outcome whole = RunOnEchoes(scratch, records, {});
  ASSERT_EQ(CheckExited(whole), "") << whole.err;
  for (const Outcome* o : {&streamed, &whole}) {
    EXPECT_EQ(CountLines(o->out, "ICMP 192.0.2.1 <-> 198.51.100.1 packets 8/0 "), 1u) << o->out;
    EXPECT_EQ(CountLines(o->out, "ICMP 192.0.2.2 <-> 198.51.100.2 packets 3/0 "), 1u) << o->out;
    EXPECT_EQ(CountLines(o->out, "ICMP "), 2u) << o->out;
  }
  EXPECT_EQ(streamed.out, whole.out);
}

// What the process counts against the ceiling before its first group, in
// MiB rounded down (the figure of --stats on a capture of one echo).
uint64_t StartMib(const ScratchDir& scratch, const std::vector<std::string>& args) {
  std::vector<std::string> with = args;
  with.insert(with.end(), {"--stats", "-o", "conn.memory_limit=0"});
  const Outcome o = RunOnEchoes(scratch, {EchoAt(kStart, "192.0.2.1", "198.51.100.1", 1)}, with);
  EXPECT_EQ(CheckExited(o), "") << o.err;
  const std::string label = "peak memory counted against the ceiling ";
  const size_t at = o.err.find(label);
  EXPECT_NE(at, std::string::npos) << o.err;
  return at == std::string::npos ? 0 : std::strtoull(o.err.c_str() + at + label.size(), nullptr, 10) >> 20;
}

TEST(StreamGroupsTest, PastTheCeilingTheLeastRecentlySeenGroupsGoEarlyAndAreCounted) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  std::vector<Record> records;
  constexpr int kPairs = 3000;
  for (int i = 0; i < kPairs; ++i) {
    const std::string from = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    records.push_back(EchoAt(kStart + static_cast<uint64_t>(i) * 1000, from.c_str(), "198.51.100.9", 1));
  }
  // A ceiling at most 1 MiB above what the process holds without any
  // group: a few hundred groups fill it.
  const std::string ceiling = "conn.memory_limit=" + std::to_string(StartMib(scratch, {"--stream"}) + 1);
  const Outcome o = RunOnEchoes(scratch, records, {"--stream", "--stats", "-o", ceiling});
  ASSERT_EQ(CheckExited(o), "") << o.err;
  EXPECT_EQ(CountLines(o.out, "ICMP 10.1."), static_cast<size_t>(kPairs));
  // Each new group past the ceiling ends up to two: most go early.
  const std::string label = "connections evicted early (memory ceiling): ";
  const size_t at = o.err.find(label);
  ASSERT_NE(at, std::string::npos) << o.err;
  const uint64_t evicted = std::strtoull(o.err.c_str() + at + label.size(), nullptr, 10);
  EXPECT_GE(evicted, uint64_t{kPairs / 2}) << o.err;
  EXPECT_LT(evicted, uint64_t{kPairs}) << o.err;
}

// A ceiling below what the workers hold before the first frame could only
// end every connection at once: murb says so in one line and reads nothing.
TEST(StreamGroupsTest, ACeilingBelowTheStartIsRefusedInOneLine) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::vector<Record> records = {EchoAt(kStart, "192.0.2.1", "198.51.100.1", 1)};
  for (const char* threads : {"1", "4"}) {
    for (const char* mode : {"--json", "--stream"}) {
      const Outcome o = RunOnEchoes(scratch, records, {mode, "--threads", threads, "-o", "conn.memory_limit=1"});
      ASSERT_TRUE(o.started);
      EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 2) << o.status << o.err;
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
      EXPECT_EQ(o.err.rfind("murb: conn.memory_limit=1 is below the ", 0), 0u) << o.err;
    }
  }
  // The figure it names is enough.
  const uint64_t start = StartMib(scratch, {"--threads", "4"});
  const Outcome o =
      RunOnEchoes(scratch, records, {"--threads", "4", "-o", "conn.memory_limit=" + std::to_string(start + 2)});
  EXPECT_EQ(CheckExited(o), "") << o.err;
  EXPECT_EQ(CountLines(o.out, "ICMP 192.0.2.1 <-> 198.51.100.1 packets 1/0 "), 1u) << o.out;
}

}  // namespace
}  // namespace zorv
