// The skype plug-in's parts on crafted flows: the settings' validators, the
// four sub-inspectors, the sequence cache and its event, the flow analysis
// that names a recognised connection, the host history, the user
// directory with its custom rules, and the wire forms of the events.
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "skype_inspector.h"
#include "sub_inspectors.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "test_workers.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using namespace zorv::skype;

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

std::string Filler(size_t n, uint32_t seed = 1) {
  std::string s;
  uint32_t x = seed * 2654435761u + 7;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s.push_back(static_cast<char>(x >> 24));
  }
  return s;
}

// A connection fed piece by piece, each piece a packet of its direction.
struct Flow {
  Flow(uint8_t proto, uint16_t sport, uint16_t dport, uint32_t src = 0x0A000001, uint32_t dst = 0xC0000201) {
    conn = lyx::intrusive_ptr<Conn>(new (kLocalPool) Conn());
    tuple.src = IpAddr(0, src);
    tuple.dst = IpAddr(0, dst);
    tuple.sport = sport;
    tuple.dport = dport;
    tuple.proto = proto;
    conn->tuple = tuple;
  }
  // Stages a packet of direction d; the tuple is the packet's own.
  void Put(uint8_t d, const std::string& bytes) {
    FlowBuffer& b = conn->buffers[d];
    b.read_position = b.End();
    EXPECT_TRUE(b.Append(bytes.data(), bytes.size()));
    b.UpdateStats(bytes.size());
    conn->direction = d;
    packet_tuple = d == 0 ? tuple : tuple.Reversed();
  }
  uint32_t Run(Inspector& i, uint8_t d, const std::string& bytes) {
    Put(d, bytes);
    PktInfo p;
    return i.Inspect(nullptr, p, packet_tuple, conn);
  }
  lyx::intrusive_ptr<Conn> conn;
  Tuple tuple;
  Tuple packet_tuple;
};

lyx::intrusive_ptr<SkypeSettings> Settings() { return lyx::intrusive_ptr<SkypeSettings>(new (kLocalPool) SkypeSettings()); }

TEST(SkypeSettingsTest, ValidatorsTakeTheirRanges) {
  struct Case {
    const char* key;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"skype.packet_thresh", "5", false},   {"skype.packet_thresh", "2", true},   {"skype.packet_thresh", "1", false},
      {"skype.probe_thresh", "0", false},    {"skype.probe_thresh", "3", true},    {"skype.random_thresh", "0", true},
      {"skype.random_thresh", "abc", false}, {"skype.random_thresh", "101", false}, {"skype.seq_cache_time", "65535", true},
      {"skype.seq_cache_time", "65536", false}, {"skype.require_history", "00", false}, {"skype.monitor_service", "1", true},
      {"skype.monitor_service", "-1", false}, {"skype.other", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    EXPECT_EQ(ValidateSetting(c.key, "", c.text), c.ok);
  }
  int32_t v = 7;
  EXPECT_FALSE(ConfigHelperConversionPolicy_int::FromString("x", v));
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(ConfigHelperConversionPolicy_int::FromString("0", v));
  EXPECT_EQ(v, 0);
}

// A packet: direction and payload.
struct Step {
  uint8_t direction;
  std::string payload;
};

