#include "in_place_pcapng_reader.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "capture_clock.h"
#include "capture_source.h"
#include "capture_words.h"
#include "chunk_cursor.h"
#include "chunk_jobs.h"
#include "link_types.h"
#include "read_buffer_pool.h"

namespace zorv {
namespace {

constexpr uint32_t kInterfaceBlock = 1;
constexpr uint32_t kObsoletePacketBlock = 2;
constexpr uint32_t kSimplePacketBlock = 3;
constexpr uint32_t kEnhancedPacketBlock = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;

constexpr uint32_t kBlockFrameBytes = 12;  // type, length ... length
constexpr uint32_t kSectionHeaderBytes = 28;
constexpr uint32_t kInterfaceBytes = 20;
constexpr uint32_t kPacketBytes = 32;  // enhanced and obsolete packet blocks without data
constexpr uint32_t kSimplePacketBytes = 16;
constexpr uint32_t kPacketDataAt = 28;
constexpr uint32_t kSimpleDataAt = 12;

constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionTsResolution = 9;
constexpr uint16_t kOptionTsOffset = 14;
constexpr uint8_t kResolutionBinary = 0x80;
constexpr uint32_t kMaxDecimalExponent = 19;  // 10^19 still fits 64 bits
constexpr uint32_t kMaxBinaryExponent = 63;

// libpcap's largest sane record for every link type read here.
constexpr uint32_t kMaxSnapshot = 262144;
constexpr uint64_t kMicrosPerSecond = 1000000;
constexpr unsigned kMaxThreads = 16;
constexpr uint32_t kOpenScanBytes = 64 * 1024;  // where Open looks for the first interface
constexpr uint32_t kPrefetchBytes = 4096;         // bytes ahead of the block walked
constexpr uint32_t kTypicalBlockBytes = 256;      // what a chunk's frames are reserved for

// The byte order of one section.
struct Order {
  bool big = false;
  uint32_t W32(const uint8_t* p) const { return big ? Be32(p) : Le32(p); }
  uint16_t W16(const uint8_t* p) const {
    return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint64_t W64(const uint8_t* p) const {
    const uint64_t a = W32(p), b = W32(p + 4);
    return big ? a << 32 | b : b << 32 | a;
  }
};

// The byte order a section header names (its magic 12 bytes into the
// block); false when it names none.
bool SectionOrder(const uint8_t* block, Order* order) {
  if (Le32(block + 8) == kByteOrderMagic) {
    order->big = false;
    return true;
  }
  if (Be32(block + 8) == kByteOrderMagic) {
    order->big = true;
    return true;
  }
  return false;
}

struct Interface {
  int dlt = -1;
  uint32_t snapshot = kMaxSnapshot;
  uint64_t units_per_second = kMicrosPerSecond;
  int64_t offset_seconds = 0;
};

int DltOf(uint32_t file_link_type) {
  const LinkTypeEntry* e = FindLinkType(file_link_type);
  return e ? e->dlt : static_cast<int>(file_link_type);
}

// An interface description block's fields and options; false with *error
// when its timestamp resolution cannot be read.
bool ReadInterface(const uint8_t* block, uint32_t length, const Order& order, Interface* out, std::string* error) {
  out->dlt = DltOf(order.W16(block + 8));
  const uint32_t snaplen = order.W32(block + 12);
  out->snapshot = snaplen == 0 || snaplen > kMaxSnapshot ? kMaxSnapshot : snaplen;
  const uint8_t* q = block + 16;
  const uint8_t* end = block + length - 4;
  while (end - q >= 4) {
    const uint16_t code = order.W16(q);
    const uint16_t size = order.W16(q + 2);
    if (code == kOptionEnd) break;
    if (size > end - q - 4) break;  // an option past the block: the rest is not read
    const uint8_t* value = q + 4;
    if (code == kOptionTsResolution && size >= 1) {
      const uint32_t exponent = value[0] & ~kResolutionBinary;
      if (value[0] & kResolutionBinary) {
        if (exponent > kMaxBinaryExponent) {
          *error = "interface timestamp resolution of 2^-" + std::to_string(exponent) + " s is too fine";
          return false;
        }
        out->units_per_second = uint64_t{1} << exponent;
      } else {
        if (exponent > kMaxDecimalExponent) {
          *error = "interface timestamp resolution of 10^-" + std::to_string(exponent) + " s is too fine";
          return false;
        }
        uint64_t units = 1;
        for (uint32_t i = 0; i < exponent; ++i) units *= 10;
        out->units_per_second = units;
      }
    } else if (code == kOptionTsOffset && size >= 8) {
      out->offset_seconds = static_cast<int64_t>(order.W64(value));
    }
    q += 4 + ((uint32_t{size} + 3) & ~3u);
  }
  return true;
}

uint64_t Microseconds(const Interface& i, uint64_t stamp) {
  const uint64_t offset = static_cast<uint64_t>(i.offset_seconds) * kMicrosPerSecond;
  if (i.units_per_second == kMicrosPerSecond) return stamp + offset;  // the usual case: no division
  const uint64_t seconds = stamp / i.units_per_second;
  const uint64_t fraction = stamp % i.units_per_second;
  const auto micros =
      static_cast<uint64_t>(static_cast<unsigned __int128>(fraction) * kMicrosPerSecond / i.units_per_second);
  return seconds * kMicrosPerSecond + offset + micros;
}

std::string Truncated(uint64_t wanted, uint64_t got) {
  return "truncated pcapng file; tried to read " + std::to_string(wanted) + " bytes, only got " +
         std::to_string(got);
}

}  // namespace

// The block walk on one thread, the mapping and grouping of its chunks on
// others, and the chunks handed to the reader in file order.
class InPlacePcapngReader::ReadAhead {
 public:
  ReadAhead(CaptureSource& source, FrameMapper mapper, const ReadAheadPlan& plan,
            std::shared_ptr<ReadBufferPool> pool)
      : source_(source),
        mapper_(mapper),
        plan_(plan),
        pool_(std::move(pool)),
        grouper_(plan.workers, plan.job_frames, plan.progress) {
    // With one thread the block walk maps and groups its chunks itself;
    // with more, as many map them (as many as the pcap reader walks with)
    // while the block walk, which costs little, reads on.
    const unsigned threads = std::clamp(plan.threads, 1u, kMaxThreads);
    walkers_ = threads == 1 ? 0 : threads;
    chunks_ahead_ = 2 * threads + 2;
    // The chunks read ahead, the one handed on and the one the block walk waits with.
    pool_->HoldAtLeast(chunks_ahead_ + 2);
    try {
      threads_.reserve(walkers_ + 1);
      threads_.emplace_back([this] { Hop(); });
      for (unsigned i = 0; i < walkers_; ++i) threads_.emplace_back([this] { Walk(); });
    } catch (...) {
      Stop();
      threads_.clear();
    }
  }
  ~ReadAhead() { Stop(); }
  bool running() const { return !threads_.empty(); }

