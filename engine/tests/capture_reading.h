// Reading a capture file the ways the host does, for the reader tests:
// frame by frame or a chunk at a time (checking the chunk's worker groups
// and jobs on the way), with read-ahead plans of every shape.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "capture_reader.h"
#include "link_layer.h"
#include "worker_assigner.h"
#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

namespace zorv {
namespace testing_reading {

using pktbuild::Bytes;

// What a reader made of a file: every frame, then how it ended.
struct Reading {
  bool opened = false;
  bool in_place = false;
  int link_type = -1;
  std::vector<std::tuple<Bytes, uint32_t, uint64_t>> frames;  // bytes, wire length, timestamp
  std::vector<int> links;                                      // each frame's link type
  int end = 0;                                                 // 0 end of file, -1 damaged
  std::string error;
};

inline Reading Read(const std::string& path, bool in_place, const ReadAheadPlan& plan = {}) {
  Reading r;
  CaptureReader reader;
  r.opened = reader.Open(path, in_place, nullptr, plan);
  if (!r.opened) {
    r.error = reader.error();
    return r;
  }
  r.in_place = reader.in_place();
  r.link_type = reader.link_type();
  CaptureFrame f;
  int status;
  while ((status = reader.Next(f)) == 1) {
    r.frames.emplace_back(Bytes(f.data, f.data + f.captured), f.length, f.usec);
    r.links.push_back(f.link_type >= 0 ? f.link_type : r.link_type);
  }
  r.end = status;
  r.error = reader.error();
  return r;
}

// Calls `read` with the path of a pipe that a thread writes `content`
// into, as a capture on standard input comes, and gives its result.
template <typename Read>
auto ReadThroughPipe(const Bytes& content, Read read) -> decltype(read(std::string())) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    return {};
  }
  // A reader that stops early leaves the writer an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    for (size_t done = 0; done < content.size();) {
      const ssize_t n = write(ends[1], content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(ends[1]);
  });
  auto result = read("/proc/self/fd/" + std::to_string(ends[0]));
  close(ends[0]);
  writer.join();
  return result;
}

// A chunk's jobs take each worker's frames in turn, none longer than a job;
// the full ones come in the capture order of their last frame, before the
// rest.
inline void ExpectJobsCover(const CaptureChunk& c, const ReadAheadPlan& plan) {
  std::vector<uint32_t> next(plan.workers);
  for (unsigned w = 1; w < plan.workers; ++w) next[w] = c.worker_end[w - 1];
  bool partial_seen = false;
  uint32_t last_full = 0;
  for (const CaptureChunk::Job& job : c.jobs) {
    ASSERT_LT(job.worker, plan.workers);
    EXPECT_EQ(job.begin, next[job.worker]);
    EXPECT_GT(job.end, job.begin);
    EXPECT_LE(job.end - job.begin, plan.job_frames);
    next[job.worker] = job.end;
    if (job.end - job.begin < plan.job_frames) {
      partial_seen = true;
      continue;
    }
    EXPECT_FALSE(partial_seen) << "a full job after the rest";
    EXPECT_GE(c.order[job.end - 1], last_full);
    last_full = c.order[job.end - 1];
  }
  for (unsigned w = 0; w < plan.workers; ++w) EXPECT_EQ(next[w], c.worker_end[w]);
}

// A chunk's clock: its latest stamp, and the clock at each frame from the
// chunk's start only where a stamp goes back.
inline void ExpectChunkClock(const CaptureChunk& c) {
  uint64_t latest = 0;
  bool backwards = false;
  std::vector<uint64_t> clocks;
  for (const ChunkFrame& f : c.frames) {
    backwards = backwards || f.usec < latest;
    latest = std::max(latest, f.usec);
    clocks.push_back(latest);
  }
  EXPECT_EQ(c.latest_usec, latest);
  EXPECT_EQ(c.clock_usec, backwards ? clocks : std::vector<uint64_t>{});
}

