// The capture's clock never moves backwards, whichever way the file is
// read: frame by frame, or a chunk at a time on several reading threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture_clock.h"
#include "capture_reading.h"
#include "murb_runs.h"
#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

namespace zorv {
namespace {

using namespace testing_reading;

TEST(CaptureClockTest, TakesTheLatestStampSoFar) {
  struct Case {
    std::vector<uint64_t> stamps;
    std::vector<uint64_t> clocks;
  } cases[] = {
      {{5, 6, 9}, {5, 6, 9}},
      {{5, 3, 7, 2, 8}, {5, 5, 7, 7, 8}},
      {{9, 9, 0}, {9, 9, 9}},
  };
  for (const Case& c : cases) {
    CaptureClock clock;
    std::vector<uint64_t> got;
    for (uint64_t s : c.stamps) got.push_back(clock.At(s));
    EXPECT_EQ(got, c.clocks);
  }
}

// Two taps' frames merged one after the other: the stamps jump back by
// hours at each change of tap.
pktbuild::Capture MergedTaps() {
  constexpr uint64_t kHours = 5ull * 3600 * 1000000;
  pktbuild::Capture cap;
  const uint64_t start = cap.now();
  for (uint64_t round = 0; round < 40; ++round) {
    for (uint64_t tap = 0; tap < 2; ++tap) {
      cap.SetTime(start + tap * kHours + round * 1000000);
      const pktbuild::Endpoint client{pktbuild::Ip(tap ? "10.2.0.3" : "10.1.0.2"), 40000};
      cap.AddIp(pktbuild::UdpPacket(client, {pktbuild::Ip("192.0.2.9"), 500}, pktbuild::Bytes(40, 0x5A)));
    }
  }
  return cap;
}

// Read a chunk at a time, each frame's clock is the latest stamp of the
// chunks before and of its own chunk up to it: the latest stamp of the file
// so far, the same as frame by frame.
TEST(CaptureClockTest, ChunksCarryTheClockOfTheFileSoFar) {
  testing::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const pktbuild::Capture cap = MergedTaps();
  std::vector<uint64_t> expected;
  CaptureClock file_clock;
  for (const pktbuild::Record& r : cap.records()) expected.push_back(file_clock.At(r.usec));
  const std::string files[] = {scratch.File("taps.pcap"), scratch.File("taps.pcapng")};
  ASSERT_TRUE(pktbuild::WriteFile(files[0], cap.Pcap()));
  ASSERT_TRUE(pktbuild::WriteFile(files[1], cap.Pcapng()));
  for (const std::string& path : files) {
    for (const PlanCase& p : kChunkPlans) {
      CaptureReader reader;
      ASSERT_TRUE(reader.Open(path, true, MapFrame, p.plan)) << path;
      std::vector<uint64_t> got;
      CaptureClock chunks;
      while (std::shared_ptr<const CaptureChunk> c = reader.NextChunk()) {
        ExpectChunkClock(*c);
        const uint64_t before = chunks.now();
        chunks.At(c->latest_usec);
        for (uint32_t i = 0; i < c->frames.size(); ++i) got.push_back(ChunkClockAt(*c, i, before));
      }
      EXPECT_EQ(got, expected) << path << ", " << p.name;
    }
  }
}

}  // namespace
}  // namespace zorv
