// The SPDY connection parser: frames of both directions, the stream table,
// header blocks inflated and offered to the HTTP rules, the spdy.*
// attributes, and hostile input.
#include <random>
#include <string>
#include <vector>

#include "zorv/host_services.h"
#include "spdy_fixture.h"
#include "zorv/app_pusher.h"

namespace zorv::testing {
namespace {

using namespace spdy::test;
using spdy::SpdyDpi;
using spdy::SpdyHeaderBlock;

const Headers kRequest = {{":method", "GET"}, {":path", "/x"}, {":version", "HTTP/1.1"},
                          {":host", "www.example.com:8080"}, {"user-agent", "spdy-test"}};
const Headers kReply = {{":status", "200 OK"}, {":version", "HTTP/1.1"}, {"content-type", "text/html"}};

// Both sides of one SPDY connection with their header compressors.
struct Peer {
  lyx::intrusive_ptr<SpdyWire> wire;
  Compressor client;
  Compressor server;

  uint32_t Client(const Bytes& b) { return wire->Send(0, b); }
  uint32_t Server(const Bytes& b) { return wire->Send(1, b); }
  // SETTINGS then the SYN_STREAM of stream 1.
  uint32_t Open(const Headers& request = kRequest, uint8_t flags = 0) {
    return Client(Settings() + SynStream(1, flags, client.Block(request)));
  }
};

class SpdyDpiTest : public SpdyTest {
 protected:
  Peer Connect(bool metadata = false) { return Peer{Open(true, metadata), {}, {}}; }
  void AddProbe(const char* key, const char* pattern, Probe* probe) {
    ASSERT_TRUE(HeaderRules()->AddRule(key, pattern, InspectorCallback(probe), kPriorityDefault, SyncEventId::None, 0,
                                       kExpiryFixed));
    rules.push_back({key, pattern, probe});
  }
  void TearDown() override {
    for (const Rule& r : rules) HeaderRules()->RemoveRule(r.key, r.pattern, InspectorCallback(r.probe));
    SpdyTest::TearDown();
  }
  struct Rule {
    const char* key;
    const char* pattern;
    Probe* probe;
  };
  std::vector<Rule> rules;
};

std::string Flat(const FlowBuffer& b, const KeyValueEntry& e, bool value) {
  const uint64_t from = value ? e.value_start : e.name_start;
  const uint64_t to = value ? e.value_end : e.name_end;
  std::string s(to - from, '\0');
  if (to > from) b.Copy(&s[0], from, to - from);
  return s;
}

// ---- Header blocks and the HTTP rules ----

TEST_F(SpdyDpiTest, FirstRequestIsOfferedToTheHttpRulesWithMethodAndBareHost) {
  lyx::intrusive_ptr<Probe> method(new (kLocalPool) Probe(kNoMatch));
  lyx::intrusive_ptr<Probe> host(new (kLocalPool) Probe(kNoMatch));
  lyx::intrusive_ptr<Probe> pseudo(new (kLocalPool) Probe(kNoMatch));
  lyx::intrusive_ptr<Probe> agent(new (kLocalPool) Probe(kNoMatch));
  AddProbe("GET", "/x", method.get());
  AddProbe("Host", "www.example.com", host.get());
  AddProbe(":host", "www.example.com:8080", pseudo.get());
  AddProbe("user-agent", "spdy-*", agent.get());
  Peer p = Connect();
  EXPECT_EQ(p.Open(), kKeep);  // every probe answered no match: the parser goes on
  for (Probe* probe : {method.get(), host.get(), pseudo.get(), agent.get()}) {
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_EQ(probe->seen[0].start, "GET /x Host=www.example.com");
    EXPECT_EQ(probe->seen[0].number, 1u);
    EXPECT_EQ(probe->seen[0].response, 0);
  }
  // No rule looks at the reply: with nothing left to hand off, the parser ends.
  EXPECT_EQ(p.Server(SynReply(1, 0, p.server.Block(kReply))), kDone);
  EXPECT_EQ(host->seen.size(), 1u);
}

TEST_F(SpdyDpiTest, AClaimingRuleEndsTheParserWithItsAnswer) {
  const int32_t privax = 0x7A5;
  lyx::intrusive_ptr<AppPusher> pusher(new (kLocalPool) AppPusher(privax));
  ASSERT_TRUE(HeaderRules()->AddRule("Host", "*.example.com", InspectorCallback(pusher.get()), kPriorityDefault,
                                     SyncEventId::None, 0, kExpiryFixed));
  Peer p = Connect();
  EXPECT_EQ(p.Open(), kDone);
  EXPECT_EQ(Stack(*p.wire), (std::vector<int32_t>{spdy_id, privax}));
  EXPECT_EQ(p.Server(SynReply(1, 0, p.server.Block(kReply))), kDone);  // the other direction was stopped
  HeaderRules()->RemoveRule("Host", "*.example.com", InspectorCallback(pusher.get()));
}

TEST_F(SpdyDpiTest, WithoutAnyMatchingRuleTheFirstBlockEndsTheParser) {
  Peer p = Connect();
  EXPECT_EQ(p.Open(), kDone);
  EXPECT_EQ(Stack(*p.wire), std::vector<int32_t>{spdy_id});
}

TEST_F(SpdyDpiTest, PushedStreamIsMatchedAsRequestAndResponseAndLaterStreamsEndIt) {
  lyx::intrusive_ptr<Probe> probe(new (kLocalPool) Probe(kNoMatch));
  probe->header = ":status";
  AddProbe(":status", "200*", probe.get());
  Peer p = Connect();
  p.Client(Settings());
  const Headers pushed = {{":host", "cdn.example"}, {":path", "/p.js"}, {":status", "200 OK"}};
  EXPECT_EQ(p.Server(SynStream(2, 0x02, p.server.Block(pushed))), kKeep);
  ASSERT_EQ(probe->seen.size(), 1u);
  EXPECT_EQ(probe->seen[0].response, 1);
  EXPECT_EQ(probe->seen[0].number, 2u);
  // Stream 3 is never matched: the parser ends there.
  EXPECT_EQ(p.Client(SynStream(3, 0, p.client.Block(kRequest))), kDone);
}

TEST_F(SpdyDpiTest, HostValueLosesItsPortAndTrailingDotOnly) {
  struct Case {
    const char* host;
    const char* bare;
  };
  const Case cases[] = {
      {"www.example.com:8080", "www.example.com"},
      {"www.example.com.", "www.example.com"},
      {"www.example.com.:443", "www.example.com"},
      {"example.com", "example.com"},
      {"a:1234567", "a:1234567"},      // the colon lies more than seven characters from the end
      {"host:", "host"},
      {"[2001:db8::1]", "[2001:db8::1]"},  // an address literal keeps its colons
      {"[::1]:443", "[::1]"},
      {"[::1]", "[::1]"},
      {".", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    const std::string text = c.host;
    ASSERT_TRUE(b.Append(text.data(), text.size()));
    const uint64_t end = SpdyDpi::HostEnd(b, b.Begin(), b.End());
    std::string got(end - b.Begin(), '\0');
    if (!got.empty()) b.Copy(&got[0], b.Begin(), got.size());
    EXPECT_EQ(got, c.bare) << c.host;
  }
}

// ---- The name/value block ----

TEST_F(SpdyDpiTest, NameValueBlocksAreReadOnlyWithinTheirBytes) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    size_t entries;
    uint32_t kind;
  };
  const Bytes pair = U32(4) + "name" + U32(5) + "value";
  const Case cases[] = {
      {"one pair", U32(1) + pair, true, 1, SpdyHeaderBlock::kRequest},
      {"two pairs, empty value", U32(2) + pair + U32(1) + "x" + U32(0), true, 2, SpdyHeaderBlock::kRequest},
      {"zero pairs", U32(0), true, 0, SpdyHeaderBlock::kNone},
      {"no count", U16(0), false, 0, 0},
      {"empty", "", false, 0, 0},
      {"count beyond the pairs", U32(3) + pair, false, 1, 0},
      {"name length cut", U32(1) + U16(0), false, 0, 0},
      {"name past the block", U32(1) + U32(5) + "name", false, 0, 0},
      {"value length missing", U32(1) + U32(4) + "name", false, 0, 0},
      {"value past the block", U32(2) + pair + U32(1) + "x" + U32(2) + "y", false, 1, 0},
      // Lengths whose 32-bit sums with the position would wrap to a small value.
      {"name length wraps", U32(1) + U32(0xFFFFFFFCu) + "name" + U32(0), false, 0, 0},
      {"value length wraps", U32(2) + pair + U32(1) + "x" + U32(0xFFFFFFF0u) + "tail", false, 1, 0},
      {"huge count", U32(0xFFFFFFFFu) + pair + pair, false, 2, 0},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    if (!c.bytes.empty()) {
      ASSERT_TRUE(b.Append(c.bytes.data(), c.bytes.size()));
    }
    SpdyHeaderBlock block;
    EXPECT_EQ(SpdyDpi::ParseNameValueBlock(block, b, b.Begin(), b.End(), SpdyHeaderBlock::kRequest), c.ok) << c.what;
    EXPECT_EQ(block.header.Count(), c.entries) << c.what;
    EXPECT_EQ(block.kind, c.kind) << c.what;
    for (const KeyValueEntry& e : block.header.Entries()) {
      EXPECT_LE(e.value_end, b.End()) << c.what;
      EXPECT_LE(e.name_end, e.value_start) << c.what;
    }
    if (c.ok) {
      EXPECT_EQ(block.end, b.End()) << c.what;
    }
  }
  FlowBuffer b;
  const Bytes one = U32(1) + pair;
  ASSERT_TRUE(b.Append(one.data(), one.size()));
  SpdyHeaderBlock block;
  ASSERT_TRUE(SpdyDpi::ParseNameValueBlock(block, b, 0, b.End(), SpdyHeaderBlock::kResponse));
  const KeyValueEntry& e = *block.header.Entries().begin();
  EXPECT_EQ(Flat(b, e, false), "name");
  EXPECT_EQ(Flat(b, e, true), "value");
  // Parsed blocks count as parsed.
  EXPECT_TRUE(SpdyDpi::ParseNameValueBlock(block, b, 0, 0, SpdyHeaderBlock::kResponse));
  EXPECT_EQ(block.header.Count(), 1u);
}

// ---- Framing ----

TEST_F(SpdyDpiTest, MalformedFramesEndTheParserAndStopTheOtherDirection) {
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t result;
  };
  const Case cases[] = {
      {"version 4", Control(6, 0, U32(1), 4), kDone},
      {"version 2 after 3", Control(6, 0, U32(1), 2), kDone},
      {"control type 0", Control(0, 0, ""), kDone},
      {"control type 11", Control(11, 0, ""), kDone},
      {"SYN_REPLY flag 0x02", Control(2, 0x02, U32(1)), kDone},
      {"RST_STREAM flag FIN", Control(3, 0x01, U32(1) + U32(5)), kDone},
      {"PING flag", Control(6, 0x01, U32(1)), kDone},
      {"data flag 0x02", Data(1, 0x02, "x"), kDone},
      {"data stream 0", Data(0, 0, "x"), kDone},
      {"data of no stream", Data(7, 0, "x"), kDone},
      {"SYN_STREAM stream 0", SynStream(0, 0, ""), kDone},
      {"SYN_REPLY of no stream", SynReply(9, 0, ""), kDone},
      {"HEADERS of no stream", HeadersFrame(9, 0, ""), kDone},
      {"RST_STREAM of no stream", RstStream(9), kDone},
      {"RST_STREAM stream 0", RstStream(0), kDone},
      {"GOAWAY", GoAway(), kDone},
      {"truncated PING", Ping(1).substr(0, 10), kKeep},
      {"truncated header", Ping(1).substr(0, 5), kKeep},
      {"huge SETTINGS length", Control(4, 0, "") .substr(0, 5) + U24(0xFFFFFF) + "abc", kKeep},
      {"huge SYN_STREAM, few bytes", Control(1, 0, "").substr(0, 5) + U24(0xFFFFFF) + U32(11) + U32(0) + U16(0), kKeep},
      {"incomplete GOAWAY", GoAway().substr(0, 12), kKeep},
      {"PING then NOOP", Ping(1) + Control(5, 0, ""), kKeep},
      {"WINDOW_UPDATE and CREDENTIAL", Control(9, 0, U32(1) + U32(10)) + Control(10, 0, "abc"), kKeep},
  };
  for (const Case& k : cases) {
    Peer p = Connect();
    ASSERT_EQ(p.Client(Settings()), kKeep) << k.what;
    EXPECT_EQ(p.Client(k.bytes), k.result) << k.what;
    if (k.result == kDone) {
      EXPECT_TRUE(p.wire->pending_callback(1).empty()) << k.what;
      EXPECT_TRUE(p.wire->pending_callback(0).empty()) << k.what;
    } else {
      EXPECT_FALSE(p.wire->pending_callback(1).empty()) << k.what;
    }
  }
}