  // The next chunk once it is walked; not asked for past the last.
  std::shared_ptr<CaptureChunk> Take() {
    return TakeInOrder(mutex_, ready_, changed_, walked_, taken_);
  }

 private:
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    pool_->Close();
    source_.Cancel();  // a pipe with nothing to read holds the block walk
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  // The block walk: a chunk per buffer, in file order.
  void Hop() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || hopped_count_ < taken_ + chunks_ahead_; });
        if (stop_) return;
      }
      auto c = std::make_shared<CaptureChunk>();
      c->first_index = next_index_;
      FillChunk(*c);
      next_index_ += c->frames.size();
      const bool last = c->last;
      if (walkers_ == 0) {
        MapAndGroup(hopped_count_, *c);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          walked_[hopped_count_++] = std::move(c);
        }
        ready_.notify_all();
      } else {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          hopped_.emplace_back(hopped_count_++, std::move(c));
        }
        changed_.notify_all();
      }
      if (last) return;
    }
  }

  // Mapping and grouping of the chunks the walk found, on threads of
  // their own.
  void Walk() {
    for (;;) {
      std::pair<uint64_t, std::shared_ptr<CaptureChunk>> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !hopped_.empty(); });
        if (stop_) return;
        job = std::move(hopped_.front());
        hopped_.pop_front();
      }
      if (!MapAndGroup(job.first, *job.second)) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        walked_[job.first] = std::move(job.second);
      }
      ready_.notify_all();
    }
  }

  // Maps the frames of the chunk numbered `number` and groups them by
  // worker; false when the reader stops first.
  bool MapAndGroup(uint64_t number, CaptureChunk& c) {
    if (mapper_) {
      for (size_t i = 0; i < c.frames.size(); ++i) {
        ChunkFrame& f = c.frames[i];
        mapper_(c.frame_links[i], f.data, f.captured, &f.mapping);
        if (f.mapping.kind >= 0) continue;
        ++c.unsupported;
        CountUnsupported(c, c.frame_links[i]);
      }
    }
    SetChunkClock(c);
    return plan_.workers == 0 || grouper_.Group(number, c, mutex_, changed_, stop_);
  }

  static void CountUnsupported(CaptureChunk& c, int32_t link) {
    for (auto& [type, count] : c.unsupported_links) {
      if (type == link) {
        ++count;
        return;
      }
    }
    c.unsupported_links.emplace_back(link, 1);
  }

  // The blocks that begin in the buffer read at pos_; the chunk ends early
  // after a packet block read into its spill.  Sets c.last at the end of
  // the file, and c.error with it when the file is damaged there.
  void FillChunk(CaptureChunk& c) {
    uint8_t* buffer = nullptr;
    c.storage = pool_->Take(buffer);
    if (!c.storage) return Fail(c, "out of memory");
    at_ = pos_;
    std::string error;
    if (!source_.ReadAt(buffer, plan_.piece_bytes, at_, &got_, &error)) return Fail(c, error);
    buffer_ = buffer;
    c.frames.reserve(got_ / kTypicalBlockBytes);
    c.frame_links.reserve(got_ / kTypicalBlockBytes);
    // The bytes were copied in by the kernel, not through this core's
    // cache: every line a little further on is asked for before the walk
    // reaches it.
    uint64_t asked = at_;
    for (;;) {
      for (const uint64_t to = std::min(at_ + got_, pos_ + kPrefetchBytes); asked < to; asked += 64)
        __builtin_prefetch(buffer_ + (asked - at_));
      if (pos_ >= at_ + got_) {
        // Past a full buffer the next one goes on; past a short one the
        // file ends between blocks.
        c.last = got_ < plan_.piece_bytes;
        return;
      }
      if (Block(c) != Step::kNext) return;
    }
  }

  enum class Step { kNext, kChunkEnds, kFailed };

  void Fail(CaptureChunk& c, const std::string& error) {
    c.error = error;
    c.last = true;
  }

  // `n` bytes of the file at `at`: in the buffer where it holds them, else
  // read into `into`.  Null when the file ends first (*got says how many
  // bytes it has), or with *error set when reading fails.
  const uint8_t* Bytes(uint64_t at, uint32_t n, std::vector<uint8_t>& into, uint32_t* got, std::string* error) {
    if (at >= at_ && at - at_ <= got_ && got_ - (at - at_) >= n) return buffer_ + (at - at_);
    // The buffer ends with the file: what it lacks is not there.
    if (got_ < plan_.piece_bytes && at >= at_) {
      *got = at - at_ <= got_ ? static_cast<uint32_t>(got_ - (at - at_)) : 0;
      return nullptr;
    }
    into.resize(n);
    if (!source_.ReadAt(into.data(), n, at, got, error)) return nullptr;
    return *got == n ? into.data() : nullptr;
  }

  // One block at pos_.
  Step Block(CaptureChunk& c) {
    std::string error;
    uint32_t got = 0;
    const uint8_t* head = Bytes(pos_, kBlockFrameBytes, scratch_, &got, &error);
    if (!head) {
      Fail(c, error.empty() ? Truncated(kBlockFrameBytes, got) : error);
      return Step::kFailed;
    }
    uint32_t type = order_.W32(head);
    if (type == kPcapngSectionHeaderBlock) {  // the same in either byte order
      if (!SectionOrder(head, &order_)) {
        Fail(c, "section header block with an unknown byte order");
        return Step::kFailed;
      }
    }
    const uint32_t length = order_.W32(head + 4);
    if (length < kBlockFrameBytes) {
      Fail(c, "block length " + std::to_string(length) + " is shorter than a block");
      return Step::kFailed;
    }
    if (length % 4 != 0) {
      Fail(c, "block length " + std::to_string(length) + " is not a multiple of 4");
      return Step::kFailed;
    }
    if (length > kMaxBlockBytes) {
      Fail(c, "block length " + std::to_string(length) + " is over the limit of " + std::to_string(kMaxBlockBytes));
      return Step::kFailed;
    }
    const bool packet =
        type == kEnhancedPacketBlock || type == kSimplePacketBlock || type == kObsoletePacketBlock;
    const bool in_buffer = pos_ >= at_ && pos_ - at_ + length <= got_;
    if (!in_buffer && packet && !c.spill.empty()) return Step::kChunkEnds;
    const uint8_t* block = nullptr;
    if (packet || type == kPcapngSectionHeaderBlock || type == kInterfaceBlock) {
      std::vector<uint8_t>& into = packet ? c.spill : scratch_;
      block = Bytes(pos_, length, into, &got, &error);
      if (!block) {
        Fail(c, error.empty() ? Truncated(length, got) : error);
        return Step::kFailed;
      }
    } else {
      // Skipped by its length: only its trailing length word is read.
      const uint8_t* tail = Bytes(pos_ + length - 4, 4, scratch_, &got, &error);
      if (!tail) {
        Fail(c, error.empty() ? Truncated(length, length - 4 + got) : error);
        return Step::kFailed;
      }
      if (order_.W32(tail) != length) {
        Fail(c, "block total length in header and trailer don't match");
        return Step::kFailed;
      }
      pos_ += length;
      return Step::kNext;
    }
    if (order_.W32(block + length - 4) != length) {
      Fail(c, "block total length in header and trailer don't match");
      return Step::kFailed;
    }
    if (!Read(c, type, block, length, &error)) {
      Fail(c, error);
      return Step::kFailed;
    }
    pos_ += length;
    return in_buffer ? Step::kNext : Step::kChunkEnds;
  }

  // A whole block read; false with *error when its content is damaged.
  bool Read(CaptureChunk& c, uint32_t type, const uint8_t* block, uint32_t length, std::string* error) {
    if (type == kPcapngSectionHeaderBlock) {
      if (length < kSectionHeaderBytes) {
        *error = "section header block of " + std::to_string(length) + " bytes is too short";
        return false;
      }
      const uint16_t major = order_.W16(block + 12);
      if (major != 1) {
        *error = "pcapng section of major version " + std::to_string(major) + ": only version 1 is read";
        return false;
      }
      interfaces_.clear();  // a section describes its own interfaces
      return true;
    }
    if (type == kInterfaceBlock) {
      if (length < kInterfaceBytes) {
        *error = "interface description block of " + std::to_string(length) + " bytes is too short";
        return false;
      }
      if (interfaces_.size() >= kMaxInterfaces) {
        *error = "more than " + std::to_string(kMaxInterfaces) + " interfaces in one section";
        return false;
      }
      Interface i;
      if (!ReadInterface(block, length, order_, &i, error)) return false;
      interfaces_.push_back(i);
      return true;
    }
    uint32_t interface = 0, captured = 0, wire = 0;
    uint64_t stamp = 0;
    const uint8_t* data = nullptr;
    if (type == kSimplePacketBlock) {
      if (length < kSimplePacketBytes) {
        *error = "simple packet block of " + std::to_string(length) + " bytes is too short";
        return false;
      }
      wire = order_.W32(block + 8);
      captured = std::min(wire, length - kSimplePacketBytes);  // the rest is padding
      data = block + kSimpleDataAt;
    } else {
      if (length < kPacketBytes) {
        *error = "packet block of " + std::to_string(length) + " bytes is too short";
        return false;
      }
      interface = type == kEnhancedPacketBlock ? order_.W32(block + 8) : order_.W16(block + 8);
      stamp = uint64_t{order_.W32(block + 12)} << 32 | order_.W32(block + 16);
      captured = order_.W32(block + 20);
      wire = order_.W32(block + 24);
      data = block + kPacketDataAt;
      if (captured > length - kPacketBytes) {
        *error = "captured length " + std::to_string(captured) + " is more than its block of " +
                 std::to_string(length) + " bytes holds";
        return false;
      }
    }
    if (interface >= interfaces_.size()) {
      *error = "a packet arrived on interface " + std::to_string(interface) +
               ", but there's no Interface Description Block for that interface";
      return false;
    }
    if (captured > kMaxSnapshot) {
      *error = "invalid packet capture length " + std::to_string(captured) + ", bigger than the maximum of " +
               std::to_string(kMaxSnapshot);
      return false;
    }
    const Interface& i = interfaces_[interface];
    if (captured > i.snapshot) {
      ++c.over_snapshot;
      if (c.over_snapshot_length == 0) {
        c.over_snapshot_length = i.snapshot;
      } else if (c.over_snapshot_length != i.snapshot) {
        c.over_snapshot_length = kMixedSnapshots;
      }
    }
    c.frames.push_back({data, captured, std::max(wire, captured), type == kSimplePacketBlock ? 0 : Microseconds(i, stamp), {}});
    c.frame_links.push_back(i.dlt);
    c.wire_bytes += c.frames.back().length;
    c.file_bytes += length;
    return true;
  }

  CaptureSource& source_;  // read by the block walk alone
  const FrameMapper mapper_;
  const ReadAheadPlan plan_;
  const std::shared_ptr<ReadBufferPool> pool_;
  unsigned walkers_ = 0;  // threads that map and group the walk's chunks
  ChunkGrouper grouper_;
  uint64_t chunks_ahead_ = 0;

  // The walk's own state, on its thread only.
  uint64_t pos_ = 0;        // file offset of the next block
  uint64_t at_ = 0;         // file offset of the buffer's first byte
  uint32_t got_ = 0;        // bytes in the buffer
  const uint8_t* buffer_ = nullptr;
  Order order_;
  std::vector<Interface> interfaces_;
  std::vector<uint8_t> scratch_;  // headers and interface blocks read apart from the buffer
  uint64_t next_index_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;  // a chunk hopped or taken, or stop
  std::condition_variable ready_;    // a chunk walked
  std::deque<std::pair<uint64_t, std::shared_ptr<CaptureChunk>>> hopped_;
  WalkedChunks walked_;
  uint64_t hopped_count_ = 0;
  uint64_t taken_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

