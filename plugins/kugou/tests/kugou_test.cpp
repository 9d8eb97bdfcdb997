// The kugou plug-in beside the http plug-in: its two checksums against
// their standard check values, the three datagram kinds at their length
// edges, the POST body and redirect checks and what they teach.
#include <zlib.h>

#include <string>

#include "testkit/http_child_fixture.h"
#include "testkit/event_delivery.h"
#include "testkit/first_data_sweeps.h"
#include "kugou_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using kugou::KugouInspector;

uint16_t Crc16(const std::string& d) {
  FlowBuffer b;
  EXPECT_TRUE(b.Append(d.data(), d.size()));
  return kugou::KugouCrc16(b, b.Begin(), d.size());
}

TEST(KugouCrcTest, TheStandardCheckValues) {
  EXPECT_EQ(Crc16("123456789"), 0x6F91);
  // The CRC-32 of the bytes after the header, without its final inversion.
  const std::string d = std::string("e\0\0\0\0", 5) + "123456789";
  FlowBuffer b;
  ASSERT_TRUE(b.Append(d.data(), d.size()));
  const uint32_t zlib = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9));
  EXPECT_EQ(zlib, 0xCBF43926u);
  EXPECT_EQ(kugou::KugouCrc32(b, b.Begin(), d.size()), ~zlib);
}

std::string KindD(const std::string& payload) {
  const uint16_t crc = Crc16(payload);
  return std::string("d") + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8) + payload;
}

std::string KindE(const std::string& payload) {
  const std::string header("e\0\0\0\0", 5);
  const uint32_t crc = ~static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(payload.data()),
                                                    static_cast<uInt>(payload.size())));
  std::string d = "e";
  for (int i = 0; i < 4; ++i) d += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return d + payload;
}

std::string KindI(uint32_t address, uint16_t port) {
  std::string d = "i?";
  for (int i = 3; i >= 0; --i) d += static_cast<char>((address >> (8 * i)) & 0xFF);
  d += static_cast<char>(port & 0xFF);
  d += static_cast<char>(port >> 8);
  return d;
}

TEST(KugouDatagramTest, KindsAtTheirLengthEdges) {
  Tuple v4;
  v4.dst = IpAddr(0, 0xC6336450);
  v4.dport = 8000;
  Tuple v6 = v4;
  v6.v6 = true;
  v6.dst = IpAddr(0x20010DB800000000ull, 0xC6336450);
  std::string bad_d = KindD("x");
  bad_d[1] ^= 1;
  std::string bad_e = KindE("x");
  bad_e[2] ^= 1;
  struct Case {
    const char* what;
    std::string datagram;
    const Tuple* tuple;
    uint32_t result;
    bool learn;
  };
  const Case cases[] = {
      {"d of 4 bytes", KindD("x"), &v4, kDone, true},
      {"d of 4 bytes, wrong sum", bad_d, &v4, kNoMatch, false},
      {"d of 3 bytes", KindD("").substr(0, 3), &v4, kNoMatch, false},
      {"d of 40 bytes", KindD(std::string(37, 'k')), &v4, kDone, true},
      {"e of 6 bytes", KindE("x"), &v4, kDone, true},
      {"e of 6 bytes, wrong sum", bad_e, &v4, kNoMatch, false},
      {"e of 5 bytes", std::string("e\xff\xff\xff\xff", 5), &v4, kNoMatch, false},
      {"e of 30 bytes", KindE(std::string(25, 'k')), &v4, kDone, true},
      {"i to its own server", KindI(0xC6336450, 8000), &v4, kDone, false},
      {"i to another port", KindI(0xC6336450, 8001), &v4, kNoMatch, false},
      {"i with its port big-endian", KindI(0xC6336450, 0x401F), &v4, kNoMatch, false},
      {"i of 7 bytes", KindI(0xC6336450, 8000).substr(0, 7), &v4, kNoMatch, false},
      {"i over IPv6", KindI(0xC6336450, 8000), &v6, kNoMatch, false},
      {"another kind", std::string("f12345678"), &v4, kNoMatch, false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.datagram.data(), c.datagram.size()));
    bool learn = true;
    EXPECT_EQ(KugouInspector::CheckDatagram(b, b.Begin(), c.datagram.size(), *c.tuple, &learn), c.result) << c.what;
    EXPECT_EQ(learn, c.learn) << c.what;
  }
}

