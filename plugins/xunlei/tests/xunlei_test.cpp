// The xunlei plug-in: the engine's AES and MD5 against their published
// vectors, the TCP framing and the POST body, the encrypted URL list and
// its bounds, the learnt download rules and their event, and the UDP
// descrambling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/sync_serializers.h"
#include "testkit/event_delivery.h"
#include "testkit/hex_text.h"
#include "testkit/http_rig.h"
#include "testkit/mutation_support.h"
#include "testkit/first_data_sweeps.h"
#include "tests/xunlei_wire.h"
#include "xunlei_inspector.h"
#include "xunlei_message.h"
#include "zorv/crypto.h"
#include "zorv/flow_buffer.h"
#include "zorv/key_value_rule_store.h"

namespace zorv::testing {
namespace {

using xunlei::XunleiInspector;
using xunlei_wire::Framed;
using xunlei_wire::Le32;
using xunlei_wire::UrlListMessage;

// ---- the engine's cryptography ----

TEST(XunleiCryptoTest, AesDecryptsTheFips197Vector) {
  const std::string key = BytesOfHex("000102030405060708090a0b0c0d0e0f");
  const std::string cipher = BytesOfHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  AES_KEY expanded;
  ASSERT_EQ(AES_set_decrypt_key(reinterpret_cast<const unsigned char*>(key.data()), 128, &expanded), 0);
  unsigned char plain[16];
  AES_decrypt(reinterpret_cast<const unsigned char*>(cipher.data()), plain, &expanded);
  EXPECT_EQ(HexText(plain, 16), "00112233445566778899aabbccddeeff");
}

TEST(XunleiCryptoTest, Md5GivesTheRfc1321Digests) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : cases) {
    MD5_CTX ctx;
    unsigned char out[kMd5DigestLength];
    ASSERT_TRUE(MD5_Init(&ctx));
    ASSERT_TRUE(MD5_Update(&ctx, text.data(), text.size()));
    ASSERT_TRUE(MD5_Final(out, &ctx));
    EXPECT_EQ(HexText(out, sizeof out), digest) << text;
  }
}

// ---- framing ----

FlowBuffer* Buffered(FlowBuffer& b, const std::string& bytes) {
  EXPECT_TRUE(b.Append(bytes.data(), bytes.size()));
  return &b;
}

TEST(XunleiFramingTest, AWholeMessageOfAnAcceptedTypeIsTheClients) {
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;
    bool accepted;
  };
  const Case cases[] = {
      {"header only", Framed(1, ""), false, true},
      {"twelve bytes and one", Framed(1, "x"), true, true},
      {"length one short", Framed(2, "abcd", "k3y!", 3), false, true},
      {"length one long", Framed(2, "abcd", "k3y!", 5), false, true},
      {"leading word 2012", Framed(2012, "abcdef"), true, true},
      {"leading word 0x30000", Framed(0x30000, "abcdef"), true, true},
      {"leading word 3", Framed(3, "abcdef"), true, false},
      {"length word near 2^32", Framed(1, "abc", "k3y!", 0xFFFFFFF7), false, true},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    Buffered(b, c.bytes);
    EXPECT_EQ(xunlei::IsWholeMessage(b, b.Begin(), c.bytes.size()), c.whole) << c.what;
    EXPECT_EQ(xunlei::IsAcceptedLeadWord(b.GetUInt32LE(b.Begin())), c.accepted) << c.what;
  }
  // Only the bytes buffered count.
  FlowBuffer b;
  const std::string m = Framed(1, "abcdef");
  Buffered(b, m.substr(0, 10));
  EXPECT_FALSE(xunlei::IsWholeMessage(b, b.Begin(), m.size()));
}

// ---- the encrypted list ----

struct Collected {
  std::vector<std::string> urls;
  static void Add(void* self, const char* url, uint64_t n) { static_cast<Collected*>(self)->urls.emplace_back(url, n); }
};

std::vector<std::string> Scan(const std::string& message) {
  FlowBuffer b;
  Buffered(b, message);
  Collected c;
  xunlei::ScanUrls(b, b.Begin(), &Collected::Add, &c);
  return c.urls;
}

