// The engine's decompressor: whole bodies in every framing, hostile input,
// the output cap, streams with a preset dictionary, allocation failures and
// publishing per thread.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "decompressor_internal.h"
#include "engine_fixture.h"
#include "zorv/broker.h"
#include "zorv/decompressor.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

using Bytes = std::vector<uint8_t>;

// The compressor side of zlib, which the engine itself never needs.
struct ZlibDeflate {
  decltype(&deflateInit2_) init2 = &deflateInit2_;
  decltype(&deflateSetDictionary) set_dictionary = &deflateSetDictionary;
  decltype(&deflate) run = &deflate;
  decltype(&deflateBound) bound = &deflateBound;
  decltype(&deflateEnd) end = &deflateEnd;
};

const ZlibDeflate& Zlib() {
  static const ZlibDeflate z;
  return z;
}

enum class Framing { kZlib, kGzip, kRaw };

int WindowBits(Framing f) {
  switch (f) {
    case Framing::kZlib: return 15;
    case Framing::kGzip: return 15 + 16;
    case Framing::kRaw: return -15;
  }
  return 15;
}

// Compresses `blocks` as one deflate stream, each block ended by a sync
// flush (a stream's blocks) or the last one by the end of the stream.
std::vector<Bytes> Deflate(Framing framing, const std::vector<std::string>& blocks,
                           const std::string& dictionary = "", bool finish = true) {
  z_stream z{};
  const ZlibDeflate& zlib = Zlib();
  EXPECT_EQ(zlib.init2(&z, 1, Z_DEFLATED, WindowBits(framing), 9, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                       static_cast<int>(sizeof(z_stream))),
            Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(zlib.set_dictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   static_cast<uInt>(dictionary.size())),
              Z_OK);
  }
  std::vector<Bytes> out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    int flush = finish && i + 1 == blocks.size() ? Z_FINISH : Z_SYNC_FLUSH;
    Bytes block(zlib.bound(&z, blocks[i].size()) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blocks[i].data()));
    z.avail_in = static_cast<uInt>(blocks[i].size());
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    int rc = zlib.run(&z, flush);
    EXPECT_EQ(rc, flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    block.resize(block.size() - z.avail_out);
    out.push_back(std::move(block));
  }
  zlib.end(&z);
  return out;
}

Bytes Body(Framing framing, const std::string& text) { return Deflate(framing, {text})[0]; }

// Text that compresses but is not trivially repetitive.
std::string Text(size_t n) {
  std::string s;
  uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245 + 12345;
    s += "word" + std::to_string((x >> 16) % 997) + (x & 0x100 ? ' ' : '\n');
  }
  s.resize(n);
  return s;
}

std::string AsText(const lyx::buffer<char>& b, uint64_t len) { return std::string(b.data() ? b.data() : "", len); }

Decompressor& D() { return ThreadDecompressor(); }

// Refuses allocations past `bytes` live while it lives.
class HeapLimit {
 public:
  explicit HeapLimit(int64_t bytes) { SetHeapLimit(bytes); }
  ~HeapLimit() { SetHeapLimit(0); }
};

// A dictionary of the kind SPDY presets: header names and common values.
const std::string kDictionary =
    "optionsgetheadpostputdeletetraceacceptaccept-charsetaccept-encodingaccept-"
    "languageauthorizationexpectfromhostif-modified-sinceif-matchif-none-matchi"
    "f-rangeif-unmodifiedsincemax-forwardsproxy-authorizationrangerefererteuser"
    "-agent100101200201202203204205206300301302303304305306307400401402403404405"
    "406407408409410411412413414415416417500501502503504505accept-rangesageetagl"
    "ocationproxy-authenticatepublicretry-afterservervarywarningwww-authenticate";

struct Inflated {
  bool ok;
  std::string text;
  uint64_t size;  // of the block handed back
};

Inflated InflateBody(const Bytes& in) {
  lyx::buffer<char> out;
  uint64_t len = 99;
  bool ok = D().Inflate(in.data(), in.size(), out, len);
  return {ok, AsText(out, len), out.size()};
}