TEST(SkypeLoginTest, SignaturesAndRhythm) {
  const std::string c_header = Bytes({0x16, 0x03, 0x01, 0x00, 0x00});
  const std::string s_header = Bytes({0x17, 0x03, 0x01, 0x00, 0x00});
  const std::string marker = Filler(5) + Bytes({0x42, 0xcd, 0xef, 0xe7, 0x40, 0xd7, 0x2f, 0x1d}) + Filler(7);
  const std::string record = Bytes({0x16, 0x03, 0x01, 0x00, 0xcd, 0x41, 0x03, 0x00, 0x09, 0x80, 0x40, 0x04, 0x08});
  struct Case {
    const char* what;
    uint16_t port;
    std::vector<Step> steps;
    uint32_t result;
  };
  const Case cases[] = {
      {"client header", 2000, {{0, c_header}}, kDone},
      {"client header from the server", 2000, {{0, Filler(200)}, {1, c_header}}, kMoreData},
      {"server header", 2000, {{0, Filler(200)}, {1, s_header}}, kDone},
      {"client marker in 20 bytes", 2000, {{0, marker}}, kDone},
      {"login record from the server", 2000, {{0, Filler(200)}, {1, record + Filler(10)}}, kDone},
      {"8 bytes second on 12350", 12350, {{0, Filler(200)}, {0, Filler(8)}}, kDone},
      {"8 bytes second on 33033", 33033, {{0, Filler(200)}, {0, Filler(8)}}, kDone},
      {"8 bytes second elsewhere", 2000, {{0, Filler(200)}, {0, Filler(8)}}, kMoreData},
      {"rhythm", 2000, {{0, Filler(60)}, {1, Filler(70)}, {0, Filler(8)}, {1, Filler(8)}}, kDone},
      {"rhythm with a long first packet", 2000, {{0, Filler(150)}, {1, Filler(70)}, {0, Filler(8)}, {1, Filler(8)}},
       kMoreData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flow f(kTransportTcp, 40000, c.port);
    LoginInspector login{lyx::intrusive_ptr<SkypeInspector>()};
    uint32_t r = 0;
    for (const Step& s : c.steps) {
      r = f.Run(login, s.direction, s.payload);
      if (r != kMoreData) break;
    }
    EXPECT_EQ(r, c.result);
  }
}

TEST(SkypeLoginTest, GivesUpAtTheEleventhPacket) {
  Flow f(kTransportTcp, 40000, 2000);
  LoginInspector login{lyx::intrusive_ptr<SkypeInspector>()};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(f.Run(login, i & 1, Filler(300, i)), kMoreData) << i;
  EXPECT_EQ(f.Run(login, 1, Filler(300, 11)), kNoMatch);
}

TEST(SkypeOutTest, FirstWordEcho) {
  struct Case {
    const char* what;
    uint8_t proto;
    std::vector<Step> steps;
    uint32_t result;
  };
  const std::string request = Bytes({0, 1, 2, 3, 9, 9, 9});
  const Case cases[] = {
      {"udp echo", kTransportUdp, {{0, request}, {1, Bytes({0, 1, 2, 3, 7, 7})}}, kDone},
      {"udp other word", kTransportUdp, {{0, request}, {1, Bytes({0, 1, 2, 4, 7, 7})}}, kNoMatch},
      {"short request", kTransportUdp, {{0, Bytes({0, 1, 2, 3, 4})}}, kNoMatch},
      {"reply first", kTransportUdp, {{1, request}}, kNoMatch},
      {"tcp reply of 6 bytes", kTransportTcp, {{0, request}, {1, Bytes({5, 5, 5, 5, 5, 5})}}, kDone},
      {"tcp second client packet", kTransportTcp, {{0, request}, {0, request}}, kNoMatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flow f(c.proto, 40000, 12340);
    SkypeOutInspector out;
    uint32_t r = 0;
    for (const Step& s : c.steps) {
      r = f.Run(out, s.direction, s.payload);
      if (r != kMoreData) break;
    }
    EXPECT_EQ(r, c.result);
  }
}

TEST(SkypeSequenceTest, FrameTypes) {
  // 10.0.0.1 -> 192.0.2.1
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint32_t result;
  };
  const Case cases[] = {
      {"type 4", {{0, Bytes({0, 1, 0x04, 0})}}, kNoMatch},
      {"type 0", {{0, Bytes({0, 1, 0x70, 0})}}, kNoMatch},
      {"2 bytes", {{0, Bytes({0, 1})}}, kNoMatch},
      {"type 5 with the destination", {{0, Bytes({0, 1, 0x05, 0xC0, 0x00, 0x02, 0x01, 0, 0, 0, 0})}}, kDone},
      {"type 7 with the source", {{0, Bytes({0, 1, 0x07, 0x0A, 0x00, 0x00, 0x01, 0, 0, 0, 0})}}, kMoreData},
      {"type 3 with the source",
       {{0, Bytes({0, 1, 0x03, 0x01, 0, 0, 0, 0, 0x0A, 0x00, 0x00, 0x01, 0, 0, 0, 0})}},
       kDone},
      {"type 3 without the flag",
       {{0, Bytes({0, 1, 0x03, 0x02, 0, 0, 0, 0, 0x0A, 0x00, 0x00, 0x01, 0, 0, 0, 0})}},
       kMoreData},
      {"3-byte type 13 answer", {{0, Bytes({1, 2, 0x0D})}, {1, Bytes({1, 4, 0x0D})}}, kDone},
      {"type 13 with high bits", {{0, Bytes({1, 2, 0x0D})}, {1, Bytes({1, 4, 0x7D})}}, kDone},
      {"4-byte type 13 answer", {{0, Bytes({1, 2, 0x0D})}, {1, Bytes({1, 4, 0x0D, 0})}}, kMoreData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flow f(kTransportUdp, 40000, 33000);
    lyx::intrusive_ptr<SkypeSettings> s = Settings();
    lyx::intrusive_ptr<SequenceCache> cache(new (kLocalPool) SequenceCache(s));
    SequenceInspector seq(cache, s);
    uint32_t r = 0;
    for (const Step& st : c.steps) r = f.Run(seq, st.direction, st.payload);
    EXPECT_EQ(r, c.result);
  }
}

TEST(SkypeSequenceTest, UnmatchedFramesGiveUpAtTheEighth) {
  Flow f(kTransportUdp, 40000, 33000);
  lyx::intrusive_ptr<SkypeSettings> s = Settings();
  lyx::intrusive_ptr<SequenceCache> cache(new (kLocalPool) SequenceCache(s));
  SequenceInspector seq(cache, s);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(f.Run(seq, 0, Bytes({0, i, 0x0F, 0})), kMoreData);
  EXPECT_EQ(f.Run(seq, 0, Bytes({0, 8, 0x0F, 0})), kNoMatch);
}

TEST(SkypeSequenceTest, RunsOfFrameNumbers) {
  struct Case {
    const char* what;
    int threshold;
    std::vector<uint16_t> frames;
    std::vector<bool> results;
  };
  const Case cases[] = {
      {"100 102 104", 2, {100, 102, 104}, {false, false, true}},
      {"reset at 107", 2, {100, 102, 107, 109}, {false, false, false, false}},
      {"wraps", 2, {65534, 0, 2}, {false, false, true}},
      {"off by one counts", 2, {100, 101, 103}, {false, false, true}},
      {"threshold 1", 1, {10, 12}, {false, true}},
      {"starts again after a run", 2, {100, 102, 104, 106, 108}, {false, false, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetThreadClock(1000000);
    lyx::intrusive_ptr<SkypeSettings> s = Settings();
    s->probe_thresh = c.threshold;
    SequenceCache cache(s);
    cache.AddRef();
    for (size_t i = 0; i < c.frames.size(); ++i)
      EXPECT_EQ(cache.Step(IpAddr(0, 0x0A000001), 5000, c.frames[i]), c.results[i]) << i;
  }
}

TEST(SkypeSequenceTest, RecordsExpire) {
  lyx::intrusive_ptr<SkypeSettings> s = Settings();
  s->seq_cache_time = 0;
  lyx::intrusive_ptr<SequenceCache> cache(new (kLocalPool) SequenceCache(s));
  SetThreadClock(5000000);
  EXPECT_FALSE(cache->Step(IpAddr(0, 1), 1, 100));
  EXPECT_FALSE(cache->Step(IpAddr(0, 1), 1, 102));
  EXPECT_TRUE(cache->Step(IpAddr(0, 1), 1, 104));  // no millisecond passed
  EXPECT_FALSE(cache->Step(IpAddr(0, 1), 1, 106));
  SetThreadClock(5001000);
  EXPECT_FALSE(cache->Step(IpAddr(0, 2), 1, 108));  // the other record expired
  EXPECT_EQ(cache->size(), 1u);
}

TEST(SkypeSequenceTest, WireForm) {
  SequenceStep step;
  step.address = IpAddr(0, 0xC0000201);
  step.port = 0x1234;
  step.frame = 0xFFFE;
  step.origin = 99;
  uint8_t wire[20];
  ASSERT_EQ(SequenceCache::WireSize(sizeof step), 20u);
  ASSERT_TRUE(SequenceCache::Serialize(&step, sizeof step, wire, sizeof wire));
  EXPECT_EQ(wire[12], 0xC0);
  EXPECT_EQ(wire[16], 0x12);
  EXPECT_EQ(wire[19], 0xFE);
  SequenceStep back;
  ASSERT_TRUE(SequenceCache::Deserialize(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.address, step.address);
  EXPECT_EQ(back.frame, step.frame);
  EXPECT_EQ(back.origin, 0u);  // a step from elsewhere is always applied
  EXPECT_FALSE(SequenceCache::Deserialize(wire, 19, &back, sizeof back));
  EXPECT_EQ(SequenceCache::HostSize(19), 0u);
}

TEST(SkypeRC4Test, LengthProfiles) {
  struct Case {
    const char* what;
    int packets;
    std::vector<size_t> lengths;
    bool random_last;
    uint32_t result;
  };
  const Case cases[] = {
      {"profile 1, random", 4, {44, 44, 43, 9}, true, kDone},
      {"profile 1, plain last", 4, {44, 44, 43, 9}, false, kNoMatch},
      {"profile 3", 4, {84, 77, 8, 8}, true, kDone},
      {"two packets", 2, {44, 44}, true, kDone},
      {"lengths 60 score 79", 4, {60, 60, 60, 60}, true, kDone},
      {"far lengths", 4, {400, 400, 400, 400}, true, kNoMatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flow f(kTransportTcp, 40000, 443);
    lyx::intrusive_ptr<SkypeSettings> s = Settings();
    s->packet_thresh = c.packets;
    SkypeRC4 rc4(s);
    uint32_t r = 0;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      const bool last = i + 1 == c.lengths.size();
      const std::string payload = last && !c.random_last ? std::string(c.lengths[i], 'a') : Filler(c.lengths[i], i + 3);
      r = f.Run(rc4, i & 1, payload);
      if (!last) EXPECT_EQ(r, kMoreData) << i;
    }
    EXPECT_EQ(r, c.result);
  }
}

// The entropy test on truly random payloads: connections of each length
// profile whose every payload is fresh random bytes (seeded, so the run is
// repeatable) are accepted however the bytes fall; the same lengths of
// all-zero or one-letter payloads never are.  A deciding packet of 8 or 9
// bytes passes less often: one repeated byte among so few already scores
// below 95 on the engine's scale (about one sample in seven).
TEST(SkypeRC4Test, RandomPayloadsPassTheEntropyTest) {
  struct Case {
    const char* what;
    std::vector<size_t> lengths;
    int filler;  // -1 random, else the byte repeated
    int at_least;  // of kConnections accepted
  };
  constexpr int kConnections = 200;
  const Case cases[] = {
      {"profile 1, deciding 9 bytes", {44, 44, 43, 9}, -1, 160},
      {"profile 2, deciding 43 bytes", {44, 44, 9, 43}, -1, 198},
      {"lengths 60, deciding 60 bytes", {60, 60, 60, 60}, -1, 200},
      {"profile 3, deciding 8 bytes", {84, 77, 8, 8}, -1, 175},
      {"profile 2, all zero", {44, 44, 9, 43}, 0, 0},
      {"profile 2, one letter", {44, 44, 9, 43}, 'a', 0},
  };
  for (const Case& c : cases) {
    std::mt19937 random(20261219);
    int accepted = 0;
    for (int i = 0; i < kConnections; ++i) {
      Flow f(kTransportTcp, static_cast<uint16_t>(40000 + i), 443);
      SkypeRC4 rc4(Settings());
      uint32_t r = 0;
      for (size_t p = 0; p < c.lengths.size(); ++p) {
        std::string payload(c.lengths[p], static_cast<char>(c.filler));
        if (c.filler < 0)
          for (char& b : payload) b = static_cast<char>(random() & 0xFF);
        r = f.Run(rc4, p & 1, payload);
      }
      if (r == kDone) ++accepted;
    }
    if (c.at_least == 0) {
      EXPECT_EQ(accepted, 0) << c.what;
    } else {
      EXPECT_GE(accepted, c.at_least) << c.what;
    }
  }
}

TEST(SkypeRC4Test, SecondPacketFromTheClientIsRefused) {
  Flow f(kTransportTcp, 40000, 443);
  SkypeRC4 rc4(Settings());
  EXPECT_EQ(f.Run(rc4, 0, Filler(44)), kMoreData);
  EXPECT_EQ(f.Run(rc4, 0, Filler(44)), kNoMatch);
}

// An entry lives 60 milliseconds after its last use, but only a purge
// erases it, and a purge runs at most once a second.
TEST(SkypeTablesTest, HostHistoryPurge) {
  HostHistory h(0);
  h.FindOrInsert(IpAddr(0, 1), 10000);  // purges (nothing to erase)
  EXPECT_TRUE(h.Contains(IpAddr(0, 1), 10050));
  // Well past 60 ms, but no purge has run since: still there.
  EXPECT_TRUE(h.Contains(IpAddr(0, 1), 10500));
  // The next purge, a second after the last, erases it.
  h.FindOrInsert(IpAddr(0, 2), 11000);
  EXPECT_FALSE(h.Contains(IpAddr(0, 1), 11010));
  EXPECT_TRUE(h.Contains(IpAddr(0, 2), 11010));
  // Used 40 ms before a purge: kept by it.
  EXPECT_TRUE(h.Contains(IpAddr(0, 2), 11990));
  h.FindOrInsert(IpAddr(0, 3), 12030);
  EXPECT_TRUE(h.Contains(IpAddr(0, 2), 12040));
  // Used 60 ms before a purge: erased by it.
  h.FindOrInsert(IpAddr(0, 4), 13040);
  EXPECT_FALSE(h.Contains(IpAddr(0, 2), 13050));
  EXPECT_FALSE(h.Contains(IpAddr(0, 3), 13050));
  EXPECT_EQ(h.size(), 1u);
}

// A replicated sighting is handled at the time it was posted, which can
// lie before the worker's own: an entry past its lifetime behind a younger
// one is not matched, and an earlier sighting does not make an entry older.
TEST(SkypeTablesTest, SightingsOutOfTimeOrder) {
  LearntEndpoints t(0);
  Tuple to_a, to_b;
  to_a.dst = IpAddr(0, 1);
  to_a.dport = 443;
  to_b.dst = IpAddr(0, 2);
  to_b.dport = 443;
  t.Add(to_a.dst, 443, 100000);
  t.Add(to_b.dst, 443, 0);  // posted before the sighting of a
  EXPECT_FALSE(t.Match(to_b, 310000));
  t.Add(to_a.dst, 443, 50000);
  EXPECT_TRUE(t.Match(to_a, 390000));

  HostHistory h(0);
  h.FindOrInsert(IpAddr(0, 1), 10000);
  h.FindOrInsert(IpAddr(0, 1), 9000);  // posted before the last sighting
  h.FindOrInsert(IpAddr(0, 2), 11050);  // purges at 11050: 1 was used 1050 ms ago
  EXPECT_FALSE(h.Contains(IpAddr(0, 1), 11060));
  h.FindOrInsert(IpAddr(0, 3), 12000);
  h.FindOrInsert(IpAddr(0, 3), 10000);  // does not make 3 older
  h.FindOrInsert(IpAddr(0, 4), 12050);  // purges at 12050: 3 was used 50 ms ago
  EXPECT_TRUE(h.Contains(IpAddr(0, 3), 12060));
}

// Past the bound the host seen least recently gives way, counted; the new
// one is kept.
TEST(SkypeTablesTest, HostHistoryPastItsBound) {
  HostHistory h(0);
  for (uint32_t i = 0; i < HostHistory::kMaxHosts; ++i) h.FindOrInsert(IpAddr(0, i + 1), 0);
  const uint64_t evicted = TotalTableEvictions();
  h.FindOrInsert(IpAddr(0, 100000), 0);
  EXPECT_EQ(h.size(), HostHistory::kMaxHosts);
  EXPECT_EQ(TotalTableEvictions() - evicted, 1u);
  EXPECT_TRUE(h.Contains(IpAddr(0, 100000), 0));
  EXPECT_FALSE(h.Contains(IpAddr(0, 1), 0));
}

TEST(SkypeTablesTest, LearntEndpoints) {
  LearntEndpoints t(0);
  for (uint32_t i = 0; i < LearntEndpoints::kMaxEntries; ++i) t.Add(IpAddr(0, i + 1), 80, 0);
  const uint64_t evicted = TotalTableEvictions();
  t.Add(IpAddr(0, 5000), 80, 0);
  EXPECT_EQ(t.size(), LearntEndpoints::kMaxEntries);
  EXPECT_EQ(TotalTableEvictions() - evicted, 1u);
  Tuple first;
  first.src = IpAddr(0, 1);
  first.sport = 80;
  EXPECT_FALSE(t.Match(first, 0));  // the least recently used went
  Tuple last;
  last.dst = IpAddr(0, 5000);
  last.dport = 80;
  EXPECT_TRUE(t.Match(last, 299000));
  Tuple other;
  other.dst = IpAddr(0, 2);
  other.dport = 80;
  EXPECT_FALSE(t.Match(other, 300000));  // purged: last used 300 s ago
  EXPECT_TRUE(t.Match(last, 300000));
}

TEST(SkypeTablesTest, AddressText) {
  char out[48];
  FormatAddress(IpAddr(0, 0xC0000201), out, sizeof out);
  EXPECT_STREQ(out, "192.0.2.1");
  FormatAddress(IpAddr(), out, sizeof out);
  EXPECT_STREQ(out, "0000:0000:0000:0000:0000:0000:0000:0000");
  FormatAddress(IpAddr(0x20010db800000000ull, 1), out, sizeof out);
  EXPECT_STREQ(out, "2001:0db8:0000:0000:0000:0000:0000:0001");
}

TEST(SkypeEventsTest, FlowRecordWireForm) {
  FlowRecord r;
  r.first = IpAddr(0, 0xC0000201);
  r.second = IpAddr(0, 0x0A000001);
  r.first_port = 443;
  r.protocol = kTransportTcp;
  r.flag = 1;
  uint8_t wire[39];
  ASSERT_TRUE(SerializeFlowRecord(&r, sizeof r, wire, sizeof wire));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(wire[i], 0) << i;
  EXPECT_EQ(wire[12], 0xC0);
  EXPECT_EQ(wire[15], 0x01);
  EXPECT_EQ(wire[38], 1);
  wire[38] = 2;
  FlowRecord back;
  ASSERT_TRUE(DeserializeFlowRecord(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.flag, 0);
  EXPECT_EQ(back.first_port, 443);
  EXPECT_FALSE(DeserializeFlowRecord(wire, 38, &back, sizeof back));
}

TEST(SkypeEventsTest, UserHashWireFormIsTerminated) {
  uint8_t wire[49];
  for (uint8_t& b : wire) b = 'a';
  UserHashEvent e;
  ASSERT_TRUE(DeserializeUserHash(wire, sizeof wire, &e, sizeof e));
  EXPECT_EQ(std::string(e.text).size(), 32u);
  EXPECT_FALSE(DeserializeUserHash(wire, 48, &e, sizeof e));
}

// The plug-in on the test thread, bound against a store of the test's own.
class SkypeInstanceTest : public ::testing::Test {
 protected:
  SkypeInspector* skype() const { return rig_.own(); }
  int32_t Id(SkypeInspector::Name n) const { return skype()->Id(n); }
  std::vector<int32_t> Stack(const Conn& c) const {
    std::vector<int32_t> ids;
    for (int32_t id : c.app_stack) ids.push_back(id);
    return ids;
  }
  struct Delivery {
    Delivery() { StartEventDelivery(); }
    ~Delivery() {
      DeliverPendingEvents();
      StopEventDelivery();
    }
  } delivery_;
  PortRuleRig<SkypeInspector> rig_{&SkypeInspector::InitPlugin};
};

TEST_F(SkypeInstanceTest, AnyPortRulesAndTeardown) {
  EXPECT_EQ(rig_.ports->RuleCount(), 4u);
  ExpectTeardownAfterTheStoreEnded<SkypeInspector>(rig_.ports.get(), 4);
}

TEST_F(SkypeInstanceTest, StackIsReplacedNotGrown) {
  SetThreadClock(1000000);
  Flow f(kTransportUdp, 40000, 33000);
  PktInfo p;
  for (int i = 0; i < 20; ++i) {
    f.Put(i & 1, Bytes({0, i, 0x02, 0}) + Filler(20, i));
    skype()->AnalyzeFlow(nullptr, p, f.packet_tuple, f.conn);
  }
  EXPECT_EQ(Stack(*f.conn), (std::vector<int32_t>{Id(SkypeInspector::kSkype), Id(SkypeInspector::kProbe)}));
  EXPECT_EQ(f.conn->app_stack.Current(), Id(SkypeInspector::kSkype));
}

TEST_F(SkypeInstanceTest, AuthenticationCutoffMarksBothHosts) {
  SetThreadClock(2000000);
  Flow f(kTransportUdp, 40000, 33000, 0x0A000011, 0x0A000012);
  PktInfo p;
  f.Put(0, Bytes({0, 1, 0x0D}) + Filler(4997));
  f.Put(1, Bytes({0, 1, 0x0D}) + Filler(6260));  // 11263 bytes in all
  skype()->AnalyzeFlow(nullptr, p, f.packet_tuple, f.conn);
  EXPECT_FALSE(skype()->HasHistory(IpAddr(0, 0x0A000011)));
  f.Put(1, Bytes({0, 1}));  // 11265
  f.Put(1, Bytes({0, 1, 0x0D, 4}));
  skype()->AnalyzeFlow(nullptr, p, f.packet_tuple, f.conn);
  EXPECT_TRUE(skype()->HasHistory(IpAddr(0, 0x0A000011)));
  EXPECT_TRUE(skype()->HasHistory(IpAddr(0, 0x0A000012)));
}

TEST_F(SkypeInstanceTest, ServiceSubtypes) {
  struct Case {
    const char* what;
    uint8_t proto;
    uint64_t size_this, size_other, rate_this, rate_other;
    SkypeInspector::Name start;
    SkypeInspector::Name result;
  };
  const Case cases[] = {
      {"file transfer", kTransportUdp, 600, 27, 10, 10, SkypeInspector::kP2P, SkypeInspector::kFileTransfer},
      {"no file transfer at 30", kTransportUdp, 600, 30, 10, 10, SkypeInspector::kProbe, SkypeInspector::kP2P},
      {"video", kTransportUdp, 200, 100, 40, 40, SkypeInspector::kP2P, SkypeInspector::kVideo},
      {"video candidate at rate 30, udp", kTransportUdp, 200, 100, 40, 30, SkypeInspector::kProbe, SkypeInspector::kP2P},
      {"video candidate at rate 30, tcp", kTransportTcp, 200, 100, 40, 30, SkypeInspector::kAuth, SkypeInspector::kAuth},
      {"voice", kTransportUdp, 100, 100, 50, 50, SkypeInspector::kP2P, SkypeInspector::kVoice},
      {"voice over video stays", kTransportUdp, 100, 100, 50, 50, SkypeInspector::kVideo, SkypeInspector::kVideo},
      {"small voice over video", kTransportUdp, 70, 70, 50, 50, SkypeInspector::kVideo, SkypeInspector::kVoice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Statistics as the flow buffers count them: n packets over a second.
    Flow f(c.proto, 40000, 33000, 0x0A000021, 0x0A000022);
    auto feed = [&](uint8_t d, uint64_t size, uint64_t rate) {
      FlowBuffer& b = f.conn->buffers[d];
      for (uint64_t i = 0; i < rate; ++i) {
        SetThreadClock(3000000 + i * 1000000 / (rate - 1));
        b.UpdateStats(size);
      }
    };
    feed(0, c.size_this, c.rate_this);
    feed(1, c.size_other, c.rate_other);
    // The current packet: a type-13 frame of direction 0 (its bytes, the
    // statistics as fed).
    const std::string frame = Bytes({0, 1, 0x0D, 0});
    ASSERT_TRUE(f.conn->buffers[0].Append(frame.data(), frame.size()));
    f.conn->direction = 0;
    f.packet_tuple = f.tuple;
    AppStack& s = f.conn->app_stack;
    s.Push(Id(SkypeInspector::kSkype), true);
    s.Push(Id(c.start), false);
    PktInfo p;
    EXPECT_EQ(skype()->AnalyzeService(nullptr, p, f.packet_tuple, f.conn), kDone);
    EXPECT_EQ(s.Top(), Id(c.result));
    EXPECT_EQ(s.size(), 2u);
  }
}

TEST_F(SkypeInstanceTest, SkypeOutPortWhateverTheStatistics) {
  Flow f(kTransportUdp, 40000, 12340);
  f.Put(0, Filler(600));
  PktInfo p;
  skype()->AnalyzeService(nullptr, p, f.packet_tuple, f.conn);
  EXPECT_EQ(f.conn->app_stack.Top(), Id(SkypeInspector::kOut));
}

TEST_F(SkypeInstanceTest, CustomRulesAndUserBinding) {
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {{"username=alice", 0}, {"user=alice", 22}, {"alice", 22}, {"Username=alice", 22}};
  for (const Case& c : cases) {
    Inspector* handle = nullptr;
    EXPECT_EQ(skype()->AddCustomRule(c.text, 777, handle), c.code) << c.text;
  }
  SetThreadClock(4000000);
  const lyx::string hash = ComputeUserHash("bob", 3);
  ASSERT_EQ(hash.size(), 32u);
  // Host H carried bob's hash before any rule named bob.
  const IpAddr h(0, 0x0A000031);
  skype()->SyncUpdateDirectory(hash.c_str(), h);
  Inspector* handle = nullptr;
  const int32_t bob_id = GetProtocolId("SKYPE");
  ASSERT_EQ(skype()->AddCustomRule("username=bob", bob_id, handle), 0);
  ASSERT_NE(skype()->FindUser(hash), nullptr);
  EXPECT_EQ(skype()->FindUser(hash)->protocol_id, bob_id);
  Flow f(kTransportUdp, 40000, 33000, 0x0A000031, 0x0A000032);
  f.Put(0, Filler(40));
  EXPECT_TRUE(skype()->ApplyUserBinding(f.packet_tuple, f.conn));
  EXPECT_EQ(f.conn->app_stack.Current(), bob_id);
  EXPECT_EQ(skype()->RemoveCustomRule("username=bob", bob_id, nullptr), 0);
  EXPECT_EQ(skype()->FindUser(hash)->protocol_id, 0);
  Flow g(kTransportUdp, 40000, 33000, 0x0A000031, 0x0A000032);
  g.Put(0, Filler(40));
  EXPECT_FALSE(skype()->ApplyUserBinding(g.packet_tuple, g.conn));
}

TEST_F(SkypeInstanceTest, LoginServerLearntOnBothPorts) {
  FlowRecord r;
  r.first = IpAddr(0, 0x0A000001);
  r.second = IpAddr(0, 0xC6336414);
  r.protocol = kTransportTcp;
  r.direction = 0;
  r.flag = 1;
  skype()->SyncLearnFlow(r);
  EXPECT_EQ(rig_.ports->RuleCount(), 6u);
  // A flag-0 UDP record learns nothing; a TCP one from direction 1 the
  // second endpoint.
  r.flag = 0;
  r.protocol = kTransportUdp;
  skype()->SyncLearnFlow(r);
  EXPECT_EQ(skype()->learnt().size(), 0u);
  r.protocol = kTransportTcp;
  r.direction = 1;
  r.second_port = 5555;
  skype()->SyncLearnFlow(r);
  Tuple t;
  t.dst = r.second;
  t.dport = 5555;
  EXPECT_TRUE(skype()->learnt().Match(t, now()));
}

TEST_F(SkypeInstanceTest, OwnSequenceStepIsNotCountedTwice) {
  SetThreadClock(6000000);
  SequenceCache* cache = skype()->sequence_cache();
  ASSERT_NE(cache, nullptr);
  EXPECT_FALSE(cache->Publish(IpAddr(0, 0x0A000041), 7000, 10));
  DeliverPendingEvents();
  EXPECT_FALSE(cache->Publish(IpAddr(0, 0x0A000041), 7000, 12));
  DeliverPendingEvents();
  EXPECT_TRUE(cache->Publish(IpAddr(0, 0x0A000041), 7000, 14));
}

TEST_F(SkypeInstanceTest, DispatcherRecognisesProbeRunAcrossFlows) {
  SetThreadClock(7000000);
  uint32_t r = 0;
  for (int i = 0; i < 3; ++i) {
    Flow f(kTransportUdp, 40000, static_cast<uint16_t>(5000 + i), 0x0A000051, 0x0A000052);
    f.Put(0, Bytes({0, 100 + 2 * i, 0x02}) + Filler(20, i));
    PktInfo p;
    r = skype()->Inspect(nullptr, p, f.packet_tuple, f.conn);
    if (i < 2) EXPECT_EQ(r, kMoreData);
    DeliverPendingEvents();
  }
  EXPECT_EQ(r, kDone);  // without a parent the phase is named and watching stops
  EXPECT_EQ(skype()->watched(), 2u);
}

// A new UDP connection is watched only while its sub-inspectors can still
// decide: a first datagram without a frame type the sequence inspector
// reads is let go at once, except on the SkypeOut port, whose inspector
// reads any datagram; on TCP the login inspector always waits.
TEST_F(SkypeInstanceTest, DispatcherWatchesOnlyWhatASubInspectorCanRead) {
  SetThreadClock(8000000);
  struct Case {
    const char* what;
    uint8_t transport;
    uint16_t dport;
    std::string payload;
    uint32_t result;
    uint64_t watched;  // after the datagram
  };
  const Case cases[] = {
      {"no frame type", kTransportUdp, 33001, Bytes({0, 1, 0x04, 0}) + Filler(12, 1), kNoMatch, 0},
      {"two bytes", kTransportUdp, 33002, Bytes({0, 1}), kNoMatch, 0},
      {"frame type 15", kTransportUdp, 33003, Bytes({0, 1, 0x0F, 0}) + Filler(12, 2), kMoreData, 1},
      {"high bits over type 7", kTransportUdp, 33004, Bytes({0, 1, 0x77}) + Filler(12, 3), kMoreData, 2},
      {"SkypeOut port", kTransportUdp, kSkypeOutPort, Bytes({0, 1, 0x04, 0}) + Filler(12, 4), kMoreData, 3},
      {"TCP", kTransportTcp, 33005, Bytes({0, 1, 0x04, 0}) + Filler(12, 5), kMoreData, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flow f(c.transport, 40000, c.dport, 0x0A000061, 0x0A000062);
    f.Put(0, c.payload);
    PktInfo p;
    EXPECT_EQ(skype()->Inspect(nullptr, p, f.packet_tuple, f.conn), c.result);
    EXPECT_EQ(skype()->watched(), c.watched);
  }
}

// Probe frames 65534, 0, 2 of one endpoint, each on a new flow, the flows
// spread over the workers: the third flow is Skype on whichever worker
// sees it, and no worker counts a step twice.
void RunAcrossWorkers(unsigned workers) {
  TestWorkers pool(workers);
  static const bool ready = SkypeInspector::InitPlugin();
  ASSERT_TRUE(ready);
  std::atomic<int> failures{0};
  std::vector<lyx::intrusive_ptr<IpPortRuleStore>> stores(workers);
  pool.RunOnAll([&](unsigned i) {
    stores[i] = new (kLocalPool) IpPortRuleStore(SyncEventId::None);
    if (!InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, stores[i].get()) ||
        !PluginEntries<SkypeInspector>::CreateInstance() || !PluginEntries<SkypeInspector>::BindInstance())
      ++failures;
  });
  ASSERT_EQ(failures, 0);
  const uint16_t frames[] = {65534, 0, 2};
  uint32_t results[3] = {};
  for (unsigned n = 0; n < 3; ++n) {
    pool.RunOnAll([&](unsigned i) {
      SetThreadClock(9000000 + n * 1000);
      if (i != n % workers) return;
      Flow f(kTransportUdp, 40000, static_cast<uint16_t>(6000 + n), 0x0A000061, 0x0A000062);
      f.Put(0, Bytes({frames[n] >> 8, frames[n] & 0xFF, 0x02}) + Filler(20, n));
      PktInfo p;
      results[n] = ThreadInstance<SkypeInspector>()->Inspect(nullptr, p, f.packet_tuple, f.conn);
    });
    for (int round = 0; round < 3; ++round) pool.RunOnAll([](unsigned) {});
  }
  EXPECT_EQ(results[0], kMoreData);
  EXPECT_EQ(results[1], kMoreData);
  EXPECT_EQ(results[2], kDone);
  pool.RunOnAll([&](unsigned i) {
    PluginEntries<SkypeInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, stores[i].get());
    stores[i].reset();
  });
  pool.Stop();
}

TEST(SkypeWorkers, RunOnOneWorker) { RunAcrossWorkers(1); }
TEST(SkypeWorkers, RunAcrossFourWorkers) { RunAcrossWorkers(4); }

}  // namespace
}  // namespace zorv::testing