TEST_F(SpdyDpiTest, AFrameThatNeverFitsTheKeptBytesEndsTheParser) {
  Peer p = Connect();
  ASSERT_EQ(p.Client(Settings() + Control(1, 0, "").substr(0, 5) + U24(0xFFFFFF) + U32(1) + U32(0) + U16(0)), kKeep);
  uint32_t r = kKeep;
  const Bytes piece(60000, 'z');
  for (int i = 0; i < 40 && r == kKeep; ++i) r = p.Client(piece);
  EXPECT_EQ(r, kDone);  // more than the buffer may keep
}

TEST_F(SpdyDpiTest, VersionIsPerDirection) {
  Peer p = Connect();
  ASSERT_EQ(p.Client(Settings()), kKeep);
  EXPECT_EQ(p.Server(Settings(0, 2)), kKeep);  // the server's first control frame sets its own
  EXPECT_EQ(p.Server(Ping(2)), kDone);          // then version 3 differs
}

TEST_F(SpdyDpiTest, FramesSplitAtEveryByteReadAsWhole) {
  const Headers request = {{":method", "POST"}, {":path", "/upload"}, {":host", "split.example"}};
  Subscribe({"spdy.request.header.:path", "spdy.request.body", "spdy.response.header.:status", "spdy.response.body"});
  auto run = [&](size_t piece) {
    AttributeLog log;
    lyx::intrusive_ptr<Probe> probe(new (kLocalPool) Probe(kNoMatch));
    AddProbe("Host", "split.example", probe.get());
    Peer p = Connect(true);
    Compressor& cc = p.client;
    Compressor& sc = p.server;
    const Bytes client = Settings() + SynStream(1, 0, cc.Block(request)) + Data(1, 0, "hello ") + Data(1, 0x01, "world");
    const Bytes server = SynReply(1, 0, sc.Block(kReply)) + Data(1, 0x01, "ok") + Ping(1);
    uint32_t r = 0;
    for (size_t at = 0; at < client.size(); at += piece) r = p.Client(client.substr(at, piece));
    EXPECT_EQ(r & kKeep, kKeep) << piece;
    // The reply matches no rule: followed on for the attributes only.
    for (size_t at = 0; at < server.size(); at += piece) r = p.Server(server.substr(at, piece));
    EXPECT_EQ(r, kDone | kKeepAttributes) << piece;
    EXPECT_EQ(probe->seen.size(), 1u) << piece;
    std::string bodies[2];
    for (const auto& v : log.values) {
      if (v.name == "spdy.request.body") bodies[0] += v.value;
      if (v.name == "spdy.response.body") bodies[1] += v.value;
    }
    EXPECT_EQ(bodies[0], "hello world") << piece;
    EXPECT_EQ(bodies[1], "ok") << piece;
    EXPECT_EQ(log.Named("spdy.request.header.:path").size(), 1u) << piece;
    EXPECT_EQ(log.Named("spdy.response.header.:status").size(), 1u) << piece;
    ASSERT_FALSE(log.Named("spdy.response.body").empty());
    EXPECT_EQ(log.Named("spdy.response.body").back().more, 0) << piece;
    HeaderRules()->RemoveRule("Host", "split.example", InspectorCallback(probe.get()));
    rules.pop_back();
  };
  for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{18}, size_t{1000}}) run(piece);
}