TEST(XunleiUrlListTest, EveryListedUrlIsFoundAfterDecryption) {
  const std::vector<std::string> urls = {"http://dl.example.net/pub/setup.exe",
                                         "http://mirror.example.org/a/b/movie.mkv"};
  EXPECT_EQ(Scan(UrlListMessage(urls)), urls);
  // Another key input decrypts with its own digest.
  EXPECT_EQ(Scan(UrlListMessage(urls, "\x01\x02\x03\x04")), urls);
  // A message of another type is not decrypted.
  std::string other = UrlListMessage(urls);
  other[0] = 2;
  EXPECT_TRUE(Scan(other).empty());
}

TEST(XunleiUrlListTest, ABodyThatIsNotWholeBlocksNeedsItsLastBlockBuffered) {
  // 48 bytes of plaintext, the last eleven ciphertext bytes cut: alone the
  // message is not decrypted at all; followed by eleven more bytes (of the
  // next message) its first two blocks decrypt, the zero-padded last one
  // does not.
  const std::string url = "http://a.example/f.iso";  // 2 + 4 + 22 bytes: inside the first two blocks
  const std::string message = UrlListMessage({url, "http://b.example/second.bin"}, "k3y!", 11);
  ASSERT_NE((message.size() - 12) % 16, 0u);
  EXPECT_TRUE(Scan(message).empty());
  EXPECT_TRUE(Scan(message + std::string(10, 'x')).empty());
  const std::vector<std::string> found = Scan(message + std::string(11, 'x'));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], url);
  // One byte less than the length word promises: nothing is read.
  EXPECT_TRUE(Scan(message.substr(0, message.size() - 1)).empty());
}

TEST(XunleiUrlListTest, TheWalkStopsAtACountItCannotTrust) {
  struct Case {
    const char* what;
    std::string plain;
    std::vector<std::string> urls;
  };
  const std::string one = "http://h.example/x.zip";
  const std::string two = "http://h.example/y.zip";
  const std::string listed = "ab" + Le32(one.size()) + one;
  const Case cases[] = {
      {"two in order", listed + "cd" + Le32(two.size()) + two, {one, two}},
      {"count one past the end", listed + "cd" + Le32(two.size() + 1) + two, {one}},
      {"count zero", listed + "cd" + Le32(0) + two, {one}},
      {"no room for a count", "ab" + one, {}},
      {"huge count", "ab" + Le32(0xFFFFFFFF) + one, {}},
      {"no url", std::string(40, 'z'), {}},
  };
  for (const Case& c : cases) {
    Collected got;
    xunlei::WalkUrlList(c.plain.data(), c.plain.size(), &Collected::Add, &got);
    EXPECT_EQ(got.urls, c.urls) << c.what;
  }
  // A long list is walked to its end.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "ab" + Le32(one.size()) + one;
  Collected got;
  EXPECT_EQ(xunlei::WalkUrlList(many.data(), many.size(), &Collected::Add, &got), 100u);
  EXPECT_EQ(got.urls.size(), 100u);
}

TEST(XunleiUrlListTest, AUrlBecomesTheLiteralPatternOfItsFileName) {
  struct Case {
    std::string url;
    bool learnt;
    std::string pattern;
  };
  const Case cases[] = {
      {"http://dl.example.net/pub/setup.exe", true, "*/setup.exe"},
      {"http://dl.example.net/pub/", true, "*/"},
      {"http://dl.example.net", true, "*/dl.example.net"},
      {"a/x", false, ""},         // its last '/' among the first three characters
      {"http://h/*", false, ""},  // a '*' would be a wildcard
      {"http://h/a*b.exe", false, ""},
      {"http://h/a b.exe", true, "*/a b.exe"},  // as it stands
      {"http://h/a\tb.exe", true, "*/a\tb.exe"},
      {std::string("http://h/a\0b", 12), false, ""},
      {"http://h/" + std::string(3000, 'f'), true, "*/" + std::string(3000, 'f')},
  };
  for (const Case& c : cases) {
    lyx::string pattern;
    EXPECT_EQ(xunlei::FilePattern(c.url.data(), c.url.size(), pattern), c.learnt) << c.url;
    if (c.learnt) {
      EXPECT_EQ(std::string(pattern.c_str()), c.pattern) << c.url;
    }
  }
}

