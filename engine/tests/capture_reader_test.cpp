// The in-place pcap reader against libpcap: the same frames, lengths,
// timestamps and link type for every file it takes, an error at the same
// frame for every damaged one, and frames that stay intact while batches
// still refer to them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "capture_reader.h"
#include "capture_reading.h"
#include "in_place_pcap_reader.h"
#include "link_layer.h"
#include "pktbuild/capture.h"
#include "pktbuild/packet.h"
#include "worker_assigner.h"

namespace zorv {
namespace {

using pktbuild::Bytes;
using namespace testing_reading;

struct FileLayout {
  bool big_endian = false;
  bool nano = false;
  uint16_t minor = 4;
  uint32_t link_type = 1;
  uint32_t snaplen = 65535;
};

struct RawRecord {
  uint32_t seconds;
  uint32_t fraction;
  Bytes data;
  uint32_t wire;
  uint32_t caplen_field;  // as written; normally data.size()
};

void Put32(Bytes& out, uint32_t v, bool big_endian) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (big_endian ? 24 - 8 * i : 8 * i)));
}
void Put16(Bytes& out, uint16_t v, bool big_endian) {
  out.push_back(static_cast<uint8_t>(big_endian ? v >> 8 : v));
  out.push_back(static_cast<uint8_t>(big_endian ? v : v >> 8));
}