class KugouTest : public HttpChildTest<KugouInspector, &KugouInspector::InitPlugin> {
 protected:
  bool Named(const std::string& request, const std::string& reply, uint16_t sport, uint32_t server = 0xC0000201) {
    lyx::intrusive_ptr<Wire> w = Connect(6, sport, 80);
    w->tuple.dst = IpAddr(0, server);
    w->flags |= ConnFlags::Follow;
    w->Send(0, request);
    if (!reply.empty()) w->Send(1, reply);
    DeliverPendingEvents();
    return w->app_stack.Contains(plugin->ProtocolId());
  }
  static KeyValueRuleStore* HeaderRules() {
    return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  }
  EventDelivery delivery_;
};

std::string Post(uint32_t content_length, uint32_t body_word, const char* type = "*/*") {
  std::string body("\x01\x00", 2);
  for (int i = 0; i < 4; ++i) body += static_cast<char>((body_word >> (8 * i)) & 0xFF);
  body.resize(content_length < 6 ? 6 : content_length, 'b');
  return "POST / HTTP/1.1\r\nHost: 198.51.100.80\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(content_length) + "\r\n\r\n" + body;
}

TEST_F(KugouTest, APostBodyOfItsFormTeachesTheServer) {
  const uint64_t before = HeaderRules()->RuleCount();
  EXPECT_FALSE(Named(Post(20, 11), "", 40001, 0xC6336450));
  EXPECT_FALSE(Named(Post(20, 10, "text/plain"), "", 40002, 0xC6336450));
  EXPECT_FALSE(Named(Post(5, 0xFFFFFFFB), "", 40003, 0xC6336450));
  EXPECT_EQ(HeaderRules()->RuleCount(), before);
  EXPECT_TRUE(Named(Post(20, 10), "", 40004, 0xC6336450));
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
  EXPECT_TRUE(Named("GET / HTTP/1.1\r\nHost: 198.51.100.80\r\n\r\n", "", 40005));
}

std::string Redirect(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

TEST_F(KugouTest, ARedirectToAnAddressLiteralTeachesThatHost) {
  const char* request = "GET /song.mp3 HTTP/1.1\r\nHost: fs.cdn.kugou.com\r\n\r\n";
  struct Case {
    const char* location;
    bool learnt;
  };
  const Case cases[] = {
      {"http://198.51.100.81/song.mp3", true},   {"http://198.51.100.82:8080/song.mp3", false},
      {"http://media.example.net/song.mp3", false}, {"http://198.51.100.83", false},
      {"http://0.0.0.0/song.mp3", false},        {"http://2001:db8::5/song.mp3", true},
  };
  uint16_t sport = 41000;
  for (const Case& c : cases) {
    const uint64_t before = HeaderRules()->RuleCount();
    EXPECT_TRUE(Named(request, Redirect(c.location), sport++)) << c.location;
    EXPECT_EQ(HeaderRules()->RuleCount(), before + (c.learnt ? 1 : 0)) << c.location;
  }
  EXPECT_TRUE(Named("GET / HTTP/1.1\r\nHost: 198.51.100.81\r\n\r\n", "", 42000));
}

TEST_F(KugouTest, DatagramsOfTheReplyDirectionAreNotExamined) {
  lyx::intrusive_ptr<Wire> w = Connect(17, 5000, 8000);
  w->Send(1, KindD("x"));
  EXPECT_FALSE(w->app_stack.Contains(plugin->ProtocolId()));
  lyx::intrusive_ptr<Wire> f = Connect(17, 5001, 12000);
  const uint64_t before = ports->RuleCount();
  f->Send(0, KindE("hello"));
  EXPECT_TRUE(f->app_stack.Contains(plugin->ProtocolId()));
  DeliverPendingEvents();
  EXPECT_EQ(ports->RuleCount(), before + 1);
}

TEST_F(KugouTest, EventsAreCheckedWhereTheyArrive) {
  const uint64_t hosts = HeaderRules()->RuleCount();
  plugin->AddServerHostRule("*", 1);
  plugin->AddServerHostRule("0.0.0.0", 7);
  plugin->AddServerHostRule("1.2.3.4:80", 10);
  plugin->AddServerHostRule("", 0);
  EXPECT_EQ(HeaderRules()->RuleCount(), hosts);
  const uint64_t rules = ports->RuleCount();
  Endpoint e;
  e.port = 8000;
  e.transport = 17;
  plugin->AddServerEndpointRule(&e, sizeof(e));  // any address
  e.address = IpAddr(0, 0xFFFFFFFF);
  plugin->AddServerEndpointRule(&e, sizeof(e));  // broadcast
  EXPECT_EQ(ports->RuleCount(), rules);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(KugouInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<kugou::KugouInspector>(
      {std::string("i\x00\xc0\x00\x02\x01\x41\x9c", 8), std::string("d\x00\x00" "abcdef", 9)});
}

}  // namespace
}  // namespace zorv::testing