TEST_F(SpdyDpiTest, SynStreamFixedFieldsAcrossTwoPackets) {
  lyx::intrusive_ptr<Probe> probe(new (kLocalPool) Probe(kNoMatch));
  AddProbe("Host", "www.example.com", probe.get());
  Peer p = Connect();
  const Bytes frame = SynStream(1, 0, p.client.Block(kRequest));
  ASSERT_EQ(p.Client(Settings() + frame.substr(0, 13)), kKeep);
  // The parser read through its own view: the buffer's own read position
  // is not moved, and the frame is read whole once its rest arrives.
  EXPECT_EQ(p.wire->DirectionBuffer().read_position, 0u);
  EXPECT_EQ(p.Client(frame.substr(13)), kKeep);
  EXPECT_EQ(probe->seen.size(), 1u);
}

// ---- Streams ----

TEST_F(SpdyDpiTest, StreamTableKeepsTheLastUsed128) {
  Peer p = Connect();
  Bytes opens = Settings();
  for (uint32_t id = 1; id <= 255; id += 2) opens += SynStream(id, 0, "");  // blocks that do not inflate are ignored
  ASSERT_EQ(p.Client(opens), kKeep);
  // Touch stream 1, then open a 129th: stream 3 is now the least recently used.
  ASSERT_EQ(p.Client(Data(1, 0, "a")), kKeep);
  const uint64_t evicted = TotalTableEvictions();
  ASSERT_EQ(p.Client(SynStream(257, 0, "")), kKeep);
  EXPECT_EQ(TotalTableEvictions() - evicted, 1u);
  SpdyDpi* dpi = static_cast<SpdyDpi*>(p.wire->pending_callback(0).object());
  ASSERT_NE(dpi, nullptr);
  EXPECT_EQ(dpi->streams().size(), SpdyDpi::kMaxStreams);
  EXPECT_EQ(p.Client(Data(1, 0, "b")), kKeep);
  EXPECT_EQ(p.Client(Data(3, 0, "c")), kDone);
}