// The same a chunk at a time, with the frames grouped for `plan.workers`
// workers: each worker's list must hold exactly the frames assigned to it
// from the start of the capture, in capture order, and the chunks must
// follow each other without a gap.
inline Reading ReadChunks(const std::string& path, const ReadAheadPlan& plan) {
  Reading r;
  CaptureReader reader;
  r.opened = reader.Open(path, true, MapFrame, plan);
  if (!r.opened || !reader.in_place()) {
    r.error = reader.error();
    return r;
  }
  r.in_place = true;
  r.link_type = reader.link_type();
  uint64_t next_index = 0;
  bool last = false;
  // The workers as one thread assigns them in capture order.
  WorkerAssigner assigner(plan.workers);
  while (std::shared_ptr<const CaptureChunk> c = reader.NextChunk()) {
    EXPECT_FALSE(last) << "a chunk after the last";
    last = c->last;
    EXPECT_EQ(c->first_index, next_index);
    next_index += c->frames.size();
    std::vector<uint32_t> expected;
    uint32_t unsupported = 0;
    std::vector<uint32_t> worker(c->frames.size(), plan.workers);
    for (uint32_t i = 0; i < c->frames.size(); ++i)
      if (c->frames[i].mapping.kind >= 0) worker[i] = assigner.Assign(c->frames[i].mapping.hash);
    for (unsigned w = 0; w < plan.workers; ++w) {
      for (uint32_t i = 0; i < c->frames.size(); ++i) {
        if (worker[i] == w) expected.push_back(i);
      }
    }
    for (const ChunkFrame& f : c->frames) unsupported += f.mapping.kind < 0;
    EXPECT_EQ(c->order, expected);
    EXPECT_EQ(c->worker_end.size(), plan.workers);
    EXPECT_EQ(c->worker_end.empty() ? 0 : c->worker_end.back(), expected.size());
    EXPECT_EQ(c->unsupported, unsupported);
    ExpectJobsCover(*c, plan);
    EXPECT_TRUE(c->frame_links.empty() || c->frame_links.size() == c->frames.size());
    uint32_t unsupported_by_link = 0;
    for (const auto& [link, count] : c->unsupported_links) unsupported_by_link += count;
    if (!c->frame_links.empty()) EXPECT_EQ(unsupported_by_link, c->unsupported);
    ExpectChunkClock(*c);
    for (size_t i = 0; i < c->frames.size(); ++i) {
      const ChunkFrame& f = c->frames[i];
      r.frames.emplace_back(Bytes(f.data, f.data + f.captured), f.length, f.usec);
      r.links.push_back(c->frame_links.empty() ? r.link_type : c->frame_links[i]);
    }
    r.error = c->error;
  }
  EXPECT_TRUE(last) << "no last chunk";
  r.end = r.error.empty() ? 0 : -1;
  EXPECT_EQ(r.error, reader.error());
  return r;
}

// Ways to read a file in place that must all agree with libpcap: pieces so
// small that records lie across several of them, read by several threads.
struct PlanCase {
  const char* name;
  ReadAheadPlan plan;
};
inline const PlanCase kPlans[] = {
    {"default", {}},
    {"3 threads, 64-byte pieces", {3, 0, 64}},
    {"2 threads, 1000-byte pieces", {2, 0, 1000}},
    {"4 threads, 16-byte pieces", {4, 0, 16}},
};
inline const PlanCase kChunkPlans[] = {
    {"chunks for 3 workers, 2 threads, 100-byte pieces", {2, 3, 100, 2}},
    {"chunks for 1 worker, 1 thread, 7-byte pieces", {1, 1, 7, 1}},
    {"chunks for 8 workers, 3 threads", {3, 8, 512u << 10, 5}},
};

// Reads the file a chunk at a time with `plan`, holding every chunk, and
// expects each frame's bytes intact at the end: a chunk's frames keep
// their bytes while the reader goes on through later buffers.
inline void ExpectHeldChunksIntact(const std::string& path, const ReadAheadPlan& plan, const std::vector<Bytes>& frames) {
  CaptureReader reader;
  ASSERT_TRUE(reader.Open(path, true, MapFrame, plan));
  std::vector<std::shared_ptr<const CaptureChunk>> held;
  while (std::shared_ptr<const CaptureChunk> c = reader.NextChunk()) held.push_back(c);
  size_t i = 0;
  for (const auto& c : held) {
    for (const ChunkFrame& f : c->frames) {
      ASSERT_LT(i, frames.size());
      ASSERT_EQ(f.captured, frames[i].size());
      ASSERT_TRUE(std::equal(frames[i].begin(), frames[i].end(), f.data)) << "frame " << i;
      ++i;
    }
  }
  EXPECT_EQ(i, frames.size());
}

// A fixture with a directory of its own for the files it writes.
class CaptureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("murb-reader-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Write(const std::string& name, const Bytes& content) {
    std::string path = (dir_ / name).string();
    EXPECT_TRUE(pktbuild::WriteFile(path, content));
    return path;
  }

  std::filesystem::path dir_;
};

}  // namespace testing_reading
}  // namespace zorv
