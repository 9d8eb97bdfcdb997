// The read buffers of the capture readers that read ahead, and how they
// read the file.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
class ReadBufferPool : public std::enable_shared_from_this<ReadBufferPool> {
 public:
  explicit ReadBufferPool(uint32_t bytes) : bytes_(bytes ? bytes : 1) {}
  ~ReadBufferPool() {
    for (void* s : slabs_) std::free(s);
  }
  // A buffer that comes back here when its last reference goes.
  FrameStorage Take(uint8_t*& bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (free_.empty()) AddSlab();
      if (free_.empty()) {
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
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(b);
  }
  const uint32_t bytes_;
  std::mutex mutex_;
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