Bytes PcapBytes(const FileLayout& l, const std::vector<RawRecord>& records) {
  Bytes out;
  Put32(out, l.nano ? 0xA1B23C4D : 0xA1B2C3D4, l.big_endian);
  Put16(out, 2, l.big_endian);
  Put16(out, l.minor, l.big_endian);
  Put32(out, 0, l.big_endian);
  Put32(out, 0, l.big_endian);
  Put32(out, l.snaplen, l.big_endian);
  Put32(out, l.link_type, l.big_endian);
  for (const RawRecord& r : records) {
    Put32(out, r.seconds, l.big_endian);
    Put32(out, r.fraction, l.big_endian);
    Put32(out, r.caplen_field, l.big_endian);
    Put32(out, r.wire, l.big_endian);
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

RawRecord Frame(uint32_t seconds, uint32_t fraction, size_t size, uint32_t wire = 0, uint8_t fill = 0x5A) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(fill + i);
  return {seconds, fraction, data, wire ? wire : static_cast<uint32_t>(size), static_cast<uint32_t>(size)};
}

class CaptureReaderTest : public CaptureFileTest {
 protected:
  // Reads the file both ways and expects the same outcome.
  // Reads the file both ways, in place with every plan, and expects the
  // same outcome.
  void ExpectSameAsLibpcap(const std::string& name, const Bytes& content, bool read_in_place) {
    std::string path = Write(name, content);
    Reading theirs = Read(path, false);
    EXPECT_FALSE(theirs.in_place) << name;
    // Tiny pieces of a long file: a few hundred of them are as good a test
    // as a hundred thousand.
    auto scaled = [&](ReadAheadPlan plan) {
      plan.piece_bytes = std::max<uint32_t>(plan.piece_bytes, static_cast<uint32_t>(content.size() / 300));
      return plan;
    };
    for (const PlanCase& p : kPlans) {
      ExpectSame(name + ", " + p.name, Read(path, true, scaled(p.plan)), theirs, read_in_place, content);
    }
    if (!read_in_place) return;
    for (const PlanCase& p : kChunkPlans) {
      ExpectSame(name + ", " + p.name, ReadChunks(path, scaled(p.plan)), theirs, true, content);
    }
  }
  // libpcap cuts a record longer than the file's snapshot length to it;
  // the in-place reader keeps it whole (CaptureReaderTest.RecordsOverTheSnapshotLengthAreReadWhole).
  static Reading CutToSnapshot(Reading r, const Bytes& content) {
    if (!r.in_place || content.size() < 24) return r;
    const bool big = content[0] == 0xA1;
    const uint32_t field = big ? (uint32_t{content[16]} << 24) | (uint32_t{content[17]} << 16) |
                                     (uint32_t{content[18]} << 8) | content[19]
                               : (uint32_t{content[19]} << 24) | (uint32_t{content[18]} << 16) |
                                     (uint32_t{content[17]} << 8) | content[16];
    const uint32_t snapshot = field == 0 || field > 262144 ? 262144 : field;
    for (auto& frame : r.frames)
      if (std::get<0>(frame).size() > snapshot) std::get<0>(frame).resize(snapshot);
    return r;
  }
  static void ExpectSame(const std::string& name, const Reading& whole, const Reading& theirs, bool read_in_place,
                         const Bytes& content) {
    const Reading ours = CutToSnapshot(whole, content);
    EXPECT_EQ(ours.in_place, read_in_place) << name;
    EXPECT_EQ(ours.opened, theirs.opened) << name << ": " << theirs.error;
    EXPECT_EQ(ours.link_type, theirs.link_type) << name;
    EXPECT_EQ(ours.frames, theirs.frames) << name;
    EXPECT_EQ(ours.end, theirs.end) << name << ": " << ours.error << " / " << theirs.error;
    EXPECT_EQ(ours.error.empty(), theirs.error.empty()) << name << ": " << ours.error << " / " << theirs.error;
  }

};

TEST_F(CaptureReaderTest, ReadsEveryPcapVariantAsLibpcapDoes) {
  const std::vector<RawRecord> records = {Frame(1700000000, 1, 60), Frame(1700000000, 999999, 1514, 1514, 7),
                                          Frame(1700000001, 0, 0), Frame(1700000002, 5, 40, 9000)};
  std::vector<RawRecord> signed_times = {Frame(0xFFFFFFF0u, 0xFFFFFFFFu, 20), Frame(0x80000000u, 123456789, 20)};
  RawRecord short_on_wire = Frame(1, 2, 100, 10);
  struct Case {
    const char* name;
    FileLayout layout;
    std::vector<RawRecord> records;
    bool in_place;
  } cases[] = {
      {"little-endian", {}, records, true},
      {"big-endian", {true}, records, true},
      {"nanoseconds", {false, true}, records, true},
      {"big-endian nanoseconds", {true, true}, records, true},
      {"negative timestamps", {false, true}, signed_times, true},
      {"negative microsecond timestamps", {}, signed_times, true},
      {"byte-swapped timestamps over 2^31", {true, false}, signed_times, true},
      {"byte-swapped nanoseconds over 2^31", {true, true}, signed_times, true},
      {"captured over wire", {}, {short_on_wire}, true},
      {"records over the snap length", {false, false, 4, 1, 50}, records, true},
      {"snap length 0", {false, false, 4, 1, 0}, records, true},
      {"snap length over the maximum", {false, false, 4, 1, 0xFFFFFFFF}, records, true},
      {"raw IP", {false, false, 4, 101}, records, true},
      {"Linux cooked", {false, false, 4, 113}, records, true},
      {"big-endian Linux cooked", {true, false, 4, 113}, records, false},
      {"link type with FCS bits", {false, false, 4, 0x10000001}, records, false},
      {"unknown link type", {false, false, 4, 147}, records, false},
      {"version 2.3", {false, false, 3}, records, false},
      {"headers only", {}, {}, true},
  };
  for (auto& c : cases) ExpectSameAsLibpcap(c.name, PcapBytes(c.layout, c.records), c.in_place);
}

TEST_F(CaptureReaderTest, RecordsOverTheSnapshotLengthAreReadWhole) {
  const std::vector<RawRecord> records = {Frame(10, 1, 40), Frame(11, 2, 300), Frame(12, 3, 70, 1000)};
  const std::string path = Write("over-snapshot.pcap", PcapBytes({false, false, 4, 1, 64}, records));
  for (const PlanCase& p : kPlans) {
    SCOPED_TRACE(p.name);
    CaptureReader reader;
    ASSERT_TRUE(reader.Open(path, true, nullptr, p.plan));
    ASSERT_TRUE(reader.in_place());
    EXPECT_EQ(reader.snapshot(), 64u);
    CaptureFrame f;
    for (const RawRecord& r : records) {
      ASSERT_EQ(reader.Next(f), 1);
      EXPECT_EQ(Bytes(f.data, f.data + f.captured), r.data);
      EXPECT_EQ(f.length, r.wire);
    }
    EXPECT_EQ(reader.Next(f), 0);
    EXPECT_EQ(reader.over_snapshot(), 2u);
  }
  CaptureReader chunks;
  ASSERT_TRUE(chunks.Open(path, true, MapFrame, {1, 2, 100, 4}));
  uint64_t frames = 0;
  while (std::shared_ptr<const CaptureChunk> c = chunks.NextChunk()) frames += c->frames.size();
  EXPECT_EQ(frames, 3u);
  EXPECT_EQ(chunks.over_snapshot(), 2u);
}

TEST_F(CaptureReaderTest, DamagedFilesFailAtTheSameFrame) {
  const std::vector<RawRecord> records = {Frame(10, 1, 60), Frame(11, 2, 300), Frame(12, 3, 70)};
  const Bytes good = PcapBytes({}, records);
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
  std::vector<RawRecord> huge = records;
  huge[1].caplen_field = 0xFFFFFFF0;
  std::vector<RawRecord> over_max = records;
  over_max[1] = Frame(11, 2, 262145);
  std::vector<RawRecord> longer_than_file = records;
  longer_than_file[2].caplen_field = 1000;
  FileLayout small_snap{false, false, 4, 1, 64};
  // Longer than two read buffers: cut inside records that lie across the
  // end of a buffer, and inside a later one.
  std::vector<RawRecord> many;
  for (uint32_t i = 0; i < 2 * InPlacePcapReader::kBufferBytes / 900; ++i) many.push_back(Frame(i, i, 884));
  const Bytes long_file = PcapBytes({}, many);
  auto long_cut = [&](size_t n) { return Bytes(long_file.begin(), long_file.begin() + static_cast<long>(n)); };
  struct Case {
    const char* name;
    Bytes content;
  } cases[] = {
      {"cut in a record header", cut(24 + 16 + 60 + 7)},
      {"cut in record data", cut(24 + 16 + 60 + 16 + 100)},
      {"cut in the last record", cut(good.size() - 1)},
      {"cut after the file header", cut(24)},
      {"absurd captured length", PcapBytes({}, huge)},
      {"captured length over 256 KiB", PcapBytes({}, over_max)},
      {"captured length past the end", PcapBytes({}, longer_than_file)},
      {"cut inside the part over the snap length", [&] {
         Bytes b = PcapBytes(small_snap, records);
         return Bytes(b.begin(), b.end() - 100);
       }()},
      {"cut inside the snap length", [&] {
         Bytes b = PcapBytes(small_snap, records);
         return Bytes(b.begin(), b.end() - 30);
       }()},
      {"long file cut at the end of a buffer", long_cut(InPlacePcapReader::kBufferBytes + 24)},
      {"long file cut past the end of a buffer", long_cut(InPlacePcapReader::kBufferBytes + 24 + 7)},
      {"long file cut in a later record", long_cut(long_file.size() - 500)},
      {"big-endian cut", [&] {
         Bytes b = PcapBytes({true}, records);
         return Bytes(b.begin(), b.end() - 3);
       }()},
  };
  for (auto& c : cases) ExpectSameAsLibpcap(c.name, c.content, c.content.size() >= 24);
}

// Random damage to the record headers of a small capture: both readers
// agree on every file.
TEST_F(CaptureReaderTest, RandomlyDamagedHeadersReadAlike) {
  std::vector<RawRecord> records;
  for (uint32_t i = 0; i < 12; ++i) records.push_back(Frame(100 + i, i, 20 + 13 * i, 0, static_cast<uint8_t>(i)));
  const Bytes good = PcapBytes({false, false, 4, 1, 200}, records);
  std::mt19937 rng(35);
  for (int round = 0; round < 60; ++round) {
    Bytes b = good;
    int changes = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < changes; ++i) b[24 + rng() % (b.size() - 24)] = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) b.resize(24 + rng() % (b.size() - 24));
    ExpectSameAsLibpcap("damaged-" + std::to_string(round), b, true);
  }
}

