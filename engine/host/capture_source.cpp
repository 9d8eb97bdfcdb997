#include "capture_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "read_buffer_pool.h"

namespace zorv {
namespace {

// What a pipe skips over is read in pieces of this size.
constexpr uint32_t kSkipBytes = 64 * 1024;
// How long a read of a pipe waits before it looks for a cancel again.
constexpr int kCancelCheckMs = 100;
// A pipe's kept bytes above this are given back once they are dropped.
constexpr size_t kKeptBytesKept = 4u << 20;

}  // namespace

CaptureSource::~CaptureSource() {
  if (fd_ >= 0) close(fd_);
}

int CaptureSource::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool CaptureSource::ReadArrived(uint8_t* to, uint32_t least, uint32_t length, uint64_t at, uint32_t* got,
                                std::string* error) {
  if (seekable_) return ReadFileAt(fd_, to, length, at, got, error);
  return ReadPipeAt(to, std::min(least, length), length, at, got, error);
}

bool CaptureSource::Readable() const {
  pollfd ready{fd_, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

bool CaptureSource::ReadSome(uint8_t* to, uint32_t length, uint32_t* got, std::string* error) {
  for (;;) {
    // Waits a while at a time, so that a cancel is seen.
    pollfd ready{fd_, POLLIN, 0};
    if (cancelled_) {
      *error = "reading stopped";
      return false;
    }
    const int polled = poll(&ready, 1, kCancelCheckMs);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    const ssize_t n = read(fd_, to, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("error reading dump file: ") + std::strerror(errno);
      return false;
    }
    *got = static_cast<uint32_t>(n);
    if (n == 0) ended_ = true;
    return true;
  }
}

bool CaptureSource::ReadPipeAt(uint8_t* to, uint32_t least, uint32_t length, uint64_t at, uint32_t* got,
                               std::string* error) {
  *got = 0;
  if (at < kept_at_) {
    *error = "a pipe cannot be read again before offset " + std::to_string(kept_at_);
    return false;
  }
  // What lies before `at` is not asked for again.
  const size_t drop = static_cast<size_t>(std::min<uint64_t>(at - kept_at_, kept_.size()));
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
  kept_at_ += drop;
  if (kept_.capacity() > kKeptBytesKept && kept_.size() <= kKeptBytesKept) kept_.shrink_to_fit();
  // Bytes not read yet up to `at` are skipped.
  uint8_t skipped[kSkipBytes];
  while (kept_at_ < at && !ended_) {
    uint32_t n = 0;
    if (!ReadSome(skipped, static_cast<uint32_t>(std::min<uint64_t>(at - kept_at_, kSkipBytes)), &n, error))
      return false;
    kept_at_ += n;
  }
  if (kept_at_ < at) return true;  // the pipe ended first
  while (kept_.size() < length && !ended_ && (kept_.size() < least || Readable())) {
    const size_t before = kept_.size();
    kept_.resize(length);
    uint32_t n = 0;
    const bool ok = ReadSome(kept_.data() + before, static_cast<uint32_t>(length - before), &n, error);
    kept_.resize(before + n);
    if (!ok) return false;
  }
  *got = static_cast<uint32_t>(std::min<size_t>(length, kept_.size()));
  if (*got != 0) std::memcpy(to, kept_.data(), *got);
  return true;
}

}  // namespace zorv
