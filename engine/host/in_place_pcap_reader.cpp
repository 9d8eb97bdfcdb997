#include "in_place_pcap_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cstring>
#include <mutex>
#include <vector>

namespace zorv {
namespace {

constexpr uint32_t kFileHeaderBytes = 24;
constexpr uint32_t kRecordHeaderBytes = 16;
constexpr uint32_t kPrefetchAhead = 1024;  // bytes past the next record
// libpcap's largest sane record for every link type read here; bigger
// records are damage, not data.
constexpr uint32_t kMaxSnapshot = 262144;
static_assert(InPlacePcapReader::kBufferBytes >= kRecordHeaderBytes + kMaxSnapshot, "a buffer holds any record");

constexpr uint32_t kMagicMicro = 0xA1B2C3D4;
constexpr uint32_t kMagicNano = 0xA1B23C4D;

// Link types read here, as the file names them and as libpcap reports them
// (DLT_*): those whose frames libpcap hands on unchanged in either byte
// order.  The Linux cooked headers are taken from little-endian files
// only, where libpcap leaves their pseudo-headers alone too.
struct LinkTypeEntry {
  uint32_t file;
  int dlt;
  bool any_byte_order;
};
constexpr LinkTypeEntry kLinkTypes[] = {
    {0, 0, true},       // BSD loopback
    {1, 1, true},       // Ethernet
    {9, 9, true},       // PPP
    {50, 50, true},     // PPP in HDLC framing
    {101, 12, true},    // raw IP
    {104, 104, true},   // Cisco HDLC
    {108, 108, true},   // OpenBSD loopback
    {113, 113, false},  // Linux cooked
    {228, 228, true},   // raw IPv4
    {229, 229, true},   // raw IPv6
    {276, 276, false},  // Linux cooked v2
};

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}
uint16_t Half(const uint8_t* p, bool big_endian) {
  return big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

std::string Truncated(uint64_t wanted, uint64_t got, const char* what) {
  return "truncated dump file; tried to read " + std::to_string(wanted) + " " + what + ", only got " +
         std::to_string(got);
}

}  // namespace

// Buffers are kept for reuse rather than returned to the system: a fresh
// buffer costs a page fault per page, a reused one nothing.
class InPlacePcapReader::BufferPool : public std::enable_shared_from_this<BufferPool> {
 public:
  ~BufferPool() {
    for (uint8_t* b : free_) delete[] b;
  }
  // A buffer that comes back here when its last reference goes.
  FrameStorage Take(uint8_t*& bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        bytes = free_.back();
        free_.pop_back();
      } else {
        bytes = nullptr;
      }
    }
    if (!bytes) bytes = new (std::nothrow) uint8_t[kBufferBytes];
    if (!bytes) return nullptr;
    std::shared_ptr<BufferPool> self = shared_from_this();
    return FrameStorage(bytes, [self](const void* b) { self->Give(static_cast<uint8_t*>(const_cast<void*>(b))); });
  }

 private:
  void Give(uint8_t* b) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(b);
  }
  std::mutex mutex_;
  std::vector<uint8_t*> free_;
};

struct InPlacePcapReader::Chunk {
  FrameStorage storage;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  bool last = false;   // the file ends with it
  std::string error;   // reading failed after its bytes
};

// Reads the file in chunks of kBufferBytes, a few ahead of the walk.
class InPlacePcapReader::ReadAhead {
 public:
  ReadAhead(int fd, uint64_t offset, std::shared_ptr<BufferPool> pool) {
    thread_ = std::thread([this, fd, offset, pool] { Run(fd, offset, *pool); });
  }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    thread_.join();
  }
  // The next chunk of the file, once it is read.
  std::unique_ptr<Chunk> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !chunks_.empty(); });
    std::unique_ptr<Chunk> c = std::move(chunks_.front());
    chunks_.pop_front();
    lock.unlock();
    room_.notify_one();
    return c;
  }

 private:
  static constexpr size_t kChunksAhead = 4;

  void Run(int fd, uint64_t offset, BufferPool& pool) {
    for (;;) {
      auto c = std::make_unique<Chunk>();
      uint8_t* b = nullptr;
      c->storage = pool.Take(b);
      c->bytes = b;
      if (!c->storage) {
        c->error = "out of memory";
        c->last = true;
      }
      while (!c->last && c->length < kBufferBytes) {
        ssize_t got = pread(fd, b + c->length, kBufferBytes - c->length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) c->error = std::string("error reading dump file: ") + std::strerror(errno);
        if (got <= 0) {
          c->last = true;
          break;
        }
        c->length += static_cast<uint32_t>(got);
        offset += static_cast<uint64_t>(got);
      }
      bool last = c->last;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return stop_ || chunks_.size() < kChunksAhead; });
        if (stop_) return;
        chunks_.push_back(std::move(c));
      }
      ready_.notify_one();
      if (last) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::unique_ptr<Chunk>> chunks_;
  bool stop_ = false;
  std::thread thread_;
};

InPlacePcapReader::InPlacePcapReader() : pool_(std::make_shared<BufferPool>()) {}

InPlacePcapReader::~InPlacePcapReader() {
  read_ahead_.reset();
  next_.reset();
  buffer_.reset();
  if (fd_ >= 0) close(fd_);
}