// Ethernet frames of many host pairs, raw IP packets and frames of no IP:
// grouped by worker, every plan gives libpcap's frames (ReadChunks checks
// each worker's list against the frames' hashes).
TEST_F(CaptureReaderTest, ChunksGroupEveryFrameByItsWorker) {
  std::vector<RawRecord> ether, raw;
  for (uint32_t i = 0; i < 400; ++i) {
    const pktbuild::Address a = pktbuild::Ip("10.0." + std::to_string(i % 7) + "." + std::to_string(i % 250));
    const pktbuild::Address b = pktbuild::Ip("192.168." + std::to_string(i % 3) + ".1");
    Bytes payload(i % 90, static_cast<uint8_t>(i));
    Bytes ip = i % 2 ? pktbuild::Ipv4(a, b, 17, payload) : pktbuild::Ipv4(b, a, 17, payload);
    Bytes frame = i % 11 == 0 ? Bytes(30, 0xEE)  // no IP: hashes to 0, still classified
                              : pktbuild::Ethernet(pktbuild::MacFor(a), pktbuild::MacFor(b), pktbuild::kEtherIpv4, ip);
    RawRecord r{1700000000 + i, i, frame, static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size())};
    ether.push_back(r);
    // Raw IP files: an empty or non-IP record maps to no frame at all.
    Bytes packet = i % 13 == 0 ? Bytes{0x10, 0x20} : ip;
    raw.push_back({r.seconds, r.fraction, packet, static_cast<uint32_t>(packet.size()),
                   static_cast<uint32_t>(packet.size())});
  }
  ExpectSameAsLibpcap("many host pairs", PcapBytes({}, ether), true);
  ExpectSameAsLibpcap("raw IP of many host pairs", PcapBytes({false, false, 4, 101}, raw), true);
}