TEST_F(SpdyDpiTest, StreamsClosedInBothDirectionsOrResetAreForgotten) {
  Peer p = Connect();
  ASSERT_EQ(p.Client(Settings() + SynStream(5, 0x01, "") + SynStream(7, 0x02, "") + SynStream(9, 0, "")), kKeep);
  SpdyDpi* dpi = static_cast<SpdyDpi*>(p.wire->pending_callback(0).object());
  ASSERT_NE(dpi, nullptr);
  EXPECT_EQ(dpi->streams().size(), 3u);
  ASSERT_EQ(p.Server(SynReply(5, 0x01, "")), kKeep);  // FIN both ways
  EXPECT_EQ(dpi->streams().size(), 2u);
  ASSERT_EQ(p.Client(RstStream(9)), kKeep);
  EXPECT_EQ(dpi->streams().size(), 1u);
  EXPECT_EQ(p.Server(SynReply(5, 0, "")), kDone);  // stream 5 is gone
}

TEST_F(SpdyDpiTest, OutOfMemoryForAStreamRecordEndsTheParser) {
  Peer p = Connect();
  ASSERT_EQ(p.Client(Settings()), kKeep);
  SpdyDpi* dpi = static_cast<SpdyDpi*>(p.wire->pending_callback(0).object());
  ASSERT_NE(dpi, nullptr);
  lyx::intrusive_ptr<Inspector> hold(dpi);
  FlowBuffer& b = p.wire->buffers[0];
  const Bytes frame = SynStream(11, 0, "");
  ASSERT_TRUE(b.Add(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), b.End(), FlowDelivery{}));
  b.read_position = b.End() - frame.size();
  PktInfo packet(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()), 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(p.wire.get());
  uint32_t r = 0;
  {
    HeapExhausted none;
    r = dpi->Inspect(p.wire.get(), packet, p.wire->tuple, conn);
  }
  EXPECT_EQ(r, kDone);
  EXPECT_EQ(LastError(), 12);
  EXPECT_TRUE(p.wire->pending_callback(1).empty());
  b.Flush();
}

