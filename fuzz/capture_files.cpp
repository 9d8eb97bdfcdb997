// Capture files of any bytes: what the in-place reader hands on (frames,
// lengths, timestamps, the link type, where a damaged file ends) is what
// libpcap hands on for the same file, and each frame's mapping is what the
// host would work out of libpcap's copy.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "capture_reader.h"
#include "fuzz_targets.h"
#include "link_layer.h"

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

}  // namespace

int CaptureFiles(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  FUZZ_CHECK(file.ok());
  CaptureReader ours;
  const bool opened = ours.Open(file.path(), true, MapFrame);
  if (!opened || !ours.in_place()) return 0;  // files the in-place reader leaves to libpcap
  CaptureReader theirs;
  FUZZ_CHECK(theirs.Open(file.path(), false));
  FUZZ_CHECK(ours.link_type() == theirs.link_type());
  for (;;) {
    CaptureFrame a, b;
    const int ra = ours.Next(a);
    const int rb = theirs.Next(b);
    FUZZ_CHECK(ra == rb);
    if (ra <= 0) {
      FUZZ_CHECK(ours.error().empty() == theirs.error().empty());
      return 0;
    }
    FUZZ_CHECK(a.captured == b.captured && a.length == b.length && a.usec == b.usec);
    FUZZ_CHECK(a.captured == 0 || std::memcmp(a.data, b.data, a.captured) == 0);
    FUZZ_CHECK(a.mapping != nullptr);
    FrameMapping expected;
    MapFrame(theirs.link_type(), b.data, b.captured, &expected);
    FUZZ_CHECK(SameMapping(*a.mapping, expected));
  }
}

}  // namespace zorv::fuzz