// With the workers' progress in the plan, a new pair goes to the worker
// with the fewest frames waiting: here worker 0 has done more than it will
// ever be given, so it takes every pair once the other two have one each.
// Every pair's frames still go to one worker, in capture order.
TEST_F(CaptureReaderTest, ChunksGroupedWithProgressGiveNewPairsToTheWorkerFurthestOn) {
  std::vector<RawRecord> records;
  for (uint32_t i = 0; i < 3000; ++i) {
    const pktbuild::Address a = pktbuild::Ip("10.1." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250));
    const pktbuild::Address b = pktbuild::Ip("192.168.7.1");
    Bytes frame = pktbuild::Ethernet(pktbuild::MacFor(a), pktbuild::MacFor(b), pktbuild::kEtherIpv4,
                                     pktbuild::Ipv4(a, b, 17, Bytes(20 + i % 50, 1)));
    records.push_back({1700000000 + i, 0, frame, static_cast<uint32_t>(frame.size()),
                       static_cast<uint32_t>(frame.size())});
  }
  const std::string path = Write("progress.pcap", PcapBytes({}, records));
  constexpr unsigned kWorkers = 3;
  WorkerProgress progress(kWorkers);
  progress.Done(0, 1u << 30);
  ReadAheadPlan plan{3, kWorkers, 4096, 16};
  plan.progress = &progress;
  CaptureReader reader;
  ASSERT_TRUE(reader.Open(path, true, MapFrame, plan));
  ASSERT_TRUE(reader.in_place());
  std::map<uint32_t, unsigned> worker_of;  // hash -> worker
  std::vector<uint64_t> frames(kWorkers);
  while (std::shared_ptr<const CaptureChunk> c = reader.NextChunk()) {
    ExpectJobsCover(*c, plan);
    for (unsigned w = 0; w < kWorkers; ++w) {
      const uint32_t begin = w == 0 ? 0 : c->worker_end[w - 1];
      for (uint32_t k = begin; k < c->worker_end[w]; ++k) {
        if (k > begin) EXPECT_LT(c->order[k - 1], c->order[k]) << "worker " << w << "'s frames out of order";
        const auto [it, fresh] = worker_of.emplace(c->frames[c->order[k]].mapping.hash, w);
        EXPECT_EQ(it->second, w) << "a pair on two workers";
        ++frames[w];
      }
    }
  }
  EXPECT_EQ(frames[0] + frames[1] + frames[2], records.size());
  EXPECT_EQ(worker_of.size(), 3000u);
  EXPECT_GE(frames[0], records.size() - 2) << frames[1] << " and " << frames[2] << " went to the others";
}

// Frames are handed on by reference: a frame whose storage is still held
// keeps its bytes while the reader moves through later buffers, records
// across a buffer boundary included.
TEST_F(CaptureReaderTest, FramesStayIntactWhileTheirStorageIsHeld) {
  std::vector<RawRecord> records;
  size_t total = 0;
  for (uint32_t i = 0; total < 3 * size_t{InPlacePcapReader::kBufferBytes}; ++i) {
    records.push_back(Frame(i, 0, 200 + (i * 37) % 1300, 0, static_cast<uint8_t>(i)));
    total += 16 + records.back().data.size();
  }
  std::string path = Write("long.pcap", PcapBytes({}, records));
  CaptureReader reader;
  ASSERT_TRUE(reader.Open(path));
  ASSERT_TRUE(reader.in_place());
  std::vector<std::pair<const uint8_t*, FrameStorage>> held;
  CaptureFrame f;
  while (reader.Next(f) == 1) {
    ASSERT_NE(f.storage, nullptr);
    held.emplace_back(f.data, *f.storage);
  }
  ASSERT_EQ(held.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    ASSERT_TRUE(std::equal(records[i].data.begin(), records[i].data.end(), held[i].first)) << "frame " << i;
  }
}

// The same for chunks read by several threads, with records across the
// end of a piece read whole into a chunk's spill.
TEST_F(CaptureReaderTest, ChunkFramesStayIntactWhileTheChunkIsHeld) {
  std::vector<RawRecord> records;
  std::vector<Bytes> frames;
  for (uint32_t i = 0; i < 3000; ++i) {
    records.push_back(Frame(i, 0, 100 + (i * 37) % 1300, 0, static_cast<uint8_t>(i)));
    frames.push_back(records.back().data);
  }
  ExpectHeldChunksIntact(Write("long.pcap", PcapBytes({}, records)), {3, 2, 4096}, frames);
}

}  // namespace
}  // namespace zorv