// ---- Attributes ----

TEST_F(SpdyDpiTest, HeaderAttributesOfEachBlockKind) {
  AttributeLog log;
  Subscribe({"spdy.request.header.:host", "spdy.request.header.User-Agent", "spdy.response.header.content-type",
             "spdy.request.header", "spdy.response.header"});
  Peer p = Connect(true);
  ASSERT_EQ(p.Open(), kDone | kKeepAttributes);  // no rule matched; followed for the attributes
  EXPECT_EQ(p.Server(SynReply(1, 0, p.server.Block(kReply))), kDone | kKeepAttributes);
  ASSERT_EQ(log.Named("spdy.request.header.:host").size(), 1u);
  EXPECT_EQ(log.Named("spdy.request.header.:host")[0].value, "www.example.com:8080");
  ASSERT_EQ(log.Named("spdy.request.header.User-Agent").size(), 1u);
  EXPECT_EQ(log.Named("spdy.request.header.User-Agent")[0].value, "spdy-test");
  ASSERT_EQ(log.Named("spdy.response.header.content-type").size(), 1u);
  EXPECT_EQ(log.Named("spdy.response.header.content-type")[0].value, "text/html");
  ASSERT_EQ(log.Named("spdy.request.header").size(), 1u);
  EXPECT_EQ(log.Named("spdy.request.header")[0].value, NameValues(kRequest));
  ASSERT_EQ(log.Named("spdy.response.header").size(), 1u);
  EXPECT_EQ(log.Named("spdy.response.header")[0].value, NameValues(kReply));
}