TEST(Decompressor, InflatesWholeBodiesInEveryFraming) {
  struct Case {
    const char* name;
    Framing framing;
    std::string text;
  } cases[] = {
      {"zlib short", Framing::kZlib, "hello, hello, hello"},
      {"gzip short", Framing::kGzip, "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n"},
      {"raw short", Framing::kRaw, "abcabcabcabcabc"},
      {"zlib empty", Framing::kZlib, ""},
      {"gzip empty", Framing::kGzip, ""},
      {"raw large", Framing::kRaw, Text(300000)},
      {"gzip large", Framing::kGzip, Text(700000)},
      {"zlib large", Framing::kZlib, Text(1000000)},
  };
  int64_t before = testing::LiveHeapBytes();
  for (auto& c : cases) {
    Inflated r = InflateBody(Body(c.framing, c.text));
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.size, c.text.size()) << c.name << ": the block is trimmed to the output";
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

TEST(Decompressor, GzipMembersAreJoinedAndTrailingBytesIgnored) {
  Bytes two = Body(Framing::kGzip, "first member, ");
  Bytes second = Body(Framing::kGzip, "second member");
  two.insert(two.end(), second.begin(), second.end());
  Inflated r = InflateBody(two);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "first member, second member");

  Bytes padded = Body(Framing::kZlib, "body");
  padded.insert(padded.end(), {0, 0, 0, '\r', '\n'});
  r = InflateBody(padded);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "body");
}

TEST(Decompressor, HostileBodiesFailAndLeaveNothing) {
  std::string text = Text(50000);
  Bytes zlib = Body(Framing::kZlib, text);
  Bytes gzip = Body(Framing::kGzip, text);
  Bytes raw = Body(Framing::kRaw, text);
  auto cut = [](Bytes b, size_t keep) {
    b.resize(keep);
    return b;
  };
  auto flip = [](Bytes b, size_t at) {
    b[at] ^= 0x5a;
    return b;
  };
  Bytes bad_crc = gzip;
  bad_crc[bad_crc.size() - 8] ^= 1;
  Bytes bad_adler = zlib;
  bad_adler.back() ^= 1;
  Bytes bad_isize = gzip;
  bad_isize.back() ^= 1;
  Bytes needs_dictionary = Deflate(Framing::kZlib, {"uses a dictionary"}, "dictionary words")[0];

  struct Case {
    const char* name;
    Bytes input;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x78}},
      {"zlib header only", cut(zlib, 2)},
      {"gzip header only", cut(gzip, 10)},
      {"zlib cut in half", cut(zlib, zlib.size() / 2)},
      {"gzip without its trailer", cut(gzip, gzip.size() - 8)},
      {"zlib without its checksum", cut(zlib, zlib.size() - 4)},
      {"raw cut short", cut(raw, raw.size() - 1)},
      {"zlib data flipped", flip(zlib, zlib.size() / 3)},
      {"gzip crc wrong", bad_crc},
      {"gzip length wrong", bad_isize},
      {"zlib checksum wrong", bad_adler},
      {"zlib asking for a dictionary", needs_dictionary},
      {"gzip magic, bad method", {0x1f, 0x8b, 0x07, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"invalid block type", {0xff, 0xff, 0xff, 0xff}},
  };
  int64_t before = testing::LiveHeapBytes();
  for (auto& c : cases) {
    lyx::buffer<char> out;
    uint64_t len = 7;
    ClearError();
    EXPECT_FALSE(D().Inflate(c.input.data(), c.input.size(), out, len)) << c.name;
    EXPECT_EQ(LastError(), 22) << c.name;
    EXPECT_EQ(out.data(), nullptr) << c.name;
    EXPECT_EQ(out.size(), 0u) << c.name;
    EXPECT_EQ(len, 0u) << c.name;
  }
  lyx::buffer<char> out;
  uint64_t len = 0;
  EXPECT_FALSE(D().Inflate(nullptr, 10, out, len));
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