// ---- the plug-in bound with http ----

class XunleiTest : public ::testing::Test {
 protected:
  lyx::intrusive_ptr<Wire> ConnectFrom(uint32_t client, uint16_t port = 80) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->tuple.src = IpAddr(0, client);
    w->tuple.dport = port;
    return w;
  }
  std::string Deliver(uint32_t client, uint16_t port, const std::string& bytes, uint8_t direction = 0) {
    lyx::intrusive_ptr<Wire> w = ConnectFrom(client, port);
    w->Send(direction, bytes);
    return ProtocolNames(w->app_stack);
  }
  std::string Get(uint32_t client, const std::string& uri) {
    return Deliver(client, 80, "GET " + uri + " HTTP/1.1\r\nHost: files.example.com\r\n\r\n");
  }
  static std::string Post(const std::string& body, const std::string& length = "") {
    return "POST / HTTP/1.1\r\nHost: 192.0.2.1\r\nContent-Length: " +
           (length.empty() ? std::to_string(body.size()) : length) + "\r\n\r\n" + body;
  }
  uint64_t Rules() const { return rig.HeaderRules()->RuleCount(); }

  static constexpr uint32_t kClient = 0x0A000001;
  static constexpr uint32_t kOtherClient = 0x0A000002;
  EventDelivery delivery;
  HttpRig<XunleiInspector> rig{&XunleiInspector::InitPlugin};
};

TEST_F(XunleiTest, TheTcpFramingNamesTheClientOnAnyPort) {
  EXPECT_EQ(Deliver(kClient, 15000, Framed(2012, "abcdef")), "TCP XUNLEI");
  EXPECT_EQ(Deliver(kClient, 15000, Framed(3, "abcdef")), "TCP");
  EXPECT_EQ(Deliver(kClient, 15000, Framed(1, "")), "TCP");
  EXPECT_EQ(Deliver(kClient, 15000, Framed(1, "abcd", "k3y!", 5)), "TCP");
  EXPECT_EQ(Deliver(kClient, 15000, Framed(100, "abcdef"), 1), "TCP XUNLEI");
}

TEST_F(XunleiTest, AListedFileIsXunleiForTheSameClientOnly) {
  const uint64_t before = Rules();
  EXPECT_EQ(Deliver(kClient, 15000, UrlListMessage({"http://dl.example.net/pub/setup.exe"})), "TCP XUNLEI");
  EXPECT_EQ(Rules(), before + 1);
  DeliverPendingEvents();
  EXPECT_EQ(Rules(), before + 1);  // the event re-arms the same rule
  EXPECT_EQ(Get(kClient, "/other/path/setup.exe"), "TCP HTTP XUNLEI");
  EXPECT_EQ(Get(kOtherClient, "/other/path/setup.exe"), "TCP HTTP");
  EXPECT_EQ(Get(kClient, "/other/path/readme.txt"), "TCP HTTP");
  // The same list again adds nothing; another client's copy is its own rule.
  Deliver(kClient, 15000, UrlListMessage({"http://dl.example.net/pub/setup.exe"}));
  EXPECT_EQ(Rules(), before + 1);
  Deliver(kOtherClient, 15000, UrlListMessage({"http://dl.example.net/pub/setup.exe"}));
  EXPECT_EQ(Rules(), before + 2);
  EXPECT_EQ(rig.own()->ClientCount(), 2u);
}

