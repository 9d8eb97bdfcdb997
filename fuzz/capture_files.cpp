// Capture files of any bytes: what the in-place reader hands on (frames,
// lengths, timestamps, the link type, where a damaged file ends) is what
// libpcap hands on for the same file, and each frame's mapping is what the
// host would work out of libpcap's copy.  The same again a chunk at a
// time, read by several threads in pieces of a few bytes, with each
// worker's list of frames checked against the frames' hashes.  pcapng
// files, which libpcap reads less of, are checked against themselves,
// and read through a pipe as from the file.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture_reader.h"
#include "fuzz_targets.h"
#include "link_layer.h"
#include "worker_assigner.h"

namespace zorv::fuzz {
namespace {

// The input as a file that both readers open by path, in memory.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("capture", MFD_CLOEXEC)) {
    for (size_t done = 0; fd_ >= 0 && done < size;) {
      ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) {
        close(fd_);
        fd_ = -1;
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

bool SameMapping(const FrameMapping& a, const FrameMapping& b) {
  return a.kind == b.kind && a.offset == b.offset && a.length == b.length && a.hash == b.hash;
}

// libpcap's reading of the file: each frame, its mapping, and the end.
struct Expected {
  std::vector<std::string> bytes;
  std::vector<std::pair<uint32_t, uint64_t>> lengths_and_times;
  std::vector<FrameMapping> mappings;
  bool damaged = false;
};

// Reads `file` a chunk at a time, by several threads in pieces small
// enough that records lie across them, and checks it against libpcap's.
void CheckChunks(const MemoryFile& file, const Expected& expected, uint32_t piece) {
  constexpr unsigned kWorkers = 3;
  constexpr uint32_t kJobFrames = 4;
  CaptureReader ours;
  FUZZ_CHECK(ours.Open(file.path(), true, MapFrame, {3, kWorkers, piece, kJobFrames}));
  FUZZ_CHECK(ours.in_place());
  size_t next = 0;
  bool last = false;
  WorkerAssigner assigner(kWorkers);  // as one thread assigns them in capture order
  while (std::shared_ptr<const CaptureChunk> c = ours.NextChunk()) {
    FUZZ_CHECK(!last && c->first_index == next);
    last = c->last;
    for (const ChunkFrame& f : c->frames) {
      FUZZ_CHECK(next < expected.bytes.size());
      FUZZ_CHECK(f.captured == expected.bytes[next].size());
      FUZZ_CHECK(f.captured == 0 || std::memcmp(f.data, expected.bytes[next].data(), f.captured) == 0);
      FUZZ_CHECK(f.length == expected.lengths_and_times[next].first && f.usec == expected.lengths_and_times[next].second);
      FUZZ_CHECK(SameMapping(f.mapping, expected.mappings[next]));
      ++next;
    }
    // Each worker's list: its frames, in capture order.
    FUZZ_CHECK(c->worker_end.size() == kWorkers);
    std::vector<uint32_t> worker(c->frames.size(), kWorkers);
    for (uint32_t i = 0; i < c->frames.size(); ++i)
      if (c->frames[i].mapping.kind >= 0) worker[i] = assigner.Assign(c->frames[i].mapping.hash);
    uint32_t at = 0;
    for (unsigned w = 0; w < kWorkers; ++w) {
      for (uint32_t i = 0; i < c->frames.size(); ++i) {
        if (worker[i] != w) continue;
        FUZZ_CHECK(at < c->worker_end[w] && c->order[at] == i);
        ++at;
      }
      FUZZ_CHECK(at == c->worker_end[w]);
    }
    FUZZ_CHECK(at == c->order.size());
    // Its jobs take each worker's frames in turn.
    uint32_t job_next[kWorkers] = {};
    for (unsigned w = 1; w < kWorkers; ++w) job_next[w] = c->worker_end[w - 1];
    for (const CaptureChunk::Job& job : c->jobs) {
      FUZZ_CHECK(job.worker < kWorkers && job.begin == job_next[job.worker] && job.end > job.begin);
      FUZZ_CHECK(job.end - job.begin <= kJobFrames);
      job_next[job.worker] = job.end;
    }
    for (unsigned w = 0; w < kWorkers; ++w) FUZZ_CHECK(job_next[w] == c->worker_end[w]);
    if (last) FUZZ_CHECK(c->error.empty() == !expected.damaged);
  }
  FUZZ_CHECK(last && next == expected.bytes.size());
}

// The same bytes through a pipe, which is read once from front to back:
// the same frames and the same end as from the file.
void CheckPcapngThroughPipe(const MemoryFile& file, const std::vector<std::string>& bytes, const std::string& error,
                            uint32_t piece) {
  int ends[2];
  FUZZ_CHECK(pipe2(ends, O_CLOEXEC) == 0);
  std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early leaves the writer an error
  std::thread writer([&] {
    const int in = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n; in >= 0 && (n = read(in, buffer, sizeof buffer)) > 0;) {
      if (write(ends[1], buffer, static_cast<size_t>(n)) != n) break;
    }
    if (in >= 0) close(in);
    close(ends[1]);
  });
  {
    CaptureReader pipe;
    FUZZ_CHECK(pipe.Open("/proc/self/fd/" + std::to_string(ends[0]), true, MapFrame, {2, 0, piece, 4}));
    FUZZ_CHECK(pipe.in_place());
    CaptureFrame f;
    size_t next = 0;
    int r;
    while ((r = pipe.Next(f)) == 1) {
      FUZZ_CHECK(next < bytes.size() && f.captured == bytes[next].size());
      FUZZ_CHECK(f.captured == 0 || std::memcmp(f.data, bytes[next].data(), f.captured) == 0);
      ++next;
    }
    FUZZ_CHECK(next == bytes.size() && pipe.error() == error && (r < 0) == !error.empty());
  }
  close(ends[0]);
  writer.join();
}

// A pcapng file is read by our own reader, which also reads what libpcap
// refuses (interfaces of several link types and snapshot lengths): read
// frame by frame and a chunk at a time in pieces of `piece` bytes, it
// must give the same frames, link types and end.
void CheckPcapngReadings(const MemoryFile& file, CaptureReader& frames, uint32_t piece) {
  std::vector<std::string> bytes;
  std::vector<std::pair<uint64_t, int>> times_and_links;
  CaptureFrame f;
  int r;
  while ((r = frames.Next(f)) == 1) {
    bytes.emplace_back(reinterpret_cast<const char*>(f.data), f.captured);
    times_and_links.emplace_back(f.usec, f.link_type);
  }
  CaptureReader chunks;
  FUZZ_CHECK(chunks.Open(file.path(), true, MapFrame, {3, 3, piece, 4}) && chunks.in_place());
  size_t next = 0;
  bool last = false;
  while (std::shared_ptr<const CaptureChunk> c = chunks.NextChunk()) {
    FUZZ_CHECK(!last && c->first_index == next && c->frame_links.size() == c->frames.size());
    last = c->last;
    for (size_t i = 0; i < c->frames.size(); ++i, ++next) {
      const ChunkFrame& cf = c->frames[i];
      FUZZ_CHECK(next < bytes.size() && cf.captured == bytes[next].size());
      FUZZ_CHECK(cf.captured == 0 || std::memcmp(cf.data, bytes[next].data(), cf.captured) == 0);
      FUZZ_CHECK(cf.usec == times_and_links[next].first && c->frame_links[i] == times_and_links[next].second);
    }
  }
  FUZZ_CHECK(last && next == bytes.size() && chunks.error() == frames.error() && (r < 0) == !frames.error().empty());
  CheckPcapngThroughPipe(file, bytes, frames.error(), piece);
}

}  // namespace

int CaptureFiles(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  FUZZ_CHECK(file.ok());
  CaptureReader ours;
  const bool opened = ours.Open(file.path(), true, MapFrame);
  if (!opened || !ours.in_place()) return 0;  // files the in-place reader leaves to libpcap
  if (size >= 4 && data[0] == 0x0A && data[1] == 0x0D && data[2] == 0x0D && data[3] == 0x0A) {
    CheckPcapngReadings(file, ours, 1 + (size > 28 ? data[28] : 0) % 200);
    return 0;
  }
  CaptureReader theirs;
  FUZZ_CHECK(theirs.Open(file.path(), false));
  FUZZ_CHECK(ours.link_type() == theirs.link_type());
  Expected expected;
  for (;;) {
    CaptureFrame a, b;
    const int ra = ours.Next(a);
    const int rb = theirs.Next(b);
    FUZZ_CHECK(ra == rb);
    if (ra <= 0) {
      FUZZ_CHECK(ours.error().empty() == theirs.error().empty());
      expected.damaged = ra < 0;
      break;
    }
    // A record longer than the snapshot length: libpcap cuts it there, the
    // in-place reader reads it whole.
    FUZZ_CHECK(a.captured == b.captured || (a.captured > b.captured && b.captured == ours.snapshot()));
    FUZZ_CHECK(a.length == (b.length > a.captured ? b.length : a.captured) && a.usec == b.usec);
    FUZZ_CHECK(b.captured == 0 || std::memcmp(a.data, b.data, b.captured) == 0);
    FUZZ_CHECK(a.mapping != nullptr);
    FrameMapping mapping;
    MapFrame(ours.link_type(), a.data, a.captured, &mapping);
    FUZZ_CHECK(SameMapping(*a.mapping, mapping));
    expected.bytes.emplace_back(reinterpret_cast<const char*>(a.data), a.captured);
    expected.lengths_and_times.emplace_back(a.length, a.usec);
    expected.mappings.push_back(mapping);
  }
  // Piece sizes from the input's own bytes, so the fuzzer moves the piece
  // ends over its records.
  const uint32_t piece = 1 + (size > 24 ? data[24] : 0) % 200;
  CheckChunks(file, expected, piece);
  return 0;
}

}  // namespace zorv::fuzz