TEST_F(SpdyDpiTest, ALaterStreamFollowsForAttributesOnlyWhenMetadataIsWanted) {
  Subscribe({"spdy.request.header.:path"});
  for (bool metadata : {false, true}) {
    AttributeLog log;
    Peer p = Connect(metadata);
    ASSERT_EQ(p.Client(Settings()), metadata ? kKeep | kKeepAttributes : kKeep);
    EXPECT_EQ(p.Client(SynStream(3, 0, p.client.Block(kRequest))), metadata ? kDone | kKeepAttributes : kDone);
    EXPECT_EQ(log.Named("spdy.request.header.:path").size(), metadata ? 1u : 0u);
    if (!metadata) continue;
    EXPECT_EQ(p.Client(SynStream(5, 0, p.client.Block({{":path", "/next"}}))), kDone | kKeepAttributes);
    ASSERT_EQ(log.Named("spdy.request.header.:path").size(), 2u);
    EXPECT_EQ(log.Named("spdy.request.header.:path")[1].value, "/next");
  }
}

TEST_F(SpdyDpiTest, ZeroPairsPublishNoHeaderAttribute) {
  AttributeLog log;
  Subscribe({"spdy.request.header"});
  Peer p = Connect(true);
  EXPECT_EQ(p.Client(Settings() + SynStream(3, 0, p.client.Block(Headers{}))), kDone | kKeepAttributes);
  EXPECT_TRUE(log.values.empty());
}

TEST_F(SpdyDpiTest, BodiesArePublishedPieceByPieceWithTheirStream) {
  AttributeLog log;
  Subscribe({"spdy.request.body", "spdy.response.body"});
  Peer p = Connect(true);
  ASSERT_EQ(p.Client(Settings() + SynStream(5, 0, "")), kKeep | kKeepAttributes);
  const Bytes split = Data(5, 0x01, "0123456789");
  p.Client(split.substr(0, 12));
  p.Client(split.substr(12));
  p.Server(SynReply(5, 0, "") + Data(5, 0x01, "done"));
  const auto request = log.Named("spdy.request.body");
  ASSERT_EQ(request.size(), 2u);
  EXPECT_EQ(request[0].value, "0123");
  EXPECT_EQ(request[0].more, 1);
  EXPECT_EQ(request[1].value, "456789");
  EXPECT_EQ(request[1].more, 0);
  const auto response = log.Named("spdy.response.body");
  ASSERT_EQ(response.size(), 1u);
  EXPECT_EQ(response[0].value, "done");
  EXPECT_EQ(response[0].more, 0);
}

