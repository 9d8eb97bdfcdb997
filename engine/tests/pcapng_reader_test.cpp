// The in-place pcapng reader: the frames, lengths and timestamps libpcap
// gives for every file both read, each frame with its own interface's link
// type, snapshot length and timestamp resolution where libpcap refuses to
// mix them, and one clean error at the right frame for damaged files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "capture_reader.h"
#include "capture_reading.h"
#include "in_place_pcapng_reader.h"
#include "link_layer.h"
#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

namespace zorv {
namespace {

using pktbuild::Bytes;
using namespace testing_reading;

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterface = 1;
constexpr uint32_t kObsoletePacket = 2;
constexpr uint32_t kSimplePacket = 3;
constexpr uint32_t kNameResolution = 4;
constexpr uint32_t kInterfaceStatistics = 5;
constexpr uint32_t kEnhancedPacket = 6;
constexpr uint32_t kCustom = 0x00000BAD;
constexpr uint16_t kTsResolution = 9;
constexpr uint16_t kTsOffset = 14;
constexpr uint16_t kComment = 1;

// pcapng blocks in either byte order, as written, damage included.
class NgFile {
 public:
  explicit NgFile(bool big_endian = false) : big_(big_endian) {}
  NgFile& Section(uint16_t major = 1) {
    Bytes b;
    Put32(b, 0x1A2B3C4D);
    Put16(b, major);
    Put16(b, 0);
    Put32(b, 0xFFFFFFFF);
    Put32(b, 0xFFFFFFFF);
    return Block(kSectionHeader, b);
  }
  // Options as code and value; each padded to four bytes, then the end.
  NgFile& Interface(uint16_t link, uint32_t snaplen, const std::vector<std::pair<uint16_t, Bytes>>& options = {}) {
    Bytes b;
    Put16(b, link);
    Put16(b, 0);
    Put32(b, snaplen);
    for (const auto& [code, value] : options) {
      Put16(b, code);
      Put16(b, static_cast<uint16_t>(value.size()));
      b.insert(b.end(), value.begin(), value.end());
      while (b.size() % 4) b.push_back(0);
    }
    if (!options.empty()) Put32(b, 0);
    return Block(kInterface, b);
  }
  NgFile& Enhanced(uint32_t interface, uint64_t stamp, const Bytes& data, uint32_t wire = 0) {
    Bytes b;
    Put32(b, interface);
    Put32(b, static_cast<uint32_t>(stamp >> 32));
    Put32(b, static_cast<uint32_t>(stamp));
    Put32(b, static_cast<uint32_t>(data.size()));
    Put32(b, wire ? wire : static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return Block(kEnhancedPacket, b);
  }
  NgFile& Obsolete(uint16_t interface, uint64_t stamp, const Bytes& data) {
    Bytes b;
    Put16(b, interface);
    Put16(b, 0);
    Put32(b, static_cast<uint32_t>(stamp >> 32));
    Put32(b, static_cast<uint32_t>(stamp));
    Put32(b, static_cast<uint32_t>(data.size()));
    Put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return Block(kObsoletePacket, b);
  }
  NgFile& Simple(const Bytes& data, uint32_t wire = 0) {
    Bytes b;
    Put32(b, wire ? wire : static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return Block(kSimplePacket, b);
  }
  NgFile& Other(uint32_t type, size_t body_bytes) { return Block(type, Bytes(body_bytes, 0x33)); }
  NgFile& Block(uint32_t type, Bytes body) {
    while (body.size() % 4) body.push_back(0);
    const auto total = static_cast<uint32_t>(body.size() + 12);
    starts_.push_back(out_.size());
    Put32(out_, type);
    Put32(out_, total);
    out_.insert(out_.end(), body.begin(), body.end());
    Put32(out_, total);
    return *this;
  }
  // The word at `offset` bytes into block `index` (in the file's order).
  NgFile& Poke32(size_t index, size_t offset, uint32_t v) {
    Bytes w;
    Put32(w, v);
    std::copy(w.begin(), w.end(), out_.begin() + static_cast<long>(starts_.at(index) + offset));
    return *this;
  }
  size_t start(size_t index) const { return starts_.at(index); }
  const Bytes& bytes() const { return out_; }
  Bytes Cut(size_t n) const { return Bytes(out_.begin(), out_.begin() + static_cast<long>(std::min(n, out_.size()))); }

 private:
  void Put32(Bytes& b, uint32_t v) const {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (big_ ? 24 - 8 * i : 8 * i)));
  }
  void Put16(Bytes& b, uint16_t v) const {
    b.push_back(static_cast<uint8_t>(big_ ? v >> 8 : v));
    b.push_back(static_cast<uint8_t>(big_ ? v : v >> 8));
  }
  bool big_;
  Bytes out_;
  std::vector<size_t> starts_;
};

Bytes Data(size_t size, uint8_t fill) {
  Bytes d(size);
  for (size_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>(fill + i);
  return d;
}

// A few frames on interface 0, the first of them at `stamp` units.
NgFile& SomeFrames(NgFile& f, uint64_t stamp) {
  return f.Enhanced(0, stamp, Data(60, 1)).Enhanced(0, stamp + 999999, Data(1514, 2), 1514).Enhanced(0, stamp + 1000000, {})
      .Enhanced(0, stamp + 7, Data(40, 3), 9000);
}

constexpr uint64_t kStamp = 1700000000ull * 1000000;  // microseconds

class PcapngReaderTest : public CaptureFileTest {
 protected:
  // Tiny pieces of a long file: a few hundred of them are as good a test
  // as a hundred thousand.
  static ReadAheadPlan Scaled(ReadAheadPlan plan, const Bytes& content) {
    plan.piece_bytes = std::max<uint32_t>(plan.piece_bytes, static_cast<uint32_t>(content.size() / 300));
    return plan;
  }
  // Every way of reading in place, frame by frame and a chunk at a time,
  // from the file and through a pipe.
  std::vector<std::pair<std::string, Reading>> ReadInPlace(const std::string& path, const Bytes& content) {
    std::vector<std::pair<std::string, Reading>> out;
    for (const PlanCase& p : kPlans) out.emplace_back(p.name, Read(path, true, Scaled(p.plan, content)));
    for (const PlanCase& p : kChunkPlans) out.emplace_back(p.name, ReadChunks(path, Scaled(p.plan, content)));
    for (const PlanCase& p : kPlans) {
      out.emplace_back(std::string(p.name) + ", through a pipe", ReadThroughPipe(content, [&](const std::string& pipe) {
                         return Read(pipe, true, Scaled(p.plan, content));
                       }));
    }
    for (const PlanCase& p : kChunkPlans) {
      out.emplace_back(std::string(p.name) + ", through a pipe", ReadThroughPipe(content, [&](const std::string& pipe) {
                         return ReadChunks(pipe, Scaled(p.plan, content));
                       }));
    }
    return out;
  }
  void ExpectSameAsLibpcap(const std::string& name, const Bytes& content) {
    const std::string path = Write(name, content);
    const Reading theirs = Read(path, false);
    ASSERT_TRUE(theirs.opened) << name << ": " << theirs.error;
    for (const auto& [plan, ours] : ReadInPlace(path, content)) {
      const std::string what = name + ", " + plan;
      EXPECT_TRUE(ours.in_place) << what;
      EXPECT_EQ(ours.link_type, theirs.link_type) << what;
      EXPECT_EQ(ours.frames, theirs.frames) << what;
      EXPECT_EQ(ours.end, theirs.end) << what << ": " << ours.error << " / " << theirs.error;
    }
  }

};

TEST_F(PcapngReaderTest, ReadsEveryFileLibpcapReadsAlike) {
  auto nano = std::vector<std::pair<uint16_t, Bytes>>{{kTsResolution, {9}}};
  auto binary = std::vector<std::pair<uint16_t, Bytes>>{{kTsResolution, {0x80 | 20}}};
  auto tenths = std::vector<std::pair<uint16_t, Bytes>>{{kTsResolution, {1}}};
  auto offset = std::vector<std::pair<uint16_t, Bytes>>{{kComment, pktbuild::Text("tap 3")},
                                                        {kTsOffset, {0x10, 0, 0, 0, 0, 0, 0, 0}}};
  struct Case {
    const char* name;
    NgFile file;
  } cases[] = {
      {"little-endian", SomeFrames(NgFile().Section().Interface(1, 65535), kStamp)},
      {"big-endian", SomeFrames(NgFile(true).Section().Interface(1, 65535), kStamp)},
      {"nanoseconds", SomeFrames(NgFile().Section().Interface(1, 65535, nano), kStamp * 1000 + 123)},
      {"big-endian nanoseconds", SomeFrames(NgFile(true).Section().Interface(1, 0, nano), kStamp * 1000 + 999)},
      {"2^-20 s", SomeFrames(NgFile().Section().Interface(1, 65535, binary), (1700000000ull << 20) + 12345)},
      {"tenths of a second", SomeFrames(NgFile().Section().Interface(1, 65535, tenths), 17000000000ull)},
      {"comment and time offset", SomeFrames(NgFile().Section().Interface(1, 65535, offset), kStamp)},
      {"snap length 0", SomeFrames(NgFile().Section().Interface(1, 0), kStamp)},
      {"raw IP", SomeFrames(NgFile().Section().Interface(101, 65535), kStamp)},
      {"Linux cooked", SomeFrames(NgFile().Section().Interface(113, 65535), kStamp)},
      {"big-endian Linux cooked", SomeFrames(NgFile(true).Section().Interface(113, 65535), kStamp)},
      {"unknown link type", SomeFrames(NgFile().Section().Interface(147, 65535), kStamp)},
      {"headers only", NgFile().Section().Interface(1, 65535)},
      {"other blocks between", NgFile()
                                   .Section()
                                   .Other(kCustom, 8)
                                   .Interface(1, 65535)
                                   .Other(kNameResolution, 20)
                                   .Enhanced(0, kStamp, Data(70, 4))
                                   .Other(kInterfaceStatistics, 16)
                                   .Enhanced(0, kStamp + 1, Data(71, 5))},
      {"simple packet blocks", NgFile()
                                   .Section()
                                   .Interface(1, 65535)
                                   .Simple(Data(61, 6))
                                   .Simple(Data(20, 7), 20)
                                   .Enhanced(0, kStamp, Data(33, 8))},
      {"obsolete packet blocks", NgFile().Section().Interface(1, 65535).Obsolete(0, kStamp, Data(90, 9))},
      {"two sections", SomeFrames(SomeFrames(NgFile().Section().Interface(1, 65535), kStamp).Section().Interface(1, 65535), kStamp + 5)},
      {"two interfaces alike", NgFile()
                                   .Section()
                                   .Interface(1, 65535)
                                   .Interface(1, 65535)
                                   .Enhanced(1, kStamp, Data(50, 10))
                                   .Enhanced(0, kStamp + 1, Data(51, 11))},
      {"captured over wire", NgFile().Section().Interface(1, 65535).Enhanced(0, kStamp, Data(100, 12), 10)},
  };
  for (const Case& c : cases) ExpectSameAsLibpcap(c.name, c.file.bytes());
}

// The host's own captures: many frames of many host pairs, so that frames
// lie across pieces and every worker has some.
TEST_F(PcapngReaderTest, ReadsCrowdedCapturesAlike) {
  pktbuild::Capture cap;
  for (uint32_t i = 0; i < 300; ++i) {
    const pktbuild::Address a = pktbuild::Ip("10.1." + std::to_string(i % 9) + "." + std::to_string(i % 200));
    pktbuild::UdpExchange(cap, {a, static_cast<uint16_t>(1024 + i)}, {pktbuild::Ip("192.0.2.1"), 53})
        .ClientSends(Bytes(i % 70, 1))
        .ServerSends(Bytes(i % 130, 2));
  }
  ExpectSameAsLibpcap("crowded", cap.Pcapng());
}

// What libpcap refuses to read: interfaces of several link types, snapshot
// lengths and resolutions in one file.  Each frame keeps its interface's.
TEST_F(PcapngReaderTest, EachFrameKeepsItsInterfacesLinkTypeAndTime) {
  const pktbuild::Address a = pktbuild::Ip("10.0.0.1"), b = pktbuild::Ip("10.0.0.2");
  const Bytes ip = pktbuild::Ipv4(a, b, 17, Bytes(20, 1));
  const Bytes ether = pktbuild::Ethernet(pktbuild::MacFor(b), pktbuild::MacFor(a), pktbuild::kEtherIpv4, ip);
  const Bytes big_ip = pktbuild::Ipv4(a, b, 17, Bytes(200, 2));
  const NgFile file = NgFile()
                          .Section()
                          .Interface(1, 65535)
                          .Interface(101, 128, {{kTsResolution, {9}}})
                          .Interface(147, 0)
                          .Enhanced(0, kStamp, ether)
                          .Enhanced(1, (kStamp + 1) * 1000 + 500, ip)
                          .Enhanced(2, kStamp + 2, Data(10, 3))
                          .Enhanced(1, (kStamp + 3) * 1000, big_ip)  // over its interface's 128 bytes
                          .Enhanced(0, kStamp + 4, ether);
  const std::string path = Write("mixed.pcapng", file.bytes());
  EXPECT_FALSE(Read(path, false).opened && Read(path, false).end == 0) << "libpcap reads it after all";
  const std::vector<int> links = {1, 12, 147, 12, 1};
  const std::vector<uint64_t> times = {kStamp, kStamp + 1, kStamp + 2, kStamp + 3, kStamp + 4};
  for (const auto& [plan, r] : ReadInPlace(path, file.bytes())) {
    SCOPED_TRACE(plan);
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_EQ(r.end, 0) << r.error;
    EXPECT_EQ(r.link_type, 1);
    EXPECT_EQ(r.links, links);
    ASSERT_EQ(r.frames.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(std::get<2>(r.frames[i]), times[i]) << "frame " << i;
    EXPECT_EQ(std::get<0>(r.frames[3]), big_ip) << "an over-long record is read whole";
  }
  CaptureReader reader;
  ASSERT_TRUE(reader.Open(path, true, MapFrame, {2, 3, 64, 2}));
  uint64_t unsupported = 0;
  std::vector<std::pair<int32_t, uint32_t>> by_link;
  while (std::shared_ptr<const CaptureChunk> c = reader.NextChunk()) {
    unsupported += c->unsupported;
    by_link.insert(by_link.end(), c->unsupported_links.begin(), c->unsupported_links.end());
  }
  EXPECT_EQ(unsupported, 1u);
  EXPECT_EQ(by_link, (std::vector<std::pair<int32_t, uint32_t>>{{147, 1}}));
  EXPECT_EQ(reader.over_snapshot(), 1u);
  EXPECT_EQ(reader.snapshot(), 128u);
}

TEST_F(PcapngReaderTest, RecordsOverSnapshotLengthsThatDifferAreCountedAsMixed) {
  const NgFile file = NgFile()
                          .Section()
                          .Interface(1, 40)
                          .Interface(1, 60)
                          .Enhanced(0, kStamp, Data(50, 1))
                          .Enhanced(1, kStamp + 1, Data(50, 2))
                          .Enhanced(1, kStamp + 2, Data(70, 3));
  const std::string path = Write("snapshots.pcapng", file.bytes());
  CaptureReader reader;
  ASSERT_TRUE(reader.Open(path));
  CaptureFrame f;
  while (reader.Next(f) == 1) {
  }
  EXPECT_EQ(reader.over_snapshot(), 2u);
  EXPECT_EQ(reader.snapshot(), kMixedSnapshots);
}

// A damaged file: the frames before the damage, then one error.
TEST_F(PcapngReaderTest, DamagedFilesFailAfterTheFramesBeforeTheDamage) {
  auto good = [] {
    return NgFile().Section().Interface(1, 65535).Enhanced(0, kStamp, Data(60, 1)).Enhanced(0, kStamp + 1, Data(70, 2))
        .Other(kCustom, 40).Enhanced(0, kStamp + 2, Data(80, 3));
  };
  const NgFile intact = good();
  // Blocks: 0 section, 1 interface, 2-3 packets, 4 custom, 5 packet.
  struct Case {
    const char* name;
    Bytes content;
    size_t frames;       // read before the error
    const char* error;   // part of it
  } cases[] = {
      {"block longer than the file", good().Poke32(3, 4, 4096).bytes(), 1, "truncated"},
      {"skipped block longer than the file", good().Poke32(4, 4, 1 << 20).bytes(), 2, "truncated"},
      {"block length not a multiple of 4", good().Poke32(3, 4, 102).bytes(), 1, "multiple of 4"},
      {"block length under a block", good().Poke32(2, 4, 8).bytes(), 0, "shorter"},
      {"block length absurd", good().Poke32(2, 4, 0xFFFFFFF0).bytes(), 0, "over the limit"},
      {"trailer disagrees", good().Poke32(3, 4 + 4 + 20 + 72, 12).bytes(), 1, "trailer"},
      {"skipped block's trailer disagrees", good().Poke32(4, 48, 12).bytes(), 2, "trailer"},
      {"captured length past the block", good().Poke32(3, 20, 200).bytes(), 1, "captured length"},
      {"captured length absurd", good().Poke32(3, 20, 0xFFFFFFF0).bytes(), 1, "captured length"},
      {"packet of an undescribed interface", good().Poke32(3, 8, 1).bytes(), 1, "interface 1"},
      {"cut in a block header", intact.Cut(intact.start(3) + 5), 1, "truncated"},
      {"cut in a packet", intact.Cut(intact.start(3) + 40), 1, "truncated"},
      {"cut in the last trailer", intact.Cut(intact.bytes().size() - 2), 2, "truncated"},
      {"packet before any interface", NgFile().Section().Enhanced(0, kStamp, Data(20, 1)).bytes(), 0, "interface 0"},
      {"simple packet before any interface", NgFile().Section().Simple(Data(20, 1)).bytes(), 0, "interface 0"},
      {"resolution too fine", NgFile().Section().Interface(1, 0, {{kTsResolution, {20}}}).bytes(), 0, "resolution"},
      {"binary resolution too fine", NgFile().Section().Interface(1, 0, {{kTsResolution, {0x80 | 64}}}).bytes(), 0,
       "resolution"},
      {"later section of another version", good().Section(2).bytes(), 3, "version"},
      {"later section of no byte order", [&] {
         NgFile f = good();
         f.Section();
         return f.Poke32(6, 8, 0x01020304).bytes();
       }(), 3, "byte order"},
      {"interface block too short", good().Block(kInterface, Bytes(4, 0)).bytes(), 3, "too short"},
      {"packet block too short", good().Block(kEnhancedPacket, Bytes(8, 0)).bytes(), 3, "too short"},
  };
  for (const Case& c : cases) {
    const std::string path = Write("damaged.pcapng", c.content);
    for (const auto& [plan, r] : ReadInPlace(path, c.content)) {
      const std::string what = std::string(c.name) + ", " + plan;
      ASSERT_TRUE(r.opened) << what << ": " << r.error;
      EXPECT_EQ(r.end, -1) << what;
      EXPECT_EQ(r.frames.size(), c.frames) << what;
      EXPECT_NE(r.error.find(c.error), std::string::npos) << what << ": " << r.error;
    }
  }
}

// Random damage anywhere past the section header: every way of reading
// ends cleanly, and all agree on what they read.
TEST_F(PcapngReaderTest, RandomlyDamagedFilesReadAlikeEveryWay) {
  NgFile file;
  file.Section().Interface(1, 200).Interface(101, 0, {{kTsResolution, {9}}});
  for (uint32_t i = 0; i < 12; ++i) {
    file.Enhanced(i % 2, kStamp + i, Data(20 + 13 * i, static_cast<uint8_t>(i)));
    if (i % 5 == 0) file.Simple(Data(i + 3, 7));
  }
  const Bytes good = file.bytes();
  std::mt19937 rng(61);
  for (int round = 0; round < 80; ++round) {
    Bytes b = good;
    const int changes = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < changes; ++i) b[28 + rng() % (b.size() - 28)] = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) b.resize(28 + rng() % (b.size() - 28));
    const std::string path = Write("random.pcapng", b);
    const std::vector<std::pair<std::string, Reading>> readings = ReadInPlace(path, b);
    const Reading& first = readings.front().second;
    for (const auto& [plan, r] : readings) {
      const std::string what = "round " + std::to_string(round) + ", " + plan;
      EXPECT_TRUE(r.opened) << what;
      EXPECT_EQ(r.frames, first.frames) << what;
      EXPECT_EQ(r.links, first.links) << what;
      EXPECT_EQ(r.end, first.end) << what;
      EXPECT_EQ(r.error, first.error) << what;
    }
  }
}

// Frames of chunks the host still holds keep their bytes while the reader
// goes on through later buffers, spilled ones included.
TEST_F(PcapngReaderTest, ChunkFramesStayIntactWhileTheChunkIsHeld) {
  NgFile file;
  file.Section().Interface(1, 0);
  std::vector<Bytes> frames;
  for (uint32_t i = 0; i < 3000; ++i) {
    frames.push_back(Data(100 + (i * 37) % 1300, static_cast<uint8_t>(i)));
    file.Enhanced(0, kStamp + i, frames.back());
  }
  ExpectHeldChunksIntact(Write("long.pcapng", file.bytes()), {3, 2, 4096}, frames);
}

// Through a pipe a pcapng capture is read in place, whole whatever its
// interfaces' link types, as its file is; anything else goes to libpcap
// from the pipe's first byte, and reads as the file does.
TEST_F(PcapngReaderTest, APipeReadsAsItsFile) {
  std::vector<pktbuild::Record> records;
  for (uint32_t i = 0; i < 5; ++i) records.push_back({kStamp + i, Data(60 + i, static_cast<uint8_t>(i)), 0});
  NgFile two_links;
  SomeFrames(two_links.Section().Interface(1, 65535).Interface(101, 0), kStamp).Enhanced(1, kStamp + 9, Data(28, 9));
  const NgFile cut = NgFile().Section();
  struct Case {
    const char* name;
    Bytes content;
    bool in_place;  // through the pipe
  } cases[] = {
      {"pcapng of two link types", two_links.bytes(), true},
      {"pcapng of version 2", SomeFrames(NgFile().Section(2).Interface(1, 65535), kStamp).bytes(), false},
      {"pcapng cut in its section header", cut.Cut(20), false},
      {"classic pcap", pktbuild::PcapFile(records, pktbuild::kLinkEthernet), false},
      {"empty", {}, false},
      {"no capture", Bytes(100, 0x42), false},
  };
  for (const Case& c : cases) {
    const Reading file = Read(Write("input", c.content), true);
    const Reading pipe =
        ReadThroughPipe(c.content, [](const std::string& path) { return Read(path, true); });
    EXPECT_EQ(pipe.in_place, c.in_place) << c.name;
    EXPECT_EQ(pipe.opened, file.opened) << c.name << ": " << pipe.error;
    EXPECT_EQ(pipe.link_type, file.link_type) << c.name;
    EXPECT_EQ(pipe.frames, file.frames) << c.name;
    EXPECT_EQ(pipe.links, file.links) << c.name;
    EXPECT_EQ(pipe.end, file.end) << c.name;
    EXPECT_EQ(pipe.error, file.error) << c.name;
  }
  EXPECT_EQ(Read(Write("two.pcapng", two_links.bytes()), true).frames.size(), 5u);
}

// A live capture that has nothing more to say holds no reader that
// stops: the frames written so far are read, and the reader ends at once
// while the pipe stays open.
TEST_F(PcapngReaderTest, AReaderThatStopsDoesNotWaitForAQuietPipe) {
  NgFile file;
  SomeFrames(file.Section().Interface(1, 65535), kStamp);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(write(ends[1], file.bytes().data(), file.bytes().size()), static_cast<ssize_t>(file.bytes().size()));
  const auto start = std::chrono::steady_clock::now();
  {
    CaptureReader reader;
    ASSERT_TRUE(reader.Open("/proc/self/fd/" + std::to_string(ends[0]), true, nullptr, {2, 0, 64}));
    EXPECT_TRUE(reader.in_place());
    CaptureFrame f;
    EXPECT_EQ(reader.Next(f), 1);
    EXPECT_EQ(f.captured, 60u);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(ends[1]);
  close(ends[0]);
}

// Files that are no pcapng of a version read here go to libpcap.
TEST_F(PcapngReaderTest, OnlySectionsOfVersionOneAreReadInPlace) {
  const Bytes v2 = SomeFrames(NgFile().Section(2).Interface(1, 65535), kStamp).bytes();
  CaptureReader reader;
  ASSERT_FALSE(reader.Open(Write("v2.pcapng", v2)) && reader.in_place());
  CaptureReader good;
  ASSERT_TRUE(good.Open(Write("v1.pcapng", SomeFrames(NgFile().Section().Interface(1, 65535), kStamp).bytes())));
  EXPECT_TRUE(good.in_place());
}

}  // namespace
}  // namespace zorv