InPlacePcapngReader::InPlacePcapngReader() = default;

InPlacePcapngReader::~InPlacePcapngReader() {
  read_ahead_.reset();
  cursor_.Release();
}

InPlacePcapngReader::OpenResult InPlacePcapngReader::Open(std::unique_ptr<CaptureSource>& source,
                                                          FrameMapper mapper, const ReadAheadPlan& plan) {
  std::vector<uint8_t> head(kOpenScanBytes);
  uint32_t got = 0;
  std::string ignored;
  // Of a pipe, only the bytes the look at the start needs: a live capture
  // writes its section header and first interface at once, and may take
  // long to write the rest of 64 KiB.
  uint32_t least = kSectionHeaderBytes;
  if (!source->ReadArrived(head.data(), least, kOpenScanBytes, 0, &got, &ignored) || got < kSectionHeaderBytes)
    return OpenResult::kNotHandled;
  Order order;
  if (Le32(head.data()) != kPcapngSectionHeaderBlock || !SectionOrder(head.data(), &order)) return OpenResult::kNotHandled;
  if (order.W16(head.data() + 12) != 1) return OpenResult::kNotHandled;
  // The first interface, when it is described near the start: the link
  // type the file is known by.
  for (;;) {
    uint64_t pos = 0;
    bool decided = false;  // the interface found, or no more bytes will tell
    while (!decided) {
      if (got - pos < kBlockFrameBytes) {
        least = static_cast<uint32_t>(pos + kBlockFrameBytes);
        break;
      }
      const uint32_t type = order.W32(head.data() + pos);
      const uint32_t length = order.W32(head.data() + pos + 4);
      if (length < kBlockFrameBytes || length % 4 != 0 || length > kOpenScanBytes - pos) {
        decided = true;
      } else if (length > got - pos) {
        least = static_cast<uint32_t>(pos + length);
        break;
      } else if (type == kInterfaceBlock && length >= kInterfaceBytes) {
        link_type_ = DltOf(order.W16(head.data() + pos + 8));
        decided = true;
      } else if (type == kEnhancedPacketBlock || type == kSimplePacketBlock || type == kObsoletePacketBlock) {
        decided = true;
      }
      pos += length;
    }
    // Read on only while the input holds what was asked for before.
    if (decided || least > kOpenScanBytes || got == kOpenScanBytes) break;
    const uint32_t before = got;
    if (!source->ReadArrived(head.data(), least, kOpenScanBytes, 0, &got, &ignored) || got < least || got == before)
      break;
  }
  ReadAheadPlan checked = plan;
  if (checked.piece_bytes == 0) checked.piece_bytes = ReadAheadPlan{}.piece_bytes;
  if (!mapper) checked.workers = 0;
  try {
    pool_ = std::make_shared<ReadBufferPool>(checked.piece_bytes);
    read_ahead_ = std::make_unique<ReadAhead>(*source, mapper, checked, pool_);
  } catch (...) {
  }
  if (!read_ahead_ || !read_ahead_->running()) {
    read_ahead_.reset();
    return OpenResult::kNotHandled;
  }
  source_ = std::move(source);
  mapped_ = mapper != nullptr;
  return OpenResult::kOpened;
}

void InPlacePcapngReader::Count(const CaptureChunk& c) {
  if (c.over_snapshot == 0) return;
  over_snapshot_ += c.over_snapshot;
  if (snapshot_ == 0) {
    snapshot_ = c.over_snapshot_length;
  } else if (snapshot_ != c.over_snapshot_length) {
    snapshot_ = kMixedSnapshots;
  }
}

int InPlacePcapngReader::Next(CaptureFrame& frame) {
  if (!read_ahead_) return 0;
  return cursor_.Next(
      frame, mapped_, &error_, [&] { return read_ahead_->Take(); }, [&](const CaptureChunk& c) { Count(c); });
}

std::shared_ptr<const CaptureChunk> InPlacePcapngReader::NextChunk() {
  if (!read_ahead_ || ended_) return nullptr;
  std::shared_ptr<CaptureChunk> c = read_ahead_->Take();
  Count(*c);
  if (c->last) {
    ended_ = true;
    error_ = c->error;
  }
  return c;
}

}  // namespace zorv
