// The read buffers of the capture readers that read ahead, and how they
// read the file.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "capture_frame.h"
#include "engine_internal.h"

namespace zorv {

// Buffers are kept for reuse rather than returned to the system: a fresh
// buffer costs a page fault per page, a reused one nothing.  They are cut
// from slabs of one large page where the system offers large pages on
// request: a fresh slab then costs one fault for several buffers, not
// one per 4 KiB.
//
// What the buffers hold of the capture is bounded: the frames of a buffer
// stay there until the last worker that has some of them is done, so with
// many workers the fastest would otherwise read on by up to its whole
// queue ahead of the slowest.  At the bound a reader waits for a buffer to
// come back: workers never wait for the reader, so one does soon.  The
// bound is kept above what the readers read ahead of the frame handed on,
// and a reader that waited kMaxWait for nothing (a consumer that keeps
// frames) takes a new buffer all the same.
class ReadBufferPool : public std::enable_shared_from_this<ReadBufferPool> {
 public:
  static constexpr size_t kMaxHeldBytes = size_t{16} << 20;
  static constexpr std::chrono::milliseconds kMaxWait{100};

  explicit ReadBufferPool(uint32_t bytes)
      : bytes_(bytes ? bytes : 1), max_buffers_(std::max<size_t>(kMaxHeldBytes / bytes_, 1)) {}
  ~ReadBufferPool() {
    for (void* s : slabs_) std::free(s);
  }
  // At least this many buffers may be out at once: the pieces a reader
  // reads ahead and the ones taken from it.
  void HoldAtLeast(size_t buffers) {
    std::lock_guard<std::mutex> lock(mutex_);
    max_buffers_ = std::max(max_buffers_, buffers);
  }
  // Wakes a reader waiting for a buffer: Take gives none from then on.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    back_.notify_all();
  }
  // A buffer that comes back here when its last reference goes; none
  // (bytes nullptr) when memory runs out or the pool is closed.
  FrameStorage Take(uint8_t*& bytes) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (free_.empty() && buffers_ >= max_buffers_)
        back_.wait_for(lock, kMaxWait, [&] { return closed_ || !free_.empty(); });
      if (free_.empty() && !closed_) AddSlab();
      if (free_.empty() || closed_) {
        bytes = nullptr;
        return nullptr;
      }
      bytes = free_.back();
      free_.pop_back();
    }
    std::shared_ptr<ReadBufferPool> self = shared_from_this();
    return FrameStorage(bytes, [self](const void* b) { self->Give(static_cast<uint8_t*>(const_cast<void*>(b))); });
  }

 private:
  static constexpr size_t kMaxBuffersPerSlab = 4;
  // Under the lock.  A slab holds up to four buffers; one of half a large
  // page or more is aligned to large pages and asks for them.
  void AddSlab() {
    const size_t per_slab = std::clamp<size_t>(kLargePageBytes / bytes_, 1, kMaxBuffersPerSlab);
    const size_t size = per_slab * bytes_;
    const bool large = size >= kLargePageBytes / 2;
    const size_t rounded = (size + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    void* slab = large ? std::aligned_alloc(kLargePageBytes, rounded) : std::malloc(size);
    if (!slab) return;
    // Every buffer can come back at once: Give never allocates.
    try {
      slabs_.push_back(slab);
      if (free_.capacity() < buffers_ + per_slab) free_.reserve(std::max(2 * free_.capacity(), buffers_ + per_slab));
    } catch (...) {
      if (!slabs_.empty() && slabs_.back() == slab) slabs_.pop_back();
      std::free(slab);
      return;
    }
    if (large) AdviseLargePages(slab, rounded);
    buffers_ += per_slab;
    for (size_t i = 0; i < per_slab; ++i) free_.push_back(static_cast<uint8_t*>(slab) + i * bytes_);
  }
  void Give(uint8_t* b) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(b);
    }
    back_.notify_one();
  }
  const uint32_t bytes_;
  size_t max_buffers_;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable back_;
  std::vector<uint8_t*> free_;
  std::vector<void*> slabs_;
  size_t buffers_ = 0;  // cut from the slabs
};

// Reads up to `length` bytes of the file at `at` into `to`; fewer (in
// *got) only at the end of the file.  False with *error set when reading fails.
inline bool ReadFileAt(int fd, uint8_t* to, uint32_t length, uint64_t at, uint32_t* got, std::string* error) {
  *got = 0;
  while (*got < length) {
    ssize_t n = pread(fd, to + *got, length - *got, static_cast<off_t>(at + *got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("error reading dump file: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    *got += static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace zorv
