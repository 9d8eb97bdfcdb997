// --stream and the default report hold the same lines (sorted: the order
// differs by design), with one worker and with four, whatever the capture
// clock does: in order, stepping back (taps merged one after another),
// standing still, and one frame stamped far ahead.  The captures hold
// more frames than a tick, connections that close, reset, go idle past
// their timeout or stay open to the end, UDP conversations split by their
// idle timeout, and ICMP groups outside connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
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

constexpr uint64_t kSecond = 1000000;

const char kRequest[] = "GET /index.html HTTP/1.1\r\nHost: www.example.com\r\n\r\n";
const char kResponse[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string Host(int network, int n) {
  return "10." + std::to_string(network) + "." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

// About 8,600 frames over two and a half hours of capture time, in order.
std::vector<Record> Traffic() {
  Capture cap;
  cap.SetStep(200);
  const Endpoint web{Ip("192.0.2.80"), 80};
  const Endpoint dns{Ip("192.0.2.53"), 53};
  std::vector<TcpConversation> open;
  for (int i = 0; i < 900; ++i) {
    const Endpoint client{Ip(Host(1, i)), static_cast<uint16_t>(40000 + i)};
    TcpConversation c(cap, client, web);
    c.Handshake().ClientSends(Text(kRequest)).ServerSends(Text(kResponse));
    if (i % 5 == 0) {
      c.Reset();
    } else if (i % 7 != 0) {
      c.Close();  // the sevenths stay open: idle after an hour, or open at the end
    }
    // A conversation that pauses past the UDP timeout is two.
    UdpExchange u(cap, {Ip(Host(2, i % 40)), static_cast<uint16_t>(50000 + i % 40)}, dns);
    u.ClientSends(Text("query")).ServerSends(Text("answer"));
    if (i % 3 == 0) cap.AddIp(IcmpEchoPacket(Ip(Host(3, i % 25)), Ip("192.0.2.1"), false, 7, i, Text("ping")));
    cap.Advance(10 * kSecond);
  }
  return cap.records();
}

enum Clock { kInOrder, kStepsBack, kStandsStill, kJumpsAhead };

std::vector<Record> WithClock(std::vector<Record> records, Clock clock) {
  const uint64_t start = records.front().usec;
  const uint64_t span = records.back().usec - start;
  for (size_t i = 0; i < records.size(); ++i) {
    uint64_t& t = records[i].usec;
    switch (clock) {
      case kInOrder: break;
      case kStepsBack: t -= (i * 3 / records.size()) * (span / 3) + kSecond; break;  // three taps, each from the start
      case kStandsStill: t = start; break;
      case kJumpsAhead: if (i == records.size() / 3) t += 3650ull * 86400 * kSecond; break;
    }
  }
  return records;
}

std::vector<std::string> SortedLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(StreamAgreesTest, StreamedLinesAreTheDefaultReportsWhateverTheClock) {
  ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::vector<Record> traffic = Traffic();
  ASSERT_GT(traffic.size(), 8192u);  // at least two ticks
  const struct {
    Clock clock;
    const char* name;
  } clocks[] = {{kInOrder, "in order"}, {kStepsBack, "steps back"}, {kStandsStill, "stands still"},
                {kJumpsAhead, "jumps ahead"}};
  const std::vector<std::vector<std::string>> modes = {
      {"--threads", "1"}, {"--threads", "4"}, {"--stream", "--threads", "1"}, {"--stream", "--threads", "4"}};
  std::vector<std::vector<std::string>> runs;
  for (const auto& c : clocks) {
    const std::string path = scratch.File(std::string(c.name).replace(std::string(c.name).find(' '), 1, "_") + ".pcap");
    ASSERT_TRUE(WriteFile(path, PcapFile(WithClock(traffic, c.clock), kLinkEthernet)));
    for (const auto& mode : modes) {
      std::vector<std::string> args = {"--plugins", testing::PluginDir(), "-o", "threads.capture_order=1"};
      args.insert(args.end(), mode.begin(), mode.end());
      args.push_back(path);
      runs.push_back(args);
    }
  }
  const std::vector<Outcome> outcomes = testing::RunMurbProcesses(runs, scratch, testing::ParallelRuns());
  for (size_t c = 0; c < std::size(clocks); ++c) {
    const Outcome& reference = outcomes[c * modes.size()];
    ASSERT_EQ(CheckExited(reference), "") << reference.err;
    const std::vector<std::string> want = SortedLines(reference.out);
    EXPECT_GT(want.size(), 900u) << clocks[c].name;
    for (size_t m = 1; m < modes.size(); ++m) {
      const Outcome& o = outcomes[c * modes.size() + m];
      ASSERT_EQ(CheckExited(o), "") << o.err;
      std::vector<std::string> only_default, only_this;
      const std::vector<std::string> got = SortedLines(o.out);
      std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(only_default));
      std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(only_this));
      EXPECT_TRUE(only_default.empty() && only_this.empty())
          << "clock " << clocks[c].name << ", " << runs[c * modes.size() + m][4] << " " << runs[c * modes.size() + m][5]
          << ": " << only_default.size() << " lines only in the default report (first: "
          << (only_default.empty() ? "" : only_default.front()) << "), " << only_this.size()
          << " only here (first: " << (only_this.empty() ? "" : only_this.front()) << ")";
    }
  }
}

}  // namespace
}  // namespace zorv
