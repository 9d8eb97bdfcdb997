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
constexpr size_t kPrefetchRecords = 8;  // frames ahead of the one handed on
constexpr uint32_t kPrefetchBytes = 4096;  // bytes ahead of the record walked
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
uint32_t Word32(const uint8_t* p, bool big_endian) { return big_endian ? Be32(p) : Le32(p); }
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

// The records of one buffer, walked by the read-ahead thread.
struct InPlacePcapReader::Record {
  uint32_t offset;    // of the frame's bytes in the buffer
  uint32_t captured;  // bytes handed on (cut to the snapshot length)
  uint32_t length;    // on the wire
  uint64_t usec;
  FrameMapping mapping;
};

struct InPlacePcapReader::Chunk {
  FrameStorage storage;
  const uint8_t* bytes = nullptr;
  std::vector<Record> records;
  bool last = false;   // the file ends after its records
  std::string error;   // the file is damaged, or reading failed, after them
};

// Reads the file a few buffers ahead of the reader and walks their
// records as it goes, while their bytes are still in this thread's cache:
// the reader then hands on frames from a dense list of records and never
// waits on a record header.  Every buffer holds whole records only; a
// record that does not fit is carried over to the start of the next one.
class InPlacePcapReader::ReadAhead {
 public:
  ReadAhead(int fd, uint64_t offset, const Format& format, std::shared_ptr<BufferPool> pool)
      : format_(format) {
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
  // Read in steps small enough that what a step brought is still cached
  // when its records are walked.
  static constexpr uint32_t kReadStep = 128u << 10;

  uint32_t Word(const uint8_t* p) const { return Word32(p, format_.swapped); }
  // A record longer than the file's snapshot length is cut to it; the
  // rest of its bytes are skipped.
  uint32_t Taken(uint32_t caplen) const { return caplen > format_.snapshot ? format_.snapshot : caplen; }

  // Walks the whole records of bytes [*pos, length) into `c`; false when
  // the file is damaged there (c->error set).
  bool Walk(Chunk& c, const uint8_t* b, uint32_t length, uint32_t* pos) const {
    // The bytes were copied in by the kernel, not through this core's
    // cache: every line a little further on is asked for before the walk
    // reaches it.
    uint32_t asked = *pos;
    while (length - *pos >= kRecordHeaderBytes) {
      const uint8_t* h = b + *pos;
      for (const uint32_t to = std::min(length, *pos + kPrefetchBytes); asked < to; asked += 64)
        __builtin_prefetch(b + asked);
      const uint32_t caplen = Word(h + 8);
      if (caplen > kMaxSnapshot) {
        c.error = "invalid packet capture length " + std::to_string(caplen) + ", bigger than snaplen of " +
                  std::to_string(format_.snapshot);
        return false;
      }
      if (length - *pos - kRecordHeaderBytes < caplen) return true;  // the rest is still to come
      const uint32_t len = Word(h + 12);
      const uint32_t taken = Taken(caplen);
      // The time fields as libpcap reads them on a little-endian machine:
      // signed 32-bit numbers in a file of that byte order, unsigned ones
      // in a byte-swapped file; nanoseconds divided as such.
      int64_t seconds = format_.swapped ? int64_t{Word(h)} : int64_t{static_cast<int32_t>(Word(h))};
      int64_t fraction = format_.swapped ? int64_t{Word(h + 4)} : int64_t{static_cast<int32_t>(Word(h + 4))};
      if (format_.nano) fraction /= 1000;
      Record r{*pos + kRecordHeaderBytes, taken, len < taken ? taken : len,
               static_cast<uint64_t>(seconds) * 1000000u + static_cast<uint64_t>(fraction), {}};
      if (format_.mapper) format_.mapper(format_.link_type, b + r.offset, taken, &r.mapping);
      c.records.push_back(r);
      *pos += kRecordHeaderBytes + caplen;
    }
    return true;
  }

  // What is wrong with a file that ends in the middle of a record.
  std::string TruncatedRecord(const uint8_t* h, uint32_t rest) const {
    if (rest < kRecordHeaderBytes) return Truncated(kRecordHeaderBytes, rest, "header bytes");
    const uint32_t caplen = Word(h + 8);
    const uint32_t taken = Taken(caplen);
    const uint32_t available = rest - kRecordHeaderBytes;
    return available < taken ? Truncated(taken, available, "captured bytes")
                             : Truncated(caplen, available, "captured bytes");
  }

  void Run(int fd, uint64_t offset, BufferPool& pool) {
    std::vector<uint8_t> carry;  // a record begun at the end of the last buffer
    for (;;) {
      auto c = std::make_unique<Chunk>();
      uint8_t* b = nullptr;
      c->storage = pool.Take(b);
      c->bytes = b;
      if (!c->storage) {
        c->error = "out of memory";
        c->last = true;
      } else {
        FillAndWalk(fd, offset, *c, b, carry);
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

  void FillAndWalk(int fd, uint64_t& offset, Chunk& c, uint8_t* b, std::vector<uint8_t>& carry) {
    uint32_t length = static_cast<uint32_t>(carry.size());
    if (length) std::memcpy(b, carry.data(), length);
    carry.clear();
    uint32_t pos = 0;
    c.records.reserve(kBufferBytes / 512);
    if (!Walk(c, b, length, &pos)) {
      c.last = true;
      return;
    }
    while (length < kBufferBytes) {
      ssize_t got = pread(fd, b + length, std::min(kReadStep, kBufferBytes - length), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        c.error = std::string("error reading dump file: ") + std::strerror(errno);
        c.last = true;
        return;
      }
      if (got == 0) {
        c.last = true;
        if (pos < length) c.error = TruncatedRecord(b + pos, length - pos);
        return;
      }
      length += static_cast<uint32_t>(got);
      offset += static_cast<uint64_t>(got);
      if (!Walk(c, b, length, &pos)) {
        c.last = true;
        return;
      }
    }
    carry.assign(b + pos, b + length);
  }

  const Format format_;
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
  chunk_.reset();
  if (fd_ >= 0) close(fd_);
}

InPlacePcapReader::OpenResult InPlacePcapReader::Open(int fd, FrameMapper mapper) {
  uint8_t h[kFileHeaderBytes];
  if (pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return OpenResult::kNotHandled;
  uint32_t magic = Le32(h);
  bool swapped = false;
  if (magic == kMagicMicro || magic == kMagicNano) {
    swapped = false;
  } else if (Be32(h) == kMagicMicro || Be32(h) == kMagicNano) {
    swapped = true;
    magic = Be32(h);
  } else {
    return OpenResult::kNotHandled;
  }
  // Version 2.4 only: older files may have their length fields swapped.
  if (Half(h + 4, swapped) != 2 || Half(h + 6, swapped) != 4) return OpenResult::kNotHandled;
  uint32_t snaplen = Word32(h + 16, swapped);
  uint32_t link = Word32(h + 20, swapped);  // upper bits (FCS length and the like): libpcap's
  const LinkTypeEntry* entry = nullptr;
  for (const LinkTypeEntry& e : kLinkTypes) {
    if (e.file == link && (e.any_byte_order || !swapped)) entry = &e;
  }
  if (!entry) return OpenResult::kNotHandled;
  link_type_ = entry->dlt;
  format_.swapped = swapped;
  format_.nano = magic == kMagicNano;
  format_.snapshot = snaplen == 0 || snaplen > kMaxSnapshot ? kMaxSnapshot : snaplen;
  format_.link_type = link_type_;
  format_.mapper = mapper;
  fd_ = fd;
  read_ahead_ = std::make_unique<ReadAhead>(fd, kFileHeaderBytes, format_, pool_);
  return OpenResult::kOpened;
}

int InPlacePcapReader::Next(CaptureFrame& frame) {
  if (!read_ahead_) return 0;
  while (!chunk_ || next_record_ == chunk_->records.size()) {
    if (chunk_ && chunk_->last) {
      if (chunk_->error.empty()) return 0;
      error_ = chunk_->error;
      return -1;
    }
    chunk_ = read_ahead_->Take();
    next_record_ = 0;
  }
  const std::vector<Record>& records = chunk_->records;
  const Record& r = records[next_record_++];
  // The frames a little further on were walked on another thread: ask
  // for their first bytes now, so the hash of each does not wait on them.
  if (!format_.mapper && next_record_ + kPrefetchRecords < records.size())
    __builtin_prefetch(chunk_->bytes + records[next_record_ + kPrefetchRecords].offset);
  frame.data = chunk_->bytes + r.offset;
  frame.captured = r.captured;
  frame.length = r.length;
  frame.usec = r.usec;
  frame.storage = &chunk_->storage;
  frame.mapping = format_.mapper ? &r.mapping : nullptr;
  return 1;
}

}  // namespace zorv