// ---- Inflation ----

TEST_F(SpdyDpiTest, BlocksThatDoNotInflateAreIgnoredAndParsingGoesOn) {
  lyx::intrusive_ptr<Probe> probe(new (kLocalPool) Probe(kNoMatch));
  AddProbe("Host", "*", probe.get());
  struct Case {
    const char* what;
    Bytes block;
  };
  Compressor bomb;
  const Case cases[] = {
      {"garbage", "\x12\x34\x56\x78 not deflate"},
      {"empty", ""},
      {"inflates past the cap", bomb.Block({{"x", std::string(3 << 20, 'a')}})},
      {"cut short", Compressor().Block(kRequest).substr(0, 9)},
  };
  for (const Case& c : cases) {
    Peer p = Connect();
    EXPECT_EQ(p.Client(Settings() + SynStream(1, 0, c.block)), kKeep) << c.what;
    EXPECT_EQ(p.Client(Ping(1)), kKeep) << c.what;
    EXPECT_EQ(p.Client(GoAway()), kDone) << c.what;
  }
  EXPECT_TRUE(probe->seen.empty());
}

TEST_F(SpdyDpiTest, WithoutADecompressorTheFirstHeaderBlockEndsTheParser) {
  WithdrawEngineInterfaces();
  Peer p = Connect();
  EXPECT_EQ(p.Client(Settings()), kKeep);
  EXPECT_EQ(p.Client(SynStream(1, 0, p.client.Block(kRequest))), kDone);
  PublishEngineInterfaces();
}

TEST_F(SpdyDpiTest, MutatedConversationsInRandomPiecesNeitherCrashNorLeak) {
  Subscribe({"spdy.request.header.:host", "spdy.request.body", "spdy.response.header", "spdy.response.body"});
  AttributeLog log;
  std::mt19937 random(20261216);
  const int64_t before = LiveHeapBytes();
  for (int round = 0; round < 400; ++round) {
    Peer p = Connect(round % 2 == 0);
    Bytes client = Settings() + SynStream(1, 0, p.client.Block(kRequest)) + Data(1, 0, "body") +
                   HeadersFrame(1, 0, p.client.Block({{"x-more", "1"}})) + Data(1, 0x01, "end") +
                   SynStream(3, 0x03, p.client.Block(kRequest)) + Ping(7) + RstStream(3);
    Bytes server = Settings() + SynReply(1, 0, p.server.Block(kReply)) + Data(1, 0, std::string(300, 'r')) +
                   SynStream(2, 0x02, p.server.Block(kReply)) + Data(1, 0x01, "") + GoAway();
    for (Bytes* side : {&client, &server}) {
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips; ++i) (*side)[random() % side->size()] = static_cast<char>(random());
    }
    size_t at[2] = {0, 0};
    const Bytes* sides[2] = {&client, &server};
    while (at[0] < client.size() || at[1] < server.size()) {
      const uint8_t d = at[0] >= client.size() ? 1 : at[1] >= server.size() ? 0 : random() % 2;
      const size_t n = 1 + random() % 40;
      const uint32_t r = p.wire->Send(d, sides[d]->substr(at[d], n));
      at[d] += n;
      EXPECT_EQ(r & ~0x9Fu, 0u) << round;
    }
  }
  EXPECT_EQ(LiveHeapBytes(), before);
}

TEST_F(SpdyDpiTest, ConnectionsLeaveNothingBehind) {
  const int64_t before = LiveHeapBytes();
  {
    Peer p = Connect(true);
    p.Open();
    p.Server(SynReply(1, 0, p.server.Block(kReply)) + Data(1, 0, "partial"));
  }
  {
    Peer p = Connect();
    p.Client(Settings() + SynStream(3, 0, "").substr(0, 12));
  }
  EXPECT_EQ(LiveHeapBytes(), before);
}

}  // namespace
}  // namespace zorv::testing