TEST_F(XunleiTest, APostBodyFramedLikeAMessageIsXunleiAndTeachesItsUrls) {
  const std::string list = UrlListMessage({"http://cdn.example.org/v/episode01.mp4"});
  struct Case {
    const char* what;
    std::string request;
    std::string names;
  };
  const Case cases[] = {
      {"framed body", Post(Framed(1, "abcdefgh")), "TCP HTTP XUNLEI"},
      {"any leading word", Post(Framed(3, "abcdefgh")), "TCP HTTP XUNLEI"},
      {"length word one short", Post(Framed(1, "abcdefgh", "k3y!", 7)), "TCP HTTP"},
      {"Content-Length below 12", Post("abcdefghij"), "TCP HTTP"},
      {"no Content-Length", "POST / HTTP/1.1\r\nHost: 192.0.2.1\r\n\r\n", "TCP HTTP"},
      {"another path", "POST /up HTTP/1.1\r\nContent-Length: 20\r\n\r\n" + Framed(1, "abcdefgh"), "TCP HTTP"},
      {"url list", Post(list), "TCP HTTP XUNLEI"},
  };
  for (const Case& c : cases) EXPECT_EQ(Deliver(kClient, 80, c.request), c.names) << c.what;
  EXPECT_EQ(Get(kClient, "/x/episode01.mp4"), "TCP HTTP XUNLEI");
  // A body cut over packets: framed in its first piece, named; its list,
  // never buffered whole, teaches nothing.
  const std::string split = Post(UrlListMessage({"http://cdn.example.org/v/episode03.mp4"}));
  const size_t cut = split.find("\r\n\r\n") + 4 + 14;
  {
    lyx::intrusive_ptr<Wire> w = ConnectFrom(kClient, 80);
    w->Send(0, split.substr(0, cut));
    w->Send(0, split.substr(cut));
    EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP XUNLEI");
  }
  EXPECT_EQ(Get(kClient, "/x/episode03.mp4"), "TCP HTTP");
  // The headers alone, then a body too short for a header.
  {
    lyx::intrusive_ptr<Wire> w = ConnectFrom(kClient, 80);
    const std::string framed = Post(Framed(1, "abcdefgh"));
    const size_t head = framed.find("\r\n\r\n") + 4;
    w->Send(0, framed.substr(0, head));
    w->Send(0, framed.substr(head));
    EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP XUNLEI");
    lyx::intrusive_ptr<Wire> s = ConnectFrom(kClient, 80);
    s->Send(0, framed.substr(0, head + 8));
    s->Send(0, framed.substr(head + 8));
    EXPECT_EQ(ProtocolNames(s->app_stack), "TCP HTTP");
  }
  // In the response direction a POST body is not looked at.
  EXPECT_EQ(Deliver(kOtherClient, 80, Post(list), 1), "TCP HTTP");
  EXPECT_EQ(Get(kOtherClient, "/x/episode01.mp4"), "TCP HTTP");
}

TEST_F(XunleiTest, TheWebRulesNameTheServicesSites) {
  const std::pair<std::string, std::string> cases[] = {
      {"GET / HTTP/1.1\r\nHost: www.xunlei.com\r\n\r\n", "TCP HTTP XUNLEI"},
      {"GET / HTTP/1.1\r\nHost: hub5p.sandai.net\r\n\r\n", "TCP HTTP XUNLEI"},
      {"GET / HTTP/1.1\r\nHost: vod.kankan.com\r\n\r\n", "TCP HTTP XUNLEI"},
      {"GET /x.js HTTP/1.1\r\nHost: img.example.com\r\nReferer: http://vod.kankan.com/v/1.shtml\r\n\r\n",
       "TCP HTTP XUNLEI"},
      {"GET / HTTP/1.1\r\nHost: xunlei.example.com\r\n\r\n", "TCP HTTP"},
  };
  for (const auto& [request, names] : cases) EXPECT_EQ(Deliver(kClient, 80, request), names) << request;
}