uint32_t InPlacePcapReader::Word(const uint8_t* p) const { return swapped_ ? Be32(p) : Le32(p); }

InPlacePcapReader::OpenResult InPlacePcapReader::Open(int fd) {
  uint8_t h[kFileHeaderBytes];
  if (pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return OpenResult::kNotHandled;
  uint32_t magic = Le32(h);
  if (magic == kMagicMicro || magic == kMagicNano) {
    swapped_ = false;
  } else if (Be32(h) == kMagicMicro || Be32(h) == kMagicNano) {
    swapped_ = true;
    magic = Be32(h);
  } else {
    return OpenResult::kNotHandled;
  }
  nano_ = magic == kMagicNano;
  // Version 2.4 only: older files may have their length fields swapped.
  if (Half(h + 4, swapped_) != 2 || Half(h + 6, swapped_) != 4) return OpenResult::kNotHandled;
  uint32_t snaplen = Word(h + 16);
  uint32_t link = Word(h + 20);  // upper bits (FCS length and the like): libpcap's
  const LinkTypeEntry* entry = nullptr;
  for (const LinkTypeEntry& e : kLinkTypes) {
    if (e.file == link && (e.any_byte_order || !swapped_)) entry = &e;
  }
  if (!entry) return OpenResult::kNotHandled;
  link_type_ = entry->dlt;
  snapshot_ = snaplen == 0 || snaplen > kMaxSnapshot ? kMaxSnapshot : snaplen;
  fd_ = fd;
  read_ahead_ = std::make_unique<ReadAhead>(fd, kFileHeaderBytes, pool_);
  return OpenResult::kOpened;
}

bool InPlacePcapReader::Have(uint32_t n) {
  for (;;) {
    uint32_t rest = end_ - pos_;
    if (rest >= n) return true;
    if (!next_) {
      if (end_of_file_) {
        if (!read_error_.empty()) error_ = read_error_;
        return false;
      }
      next_ = read_ahead_->Take();
      next_pos_ = 0;
    }
    Chunk& c = *next_;
    if (rest == 0) {  // walk on in the chunk
      buffer_ = std::move(c.storage);
      bytes_ = c.bytes;
      pos_ = next_pos_;
      end_ = c.length;
      TakeEnd(c);
      next_.reset();
      continue;
    }
    // The record lies across chunks: put it together in a buffer of its
    // own, with as much of it as the file has.
    uint8_t* whole = nullptr;
    FrameStorage storage = pool_->Take(whole);
    if (!storage) {
      error_ = "out of memory";
      return false;
    }
    uint32_t more = std::min(n - rest, c.length - next_pos_);
    std::memcpy(whole, bytes_ + pos_, rest);
    std::memcpy(whole + rest, c.bytes + next_pos_, more);
    buffer_ = std::move(storage);
    bytes_ = whole;
    pos_ = 0;
    end_ = rest + more;
    next_pos_ += more;
    if (next_pos_ == c.length) {
      TakeEnd(c);
      next_.reset();
    }
  }
}

void InPlacePcapReader::TakeEnd(Chunk& c) {
  if (!c.last) return;
  end_of_file_ = true;
  read_error_ = std::move(c.error);
}

int InPlacePcapReader::Next(CaptureFrame& frame) {
  if (!read_ahead_) return 0;
  if (!Have(kRecordHeaderBytes)) {
    if (!error_.empty()) return -1;
    if (end_ == pos_) return 0;
    error_ = Truncated(kRecordHeaderBytes, end_ - pos_, "header bytes");
    return -1;
  }
  const uint8_t* h = bytes_ + pos_;
  uint32_t caplen = Word(h + 8);
  uint32_t len = Word(h + 12);
  if (caplen > kMaxSnapshot) {
    error_ = "invalid packet capture length " + std::to_string(caplen) + ", bigger than snaplen of " +
             std::to_string(snapshot_);
    return -1;
  }
  // A record longer than the file's snapshot length is cut to it; the rest
  // of its bytes are skipped.
  uint32_t taken = caplen > snapshot_ ? snapshot_ : caplen;
  if (!Have(kRecordHeaderBytes + caplen)) {
    if (!error_.empty()) return -1;
    uint32_t available = end_ - pos_ - kRecordHeaderBytes;
    error_ = available < taken ? Truncated(taken, available, "captured bytes")
                               : Truncated(caplen, available, "captured bytes");
    return -1;
  }
  h = bytes_ + pos_;  // the record may have moved to a new buffer
  // Seconds and fractions are signed 32-bit fields, as libpcap reads them.
  int64_t seconds = static_cast<int32_t>(Word(h));
  int64_t fraction = static_cast<int32_t>(Word(h + 4));
  if (nano_) fraction /= 1000;
  frame.data = h + kRecordHeaderBytes;
  frame.captured = taken;
  frame.length = len < taken ? taken : len;
  frame.usec = static_cast<uint64_t>(seconds) * 1000000u + static_cast<uint64_t>(fraction);
  frame.storage = &buffer_;
  pos_ += kRecordHeaderBytes + caplen;
  // The buffer was filled by the read-ahead thread: ask for the records a
  // little further on now, so the walk does not wait on each header.
  __builtin_prefetch(bytes_ + pos_ + kPrefetchAhead);
  return 1;
}

}  // namespace zorv
