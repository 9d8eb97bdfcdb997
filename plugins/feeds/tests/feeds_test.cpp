// The feeds plug-in beside the http plug-in: XML responses, plain and
// compressed, named by their root element.
#include <zlib.h>

#include <string>

#include "testkit/http_child_fixture.h"
#include "feeds_inspector.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

class FeedsTest : public HttpChildTest<FeedsInspector, FeedsInspector::InitPlugin> {
 protected:
  void SetUp() override {
    PublishEngineInterfaces();  // the decompressor
    HttpChildTest::SetUp();
  }
};

enum class Packing { kPlain, kGzip, kZlib };

std::string Pack(const std::string& body, Packing packing) {
  if (packing == Packing::kPlain) return body;
  z_stream z{};
  const int bits = packing == Packing::kGzip ? 16 + MAX_WBITS : MAX_WBITS;
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, body.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Response(const char* type, const char* encoding, const std::string& body) {
  std::string r = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type + "\r\n";
  if (encoding) r += std::string("Content-Encoding: ") + encoding + "\r\n";
  return r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kRss = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel/></rss>";
const std::string kAtom = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<feed xmlns=\"http://www.w3.org/2005/Atom\"/>";

TEST_F(FeedsTest, ResponsesAreNamedByTheirRootElement) {
  const std::string html = "<?xml version=\"1.0\"?><html lang=\"en\"/>";
  const std::string far_root = "<?xml version=\"1.0\"?>\n\n\n\n\n\n\n\n<rss version=\"2.0\"/>";
  const std::string bomb = "<?xml version=\"1.0\"?><rss " + std::string(2 << 20, ' ');
  struct Case {
    const char* type;
    const char* encoding;
    std::string body;
    const char* named;  // null: not a feed
  };
  const Case cases[] = {
      {"application/xml", nullptr, kRss, "RSS"},
      {"text/xml; charset=utf-8", nullptr, kRss, "RSS"},
      {"application/xml", nullptr, kAtom, "ATOM"},
      {"application/rss+xml", nullptr, kRss, nullptr},  // not an XML type the rules name
      {"application/xml", nullptr, html, nullptr},
      {"application/xml", nullptr, far_root, nullptr},
      {"application/xml", nullptr, "<rss version=\"2.0\"/>", nullptr},
      {"application/xml", "gzip", Pack(kRss, Packing::kGzip), "RSS"},
      {"application/xml", "gzip", Pack(kAtom, Packing::kGzip), "ATOM"},
      {"application/xml", "deflate", Pack(kRss, Packing::kZlib), "RSS"},
      {"application/xml", "br", kRss, nullptr},
      {"application/xml", "GZIP", Pack(kRss, Packing::kGzip), nullptr},
      {"application/xml", "gzip", kRss, nullptr},                          // not compressed at all
      {"application/xml", "gzip", Pack(bomb, Packing::kGzip), nullptr},    // inflates past the cap
      {"application/xml", "gzip", Pack(kRss, Packing::kGzip).substr(0, 20), nullptr},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Connect();
    w->Send(0, "GET /feed HTTP/1.1\r\nHost: news.example\r\n\r\n");
    w->Send(1, Response(c.type, c.encoding, c.body));
    const int32_t expected = c.named ? GetProtocolId(c.named) : http_id;
    EXPECT_EQ(w->app_stack.Current(), expected) << c.type << " " << (c.encoding ? c.encoding : "-") << " "
                                                 << c.body.substr(0, 30);
  }
}

TEST_F(FeedsTest, TheBodyMayFollowItsHeadInALaterPiece) {
  lyx::intrusive_ptr<Wire> w = Connect();
  w->Send(0, "GET /feed HTTP/1.1\r\nHost: news.example\r\n\r\n");
  const std::string whole = Response("application/xml", nullptr, kRss);
  const size_t head = whole.find("\r\n\r\n") + 4;
  w->Send(1, whole.substr(0, head));
  EXPECT_EQ(w->app_stack.Current(), http_id);
  w->Send(1, whole.substr(head));
  EXPECT_EQ(w->app_stack.Current(), plugin->rss_id());
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{http_id, plugin->rss_id()}));
}

TEST_F(FeedsTest, RequestsAreNotExamined) {
  lyx::intrusive_ptr<Wire> w = Connect();
  const std::string post = "POST /rpc HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: " +
                           std::to_string(kRss.size()) + "\r\n\r\n" + kRss;
  w->Send(0, post);
  EXPECT_EQ(w->app_stack.Current(), http_id);
  PktInfo packet(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(w.get());
  w->direction = 0;
  EXPECT_EQ(plugin->CheckFeed(nullptr, packet, w->tuple, conn), kMoreData);
}

TEST_F(FeedsTest, WithoutAWebParentTheCheckGivesUp) {
  lyx::intrusive_ptr<Wire> w = Connect(6, 40000, 80, plugin);
  w->direction = 1;
  PktInfo packet(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(w.get());
  EXPECT_EQ(plugin->CheckFeed(nullptr, packet, w->tuple, conn), kMoreData);  // nothing buffered yet
  ASSERT_TRUE(w->buffers[1].Append(kRss.data(), kRss.size()));
  EXPECT_EQ(plugin->CheckFeed(nullptr, packet, w->tuple, conn), kNoMatch);
}

TEST_F(FeedsTest, RulesAreInstalledAtBindAndRemovedAtExit) {
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  ASSERT_NE(http, nullptr);
  const uint64_t with = http->RuleCount();
  plugin->ExitThread();
  EXPECT_EQ(http->RuleCount(), with - 2);
  plugin->Initialize();
  EXPECT_EQ(http->RuleCount(), with);
}

}  // namespace
}  // namespace zorv::testing