TEST_F(XunleiTest, TheEventHandlerTakesOnlyWellFormedPayloads) {
  auto payload = [](uint32_t client, const std::string& text) {
    std::string p(16, '\0');
    const IpAddr a(0, client);
    memcpy(&p[0], &a, sizeof a);
    return p + text;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool added;
  };
  const Case cases[] = {
      {"pattern with its NUL", payload(kClient, std::string("*/f.exe", 8)), true},
      {"no NUL", payload(kClient, "*/g.exe"), false},
      {"NUL inside", payload(kClient, std::string("*/h\0.exe", 9)), false},
      {"wildcard", payload(kClient, std::string("*/*", 4)), false},
      {"not a file pattern", payload(kClient, std::string("/i.exe", 7)), false},
      {"unspecified client", payload(0, std::string("*/j.exe", 8)), false},
      {"address only", payload(kClient, ""), false},
      {"short", std::string(10, '\0'), false},
  };
  for (const Case& c : cases) {
    const uint64_t before = Rules();
    rig.own()->OnFileEvent(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(Rules(), before + (c.added ? 1 : 0)) << c.what;
  }
  rig.own()->OnFileEvent(nullptr, 40);
}

TEST_F(XunleiTest, TheClientsHeldPerThreadAreBounded) {
  const std::string url = "http://dl.example.net/pub/setup.exe";
  const uint64_t before = Rules();
  for (uint32_t i = 0; i <= XunleiInspector::kMaxClients; ++i)
    ASSERT_TRUE(rig.own()->LearnUrl(url.data(), url.size(), IpAddr(0, 0x0B000000 + i)));
  // Every client still has its rule; the one past the bound has a callback
  // of its own that the thread does not keep.
  EXPECT_EQ(rig.own()->ClientCount(), XunleiInspector::kMaxClients);
  EXPECT_EQ(Rules(), before + XunleiInspector::kMaxClients + 1);
  EXPECT_EQ(Get(0x0B000000 + XunleiInspector::kMaxClients, "/setup.exe"), "TCP HTTP XUNLEI");
  EXPECT_FALSE(rig.own()->LearnUrl(url.data(), url.size(), IpAddr()));  // the unspecified address
}

TEST_F(XunleiTest, TheTeardownRemovesTheStaticRulesOnly) {
  Deliver(kClient, 15000, UrlListMessage({"http://dl.example.net/pub/setup.exe"}));
  const uint64_t ports = rig.ports->RuleCount();
  const uint64_t headers = Rules();
  rig.own()->ExitThread();
  EXPECT_EQ(rig.ports->RuleCount(), ports - 1);
  EXPECT_EQ(Rules(), headers - 8);  // the learnt rule expires by itself
}

TEST(XunleiEventTest, TheAddressTravelsInNetworkOrderAndTheTextUnchanged) {
  std::string payload(16, '\0');
  const IpAddr a(0x20010db800000000ull, 0x0000000000000042ull);
  memcpy(&payload[0], &a, sizeof a);
  payload += std::string("*/f.exe", 8);
  std::string wire(payload.size(), '\0');
  ASSERT_EQ(ServerEventSize(payload.size()), payload.size());
  ASSERT_TRUE(SerializeServerEvent(payload.data(), payload.size(), &wire[0], wire.size()));
  EXPECT_EQ(HexText(reinterpret_cast<const unsigned char*>(wire.data()), 16), "20010db8000000000000000000000042");
  EXPECT_EQ(wire.substr(16), payload.substr(16));
  std::string back(payload.size(), '\0');
  ASSERT_TRUE(DeserializeServerEvent(wire.data(), wire.size(), &back[0], back.size()));
  EXPECT_EQ(back, payload);
  EXPECT_FALSE(SerializeServerEvent(payload.data(), 15, &wire[0], wire.size()));
  EXPECT_FALSE(DeserializeServerEvent(wire.data(), wire.size(), &back[0], back.size() - 1));
}

TEST_F(XunleiTest, MutatedListsAndBodiesAreReadWithinTheirBytes) {
  const std::string list = UrlListMessage({"http://dl.example.net/pub/setup.exe", "http://h.example/b/c.iso"});
  const Session tcp = {{0, list}, {1, Framed(1, "ok")}};
  const Session post = {{0, Post(list)}, {1, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}};
  auto feed = [this](uint16_t port) {
    return [this, port](const Session& session) {
      lyx::intrusive_ptr<Wire> w = ConnectFrom(kClient, port);
      for (const SessionStep& step : session) w->Send(step.direction, step.bytes);
    };
  };
  EXPECT_GT(ForEachMutation(tcp, feed(15000)), 0u);
  EXPECT_GT(ForEachMutation(post, feed(80)), 0u);
  // Whatever was learnt is bounded by the URLs the lists could hold.
  EXPECT_LE(rig.own()->ClientCount(), 1u);
}

// ---- UDP ----

TEST(XunleiUdpTest, DescramblingReadsTheCommandWords) {
  constexpr uint8_t kStep = 0x5A;  // any constant: the test scrambles with it too
  const std::string command = Le32(59) + "payload";
  struct Case {
    const char* what;
    std::string datagram;
    bool command;
  };
  const Case cases[] = {
      {"mode 1", xunlei_wire::Scrambled(std::string("\x10\x20\x30\x20\x00", 5), command, kStep), true},
      {"mode 2", xunlei_wire::Scrambled(std::string("\x10\x20\x30\x40\x01", 5), Le32(50) + "xy", kStep), true},
      {"mode 3, longest key", xunlei_wire::Scrambled(std::string("\x10\x20\x30\x7F\x03", 5), Le32(62), kStep), true},
      {"another command", xunlei_wire::Scrambled(std::string("\x10\x20\x30\x20\x00", 5), Le32(51), kStep), false},
      {"byte 3 below 0x20", xunlei_wire::Scrambled(std::string("\x10\x20\x30\x1F\x00", 5), command, kStep), false},
      {"byte 3 from 0x80", xunlei_wire::Scrambled(std::string("\x10\x20\x30\x80\x00", 5), command, kStep), false},
      {"another constant", xunlei_wire::Scrambled(std::string("\x10\x20\x30\x20\x00", 5), command, kStep + 1), false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    Buffered(b, c.datagram);
    EXPECT_EQ(xunlei::IsScrambledCommand(b, b.Begin(), c.datagram.size(), kStep), c.command) << c.what;
  }
  // Thirteen bytes with a twelve-byte key give one byte, too few for a word.
  const std::string thirteen = xunlei_wire::Scrambled(std::string("\x10\x20\x30\x20\x03", 5), "A", kStep);
  ASSERT_EQ(thirteen.size(), 13u);
  FlowBuffer b;
  Buffered(b, thirteen);
  uint8_t out[4];
  EXPECT_EQ(xunlei::Descramble(b, b.Begin(), thirteen.size(), kStep, out, 4), 1u);
  EXPECT_EQ(out[0], 'A');
  EXPECT_FALSE(xunlei::IsScrambledCommand(b, b.Begin(), thirteen.size(), kStep));
  // Fewer than ten bytes, or a key that fills the datagram: nothing.
  FlowBuffer s;
  Buffered(s, std::string(9, '\x20'));
  EXPECT_EQ(xunlei::Descramble(s, s.Begin(), 9, kStep, out, 4), 0u);
  FlowBuffer k;
  Buffered(k, std::string("\x10\x20\x30\x20\x00\x11\x11\x11\x11", 9) + "A");  // k = 9, ten bytes
  EXPECT_EQ(xunlei::Descramble(k, k.Begin(), 10, kStep, out, 4), 1u);
  EXPECT_EQ(xunlei::Descramble(k, k.Begin(), 9, kStep, out, 4), 0u);
  // Random datagrams: never more than asked, never past the datagram.
  SeededBytes random(88);
  for (int round = 0; round < 2000; ++round) {
    std::string d(random.Next() % 40, '\0');
    for (char& c : d) c = static_cast<char>(random.Next());
    FlowBuffer r;
    if (!d.empty()) Buffered(r, d);
    uint8_t word[4];
    const uint32_t n = xunlei::Descramble(r, r.Begin(), d.size(), kStep, word, sizeof word);
    EXPECT_LE(n, 4u);
    EXPECT_LE(n, d.size());
  }
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(XunleiInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<xunlei::XunleiInspector>(
      {std::string("\x32\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00", 12) + "abcd"});
}

}  // namespace
}  // namespace zorv::testing
