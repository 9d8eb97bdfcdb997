#include "in_place_pcap_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "engine_internal.h"

namespace zorv {
namespace {

constexpr uint32_t kFileHeaderBytes = 24;
constexpr uint32_t kRecordHeaderBytes = 16;
constexpr size_t kPrefetchRecords = 8;  // frames ahead of the one handed on
constexpr uint32_t kPrefetchBytes = 4096;  // bytes ahead of the record walked
constexpr unsigned kMaxThreads = 16;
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
// buffer costs a page fault per page, a reused one nothing.  They are cut
// from slabs of one large page where the system offers large pages on
// request: a fresh slab then costs one fault for several buffers, not
// one per 4 KiB.
class InPlacePcapReader::BufferPool : public std::enable_shared_from_this<BufferPool> {
 public:
  explicit BufferPool(uint32_t bytes) : bytes_(bytes ? bytes : 1) {}
  ~BufferPool() {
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
    std::shared_ptr<BufferPool> self = shared_from_this();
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

// Reads the file a few pieces ahead of the reader, on several threads at
// once.  Piece p is the file's bytes from the end of the file header plus
// p times the piece size, and its chunk holds the records that begin in
// it; a last record that runs on past the piece is read whole into the
// chunk's spill.  Only finding where the records of a piece begin depends
// on the pieces before it: a thread reads its piece, waits for its turn,
// hops over the record headers to where the next piece's records begin,
// hands on the turn, and then walks its records (times, mapping, worker
// groups) while the other threads read and hop theirs.
class InPlacePcapReader::ReadAhead {
 public:
  ReadAhead(int fd, uint64_t offset, const Format& format, const ReadAheadPlan& plan,
            std::shared_ptr<BufferPool> pool)
      : fd_(fd), first_piece_at_(offset), format_(format), plan_(plan), next_start_(offset) {
    const unsigned threads = std::clamp(plan.threads, 1u, kMaxThreads);
    pieces_ahead_ = 2 * threads + 2;
    // Fewer threads when the system has no more to give; none leaves the
    // file to libpcap (running()).
    try {
      threads_.reserve(threads);
      for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, pool] { Run(*pool); });
    } catch (...) {
    }
  }
  bool running() const { return !threads_.empty(); }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  // The next chunk of the file, once it is walked; not asked for past the last.
  std::shared_ptr<CaptureChunk> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return walked_.count(taken_) != 0; });
    auto it = walked_.find(taken_);
    std::shared_ptr<CaptureChunk> c = std::move(it->second);
    walked_.erase(it);
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    return c;
  }

 private:
  // One piece as its thread read it.
  struct Piece {
    uint64_t number = 0;
    uint64_t at = 0;  // file offset of its first byte
    uint8_t* bytes = nullptr;
    uint32_t length = 0;  // bytes read: less than a piece at the end of the file
    std::string error;    // reading failed
  };
  // Where a piece's records begin and end, as its hop found them.
  struct Span {
    uint64_t start = 0;  // file offset of the first record
    uint64_t index = 0;  // capture order of the first record
    uint32_t records = 0;
    uint64_t next = 0;   // file offset of the first record of the next piece
    bool spilled = false;  // the last record is in the chunk's spill
  };

  uint32_t Word(const uint8_t* p) const { return Word32(p, format_.swapped); }
  // What libpcap hands on of a record: no more than the file's snapshot
  // length.  Its messages about damaged records speak of that; the frames
  // handed on here keep every byte the record holds (and are counted when
  // that is more).
  uint32_t Taken(uint32_t caplen) const { return caplen > format_.snapshot ? format_.snapshot : caplen; }
  std::string InvalidLength(uint32_t caplen) const {
    return "invalid packet capture length " + std::to_string(caplen) + ", bigger than snaplen of " +
           std::to_string(format_.snapshot);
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

  // Reads up to `length` bytes at `at`; fewer only at the end of the file.
  bool ReadFully(uint8_t* to, uint32_t length, uint64_t at, uint32_t* got, std::string* error) const {
    *got = 0;
    while (*got < length) {
      ssize_t n = pread(fd_, to + *got, length - *got, static_cast<off_t>(at + *got));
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

  void Run(BufferPool& pool) {
    for (;;) {
      Piece piece;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_piece_ >= end_piece_ || next_piece_ < taken_ + pieces_ahead_; });
        if (stop_ || next_piece_ >= end_piece_) return;
        piece.number = next_piece_++;
      }
      auto c = std::make_shared<CaptureChunk>();
      piece.at = first_piece_at_ + piece.number * uint64_t{plan_.piece_bytes};
      c->storage = pool.Take(piece.bytes);
      if (!c->storage) {
        piece.error = "out of memory";
      } else {
        ReadFully(piece.bytes, plan_.piece_bytes, piece.at, &piece.length, &piece.error);
      }
      Span span;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || turn_ == piece.number || piece.number >= end_piece_; });
        if (stop_ || piece.number >= end_piece_) return;
        span.start = next_start_;
        span.index = next_index_;
      }
      Hop(piece, *c, span);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (c->last) end_piece_ = piece.number + 1;
        next_start_ = span.next;
        next_index_ = span.index + span.records;
        turn_ = piece.number + 1;
      }
      changed_.notify_all();
      WalkRecords(piece, span, *c);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        walked_[piece.number] = std::move(c);
      }
      ready_.notify_one();
    }
  }

  // Finds the records that begin in the piece, from span.start on, and
  // reads a last one that runs on past it into c.spill.  Sets span.records
  // and span.next, or c.last (and c.error when the file is damaged there).
  void Hop(const Piece& piece, CaptureChunk& c, Span& span) const {
    span.next = span.start;
    if (!piece.error.empty()) {
      c.error = piece.error;
      c.last = true;
      return;
    }
    const uint64_t end = piece.at + piece.length;
    const bool at_eof = piece.length < plan_.piece_bytes;
    uint64_t pos = span.start;
    // The bytes were copied in by the kernel, not through this core's
    // cache: every line a little further on is asked for before the hop
    // reaches it.
    uint64_t asked = pos;
    while (pos < end && end - pos >= kRecordHeaderBytes) {
      const uint8_t* h = piece.bytes + (pos - piece.at);
      for (const uint64_t to = std::min(end, pos + kPrefetchBytes); asked < to; asked += 64)
        __builtin_prefetch(piece.bytes + (asked - piece.at));
      const uint32_t caplen = Word(h + 8);
      if (caplen > kMaxSnapshot) {
        c.error = InvalidLength(caplen);
        c.last = true;
        span.next = pos;
        return;
      }
      if (end - pos - kRecordHeaderBytes < caplen) break;  // runs on past the piece
      ++span.records;
      pos += kRecordHeaderBytes + caplen;
    }
    span.next = pos;
    if (pos >= end) {
      // No record runs on past the piece: the file ends here, or the next
      // piece begins with a record.
      if (at_eof) c.last = true;
      return;
    }
    const uint32_t rest = static_cast<uint32_t>(end - pos);
    const uint8_t* h = piece.bytes + (pos - piece.at);
    if (at_eof) {
      c.error = TruncatedRecord(h, rest);
      c.last = true;
      return;
    }
    Spill(h, rest, pos, c, span);
  }

  // Reads the record at file offset `pos`, whose first `rest` bytes are
  // at `h`, whole into c.spill.
  void Spill(const uint8_t* h, uint32_t rest, uint64_t pos, CaptureChunk& c, Span& span) const {
    std::vector<uint8_t>& spill = c.spill;
    spill.assign(h, h + rest);
    uint32_t have = rest;
    // The spill's first `size` bytes; false (c.error and c.last set) when
    // reading fails or the file ends first.
    auto fill = [&](uint32_t size) {
      if (have >= size) return true;
      spill.resize(size);
      uint32_t got = 0;
      if (ReadFully(spill.data() + have, size - have, pos + have, &got, &c.error)) {
        have += got;
        if (have == size) return true;
        c.error = TruncatedRecord(spill.data(), have);
      }
      c.last = true;
      return false;
    };
    if (!fill(kRecordHeaderBytes)) return;
    const uint32_t caplen = Word(spill.data() + 8);
    if (caplen > kMaxSnapshot) {
      c.error = InvalidLength(caplen);
      c.last = true;
      return;
    }
    const uint32_t whole = kRecordHeaderBytes + caplen;
    if (!fill(whole)) return;
    ++span.records;
    span.spilled = true;
    span.next = pos + whole;
  }

  // The frames of the records the hop found, and their worker groups.
  void WalkRecords(const Piece& piece, const Span& span, CaptureChunk& c) const {
    c.first_index = span.index;
    c.frames.reserve(span.records);
    uint64_t pos = span.start;
    for (uint32_t i = 0; i < span.records; ++i) {
      const bool spilled = span.spilled && i + 1 == span.records;
      const uint8_t* h = spilled ? c.spill.data() : piece.bytes + (pos - piece.at);
      const uint32_t caplen = Word(h + 8);
      const uint32_t len = Word(h + 12);
      const uint32_t taken = caplen;
      c.over_snapshot += caplen > format_.snapshot;
      // The time fields as libpcap reads them on a little-endian machine:
      // signed 32-bit numbers in a file of that byte order, unsigned ones
      // in a byte-swapped file; nanoseconds divided as such.
      int64_t seconds = format_.swapped ? int64_t{Word(h)} : int64_t{static_cast<int32_t>(Word(h))};
      int64_t fraction = format_.swapped ? int64_t{Word(h + 4)} : int64_t{static_cast<int32_t>(Word(h + 4))};
      if (format_.nano) fraction /= 1000;
      ChunkFrame f{h + kRecordHeaderBytes, taken, len < taken ? taken : len,
                   static_cast<uint64_t>(seconds) * 1000000u + static_cast<uint64_t>(fraction), {}};
      if (format_.mapper) {
        format_.mapper(format_.link_type, f.data, taken, &f.mapping);
        c.unsupported += f.mapping.kind < 0;
      }
      c.frames.push_back(f);
      c.wire_bytes += f.length;
      c.file_bytes += kRecordHeaderBytes + caplen;
      pos += kRecordHeaderBytes + caplen;
    }
    if (plan_.workers > 0) Group(c);
  }

  // A counting sort of the frames by worker: stable, so each worker's
  // frames stay in capture order.
  void Group(CaptureChunk& c) const {
    const unsigned workers = plan_.workers;
    c.worker_end.assign(workers, 0);
    std::vector<uint32_t> worker(c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const FrameMapping& m = c.frames[i].mapping;
      if (m.kind < 0) {
        worker[i] = workers;
        continue;
      }
      worker[i] = m.hash % workers;
      ++c.worker_end[worker[i]];
    }
    std::vector<uint32_t> next(workers);
    uint32_t sum = 0;
    for (unsigned w = 0; w < workers; ++w) {
      next[w] = sum;
      sum += c.worker_end[w];
      c.worker_end[w] = sum;
    }
    c.order.resize(sum);
    // Jobs are cut as the frames come: a worker's job is handed on when
    // it is full, as a batcher would, so no worker's frames wait behind
    // frames of other workers that the capture has later.
    std::vector<uint32_t> job_begin(next);
    const uint32_t job_frames = std::max<uint32_t>(plan_.job_frames, 1);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const uint32_t w = worker[i];
      if (w == workers) continue;
      c.order[next[w]++] = static_cast<uint32_t>(i);
      if (next[w] - job_begin[w] == job_frames) {
        c.jobs.push_back({w, job_begin[w], next[w]});
        job_begin[w] = next[w];
      }
    }
    for (uint32_t w = 0; w < workers; ++w) {
      if (next[w] > job_begin[w]) c.jobs.push_back({w, job_begin[w], next[w]});
    }
  }

  const int fd_;
  const uint64_t first_piece_at_;
  const Format format_;
  const ReadAheadPlan plan_;
  uint64_t pieces_ahead_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;  // the turn, the end or the room for pieces moved
  std::condition_variable ready_;    // a chunk is walked
  uint64_t next_piece_ = 0;          // the next piece a thread takes
  uint64_t end_piece_ = UINT64_MAX;  // pieces from here on lie past the end
  uint64_t turn_ = 0;                // the piece whose hop is next
  uint64_t next_start_;              // where its first record begins
  uint64_t next_index_ = 0;          // and that record's capture order
  uint64_t taken_ = 0;               // chunks handed to the reader
  std::map<uint64_t, std::shared_ptr<CaptureChunk>> walked_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

