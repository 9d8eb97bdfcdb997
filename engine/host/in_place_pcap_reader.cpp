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

#include "capture_clock.h"
#include "capture_words.h"
#include "chunk_cursor.h"
#include "chunk_jobs.h"
#include "link_types.h"
#include "read_buffer_pool.h"

namespace zorv {
namespace {

constexpr uint32_t kFileHeaderBytes = 24;
constexpr uint32_t kRecordHeaderBytes = 16;
constexpr uint32_t kPrefetchBytes = 4096;  // bytes ahead of the record walked
constexpr unsigned kMaxThreads = 16;
// libpcap's largest sane record for every link type read here; bigger
// records are damage, not data.
constexpr uint32_t kMaxSnapshot = 262144;
static_assert(InPlacePcapReader::kBufferBytes >= kRecordHeaderBytes + kMaxSnapshot, "a buffer holds any record");

constexpr uint32_t kMagicMicro = 0xA1B2C3D4;
constexpr uint32_t kMagicNano = 0xA1B23C4D;

uint32_t Word32(const uint8_t* p, bool big_endian) { return big_endian ? Be32(p) : Le32(p); }
uint16_t Half(const uint8_t* p, bool big_endian) {
  return big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

std::string Truncated(uint64_t wanted, uint64_t got, const char* what) {
  return "truncated dump file; tried to read " + std::to_string(wanted) + " " + what + ", only got " +
         std::to_string(got);
}

}  // namespace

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
            std::shared_ptr<ReadBufferPool> pool)
      : fd_(fd),
        first_piece_at_(offset),
        format_(format),
        plan_(plan),
        pool_(pool),
        grouper_(plan.workers, plan.job_frames, plan.progress),
        next_start_(offset) {
    const unsigned threads = std::clamp(plan.threads, 1u, kMaxThreads);
    pieces_ahead_ = 2 * threads + 2;
    // The pieces read ahead, the one handed on and the one a thread waits with.
    pool->HoldAtLeast(pieces_ahead_ + 2);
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
    pool_->Close();
    for (std::thread& t : threads_) t.join();
  }
  // The next chunk of the file, once it is walked; not asked for past the last.
  std::shared_ptr<CaptureChunk> Take() {
    return TakeInOrder(mutex_, ready_, changed_, walked_, taken_);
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
    return ReadFileAt(fd_, to, length, at, got, error);
  }

  void Run(ReadBufferPool& pool) {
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
      if (plan_.workers > 0 && !grouper_.Group(piece.number, *c, mutex_, changed_, stop_)) return;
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

  // The frames of the records the hop found.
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
    SetChunkClock(c);
  }

  const int fd_;
  const uint64_t first_piece_at_;
  const Format format_;
  const ReadAheadPlan plan_;
  uint64_t pieces_ahead_ = 0;
  const std::shared_ptr<ReadBufferPool> pool_;
  ChunkGrouper grouper_;

  std::mutex mutex_;
  std::condition_variable changed_;  // the turn, the end or the room for pieces moved
  std::condition_variable ready_;    // a chunk is walked
  uint64_t next_piece_ = 0;          // the next piece a thread takes
  uint64_t end_piece_ = UINT64_MAX;  // pieces from here on lie past the end
  uint64_t turn_ = 0;                // the piece whose hop is next
  uint64_t next_start_;              // where its first record begins
  uint64_t next_index_ = 0;          // and that record's capture order
  uint64_t taken_ = 0;               // chunks handed to the reader
  WalkedChunks walked_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

InPlacePcapReader::InPlacePcapReader() = default;

InPlacePcapReader::~InPlacePcapReader() {
  read_ahead_.reset();
  cursor_.Release();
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
  const LinkTypeEntry* entry = FindLinkType(link);
  if (!entry || (swapped && !entry->any_byte_order)) return OpenResult::kNotHandled;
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
    pool_ = std::make_shared<ReadBufferPool>(checked.piece_bytes);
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
  return cursor_.Next(
      frame, format_.mapper != nullptr, &error_, [&] { return read_ahead_->Take(); },
      [&](const CaptureChunk& c) { over_snapshot_ += c.over_snapshot; });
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