// Mutated and cut bodies and stream blocks: any answer is fine, but the
// output stays under the cap, a failure leaves nothing and nothing leaks.
TEST(Decompressor, MutatedInputNeverEscapesTheContract) {
  std::string text = Text(20000);
  std::vector<Bytes> seeds = {Body(Framing::kZlib, text), Body(Framing::kGzip, text),
                              Body(Framing::kRaw, text)};
  std::vector<Bytes> blocks = Deflate(Framing::kZlib, {text.substr(0, 5000), text.substr(5000)},
                                      kDictionary, false);
  auto* dictionary = reinterpret_cast<const uint8_t*>(kDictionary.data());
  uint32_t x = 0x2545f491;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  auto mutate = [&](Bytes b) {
    for (uint32_t n = next() % 4 + 1; n && !b.empty(); --n) b[next() % b.size()] ^= 1u << (next() % 8);
    if (next() % 3 == 0 && !b.empty()) b.resize(next() % b.size());
    return b;
  };
  int64_t before = testing::LiveHeapBytes();
  for (int round = 0; round < 600; ++round) {
    Bytes body = mutate(seeds[round % seeds.size()]);
    lyx::buffer<char> out;
    uint64_t len = 0;
    if (D().Inflate(body.data(), body.size(), out, len)) {
      EXPECT_LE(len, Decompressor::kInflateLimit);
      EXPECT_EQ(out.size(), len);
    } else {
      EXPECT_EQ(out.data(), nullptr);
      EXPECT_EQ(len, 0u);
    }

    Decompressor::Stream* s = D().CreateStream(dictionary, kDictionary.size());
    ASSERT_NE(s, nullptr);
    for (auto& block : blocks) {
      Bytes b = round % 2 ? mutate(block) : block;
      if (!D().InflateStream(s, b.data(), b.size(), out, len)) EXPECT_TRUE(out.empty());
    }
    D().DestroyStream(s);
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

TEST(Decompressor, ARefusedBodyFreesWhatTheBufferHeld) {
  int64_t before = testing::LiveHeapBytes();
  lyx::buffer<char> out;
  ASSERT_TRUE(out.assign("old contents", 12));
  uint64_t len = 0;
  Bytes garbage = {1, 2, 3};
  EXPECT_FALSE(D().Inflate(garbage.data(), garbage.size(), out, len));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

TEST(Decompressor, OutputIsCappedAtTheLimit) {
  const uint64_t cap = Decompressor::kInflateLimit;
  struct Case {
    const char* name;
    Framing framing;
    uint64_t size;
    bool ok;
  } cases[] = {
      {"zlib at the cap", Framing::kZlib, cap, true},
      {"gzip at the cap", Framing::kGzip, cap, true},
      {"raw at the cap", Framing::kRaw, cap, true},
      {"zlib one over", Framing::kZlib, cap + 1, false},
      {"gzip one over", Framing::kGzip, cap + 1, false},
      {"raw one over", Framing::kRaw, cap + 1, false},
  };
  int64_t before = testing::LiveHeapBytes();
  for (auto& c : cases) {
    std::string text = Text(c.size);
    Inflated r = InflateBody(Body(c.framing, text));
    EXPECT_EQ(r.ok, c.ok) << c.name;
    if (c.ok) EXPECT_EQ(r.text, text) << c.name;
    else EXPECT_EQ(r.size, 0u) << c.name;
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

TEST(Decompressor, ABombFailsAtTheCapQuickly) {
  std::string zeros(32u << 20, '\0');  // 32 times the cap
  for (Framing f : {Framing::kGzip, Framing::kZlib, Framing::kRaw}) {
    Bytes bomb = Body(f, zeros);
    ASSERT_LT(bomb.size(), Decompressor::kInflateLimit / 2) << "smaller than the cap it breaks";
    int64_t before = testing::LiveHeapBytes();
    auto start = std::chrono::steady_clock::now();
    lyx::buffer<char> out;
    uint64_t len = 0;
    ClearError();
    {
      // Room for the capped output, its last copy and zlib's window: a
      // decompressor that grew further would fail for memory (12).
      HeapLimit limit(before + 3 * int64_t{Decompressor::kInflateLimit});
      EXPECT_FALSE(D().Inflate(bomb.data(), bomb.size(), out, len));
    }
    EXPECT_EQ(LastError(), 22);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(testing::LiveHeapBytes(), before);
  }
}

// A stream and the blocks that one deflate stream made from `blocks`.
struct StreamRun {
  std::vector<bool> ok;
  std::vector<std::string> text;
};

StreamRun Feed(Decompressor::Stream* s, const std::vector<Bytes>& blocks) {
  StreamRun run;
  for (auto& b : blocks) {
    lyx::buffer<char> out;
    uint64_t len = 5;
    run.ok.push_back(D().InflateStream(s, b.data(), b.size(), out, len));
    run.text.push_back(AsText(out, len));
  }
  return run;
}

TEST(DecompressorStream, PresetDictionaryCarriesAcrossCalls) {
  std::vector<std::string> headers = {
      std::string("\x00\x03:method\x00\x03GET:path/index.htmlhostwww.example.comuser-agentcurl", 63),
      ":method GET :path /style.css host www.example.com user-agent curl accept-encoding gzip",
  };
  struct Case {
    const char* name;
    Framing framing;
  } cases[] = {{"zlib framing", Framing::kZlib}, {"raw framing", Framing::kRaw}};
  for (auto& c : cases) {
    int64_t before = testing::LiveHeapBytes();
    std::vector<Bytes> blocks = Deflate(c.framing, headers, kDictionary, false);
    Decompressor::Stream* s = D().CreateStream(reinterpret_cast<const uint8_t*>(kDictionary.data()),
                                               kDictionary.size());
    ASSERT_NE(s, nullptr) << c.name;
    StreamRun run = Feed(s, blocks);
    EXPECT_EQ(run.ok, (std::vector<bool>{true, true})) << c.name;
    EXPECT_EQ(run.text, headers) << c.name;
    D().DestroyStream(s);
    EXPECT_EQ(testing::LiveHeapBytes(), before) << c.name;
  }
}

TEST(DecompressorStream, WrongOrMissingDictionaryFails) {
  std::vector<Bytes> blocks = Deflate(Framing::kZlib, {"host: a", "host: b"}, kDictionary, false);
  std::string other = "another dictionary entirely";
  struct Case {
    const char* name;
    const std::string* dictionary;
  } cases[] = {{"no dictionary", nullptr}, {"other dictionary", &other}};
  for (auto& c : cases) {
    auto* data = c.dictionary ? reinterpret_cast<const uint8_t*>(c.dictionary->data()) : nullptr;
    Decompressor::Stream* s = D().CreateStream(data, c.dictionary ? c.dictionary->size() : 0);
    ASSERT_NE(s, nullptr);
    StreamRun run = Feed(s, blocks);
    EXPECT_EQ(run.ok, (std::vector<bool>{false, false})) << c.name;
    D().DestroyStream(s);
  }
}

TEST(DecompressorStream, LaterBlocksNeedTheHistoryOfEarlierOnes) {
  std::string line = "x-long-header-name: a value long enough to be referenced later on";
  std::vector<Bytes> blocks = Deflate(Framing::kZlib, {line, line}, "", false);
  ASSERT_LT(blocks[1].size(), line.size() / 2) << "the second block refers back";

  Decompressor::Stream* s = D().CreateStream(nullptr, 0);
  StreamRun run = Feed(s, blocks);
  EXPECT_EQ(run.text, (std::vector<std::string>{line, line}));
  D().DestroyStream(s);

  // The second block alone: no header and references to nothing.
  Decompressor::Stream* fresh = D().CreateStream(nullptr, 0);
  EXPECT_FALSE(Feed(fresh, {blocks[1]}).ok[0]);
  D().DestroyStream(fresh);
}

TEST(DecompressorStream, AFailedStreamStaysFailed) {
  std::vector<Bytes> blocks = Deflate(Framing::kZlib, {"one", "two", "three"}, "", false);
  Bytes corrupt = blocks[1];
  corrupt[0] |= 0x06;  // block type 3, which does not exist
  int64_t before = testing::LiveHeapBytes();
  Decompressor::Stream* s = D().CreateStream(nullptr, 0);
  StreamRun run = Feed(s, {blocks[0], corrupt, blocks[2]});
  EXPECT_EQ(run.ok, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(run.text, (std::vector<std::string>{"one", "", ""}));
  D().DestroyStream(s);
  EXPECT_EQ(testing::LiveHeapBytes(), before);

  lyx::buffer<char> out;
  uint64_t len = 0;
  EXPECT_FALSE(D().InflateStream(nullptr, blocks[0].data(), blocks[0].size(), out, len));
  D().DestroyStream(nullptr);
}

TEST(DecompressorStream, TheCapHoldsPerCall) {
  const uint64_t cap = Decompressor::kInflateLimit;
  // Three blocks of 600 KB pass one by one though together they pass the cap.
  std::vector<std::string> parts = {Text(600000), Text(600001), Text(600002)};
  Decompressor::Stream* s = D().CreateStream(nullptr, 0);
  StreamRun run = Feed(s, Deflate(Framing::kZlib, parts, "", false));
  EXPECT_EQ(run.ok, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(run.text, parts);
  D().DestroyStream(s);

  // One block of zeros well past the cap fails quickly, and the stream with it.
  std::vector<Bytes> bomb = Deflate(Framing::kZlib, {std::string(50u << 20, '\0'), "after"}, "", false);
  int64_t before = testing::LiveHeapBytes();
  s = D().CreateStream(nullptr, 0);
  auto start = std::chrono::steady_clock::now();
  {
    HeapLimit limit(before + 3 * int64_t{cap});
    run = Feed(s, bomb);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(run.ok, (std::vector<bool>{false, false}));
  D().DestroyStream(s);
  EXPECT_EQ(testing::LiveHeapBytes(), before);

  std::vector<Bytes> exact = Deflate(Framing::kRaw, {Text(cap)}, "", false);
  s = D().CreateStream(nullptr, 0);
  EXPECT_EQ(Feed(s, exact).ok, (std::vector<bool>{true}));
  D().DestroyStream(s);
}

TEST(DecompressorStream, TheEndOfTheStreamEndsIt) {
  std::vector<Bytes> blocks = Deflate(Framing::kGzip, {"a", "b"}, "", true);
  Decompressor::Stream* s = D().CreateStream(nullptr, 0);
  StreamRun run = Feed(s, {blocks[0], blocks[1], blocks[1]});
  EXPECT_EQ(run.ok, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(run.text[1], "b");
  D().DestroyStream(s);
}

TEST(Decompressor, AllocationFailureIsReportedCleanly) {
  Bytes body = Body(Framing::kGzip, Text(10000));
  std::vector<Bytes> blocks = Deflate(Framing::kZlib, {"one", "two"}, kDictionary, false);
  auto* dictionary = reinterpret_cast<const uint8_t*>(kDictionary.data());
  int64_t before = testing::LiveHeapBytes();
  Decompressor::Stream* made_before = D().CreateStream(dictionary, kDictionary.size());
  ASSERT_NE(made_before, nullptr);
  {
    testing::HeapExhausted exhausted;
    lyx::buffer<char> out;
    uint64_t len = 3;
    ClearError();
    EXPECT_FALSE(D().Inflate(body.data(), body.size(), out, len));
    EXPECT_EQ(LastError(), 12);
    EXPECT_EQ(len, 0u);

    ClearError();
    EXPECT_EQ(D().CreateStream(dictionary, kDictionary.size()), nullptr);
    EXPECT_EQ(LastError(), 12);

    ClearError();
    EXPECT_FALSE(D().InflateStream(made_before, blocks[0].data(), blocks[0].size(), out, len));
    EXPECT_EQ(LastError(), 12);
    EXPECT_EQ(out.size(), 0u);
  }
  // Once memory is back the stream still refuses: its history is gone.
  lyx::buffer<char> out;
  uint64_t len = 0;
  EXPECT_FALSE(D().InflateStream(made_before, blocks[1].data(), blocks[1].size(), out, len));
  D().DestroyStream(made_before);
  EXPECT_EQ(testing::LiveHeapBytes(), before);

  EXPECT_TRUE(InflateBody(body).ok);
}

TEST(Decompressor, PublishedPerWorkerThread) {
  auto fetch = [] { return InterfaceBroker::Get<Decompressor>(kModuleEngine, kIfaceDecompressor); };
  EXPECT_EQ(fetch(), nullptr);
  PublishEngineInterfaces();
  Decompressor* mine = fetch();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine, &ThreadDecompressor());
  PublishEngineInterfaces();  // again: the same object stays
  EXPECT_EQ(fetch(), mine);

  Decompressor* theirs = nullptr;
  Decompressor* theirs_unpublished = mine;
  std::thread worker([&] {
    theirs_unpublished = fetch();
    PublishEngineInterfaces();
    theirs = fetch();
    Bytes body = Body(Framing::kZlib, "on a worker");
    lyx::buffer<char> out;
    uint64_t len = 0;
    EXPECT_TRUE(theirs->Inflate(body.data(), body.size(), out, len));
    EXPECT_EQ(AsText(out, len), "on a worker");
    WithdrawEngineInterfaces();
  });
  worker.join();
  EXPECT_EQ(theirs_unpublished, nullptr);
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);

  WithdrawEngineInterfaces();
  EXPECT_EQ(fetch(), nullptr);
}

}  // namespace
}  // namespace zorv