InPlacePcapReader::InPlacePcapReader() = default;

InPlacePcapReader::~InPlacePcapReader() {
  read_ahead_.reset();
  chunk_storage_.reset();
  chunk_.reset();
  if (fd_ >= 0) close(fd_);
}

InPlacePcapReader::OpenResult InPlacePcapReader::Open(int fd, FrameMapper mapper, const ReadAheadPlan& plan) {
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
  ReadAheadPlan checked = plan;
  if (checked.piece_bytes == 0) checked.piece_bytes = kBufferBytes;
  if (!mapper) checked.workers = 0;
  try {
    pool_ = std::make_shared<BufferPool>(checked.piece_bytes);
    read_ahead_ = std::make_unique<ReadAhead>(fd, kFileHeaderBytes, format_, checked, pool_);
  } catch (...) {
  }
  if (!read_ahead_ || !read_ahead_->running()) {
    read_ahead_.reset();
    fd_ = -1;  // not ours: libpcap reads it
    return OpenResult::kNotHandled;
  }
  return OpenResult::kOpened;
}

int InPlacePcapReader::Next(CaptureFrame& frame) {
  if (!read_ahead_) return 0;
  while (!chunk_ || next_record_ == chunk_->frames.size()) {
    if (chunk_ && chunk_->last) {
      if (chunk_->error.empty()) return 0;
      error_ = chunk_->error;
      return -1;
    }
    chunk_ = read_ahead_->Take();
    chunk_storage_ = chunk_;
    next_record_ = 0;
    over_snapshot_ += chunk_->over_snapshot;
  }
  const std::vector<ChunkFrame>& frames = chunk_->frames;
  const ChunkFrame& f = frames[next_record_++];
  // The frames a little further on were walked on another thread: ask
  // for their first bytes now, so the hash of each does not wait on them.
  if (!format_.mapper && next_record_ + kPrefetchRecords < frames.size())
    __builtin_prefetch(frames[next_record_ + kPrefetchRecords].data);
  frame.data = f.data;
  frame.captured = f.captured;
  frame.length = f.length;
  frame.usec = f.usec;
  frame.storage = &chunk_storage_;
  frame.mapping = format_.mapper ? &f.mapping : nullptr;
  return 1;
}

std::shared_ptr<const CaptureChunk> InPlacePcapReader::NextChunk() {
  if (!read_ahead_ || ended_) return nullptr;
  std::shared_ptr<CaptureChunk> c = read_ahead_->Take();
  over_snapshot_ += c->over_snapshot;
  if (c->last) {
    ended_ = true;
    error_ = c->error;
  }
  return c;
}

}  // namespace zorv
