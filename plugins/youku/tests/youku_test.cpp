// The youku plug-in beside the http plug-in: the client framing, the
// upload token checks, the learnt playback sessions and the checks that
// keep a session identifier a literal rule.
#include <string>

#include "testkit/http_child_fixture.h"
#include "testkit/event_delivery.h"
#include "testkit/first_data_sweeps.h"
#include "youku_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

std::string Message(uint16_t w, size_t n, uint32_t length = 0) {
  std::string m = "KU";
  m += static_cast<char>(w >> 8);
  m += static_cast<char>(w & 0xff);
  for (int i = 3; i >= 0; --i) m += static_cast<char>((length >> (8 * i)) & 0xff);
  m.resize(n, 'z');
  return m;
}

TEST(YoukuFramingTest, KindsAndTheLengthOfKindThree) {
  struct Case {
    std::string message;
    bool accepted;
  };
  const Case cases[] = {
      {Message(1, 20), true},        {Message(0, 4), true},       {Message(4, 9), true},
      {Message(3, 20, 20), true},    {Message(3, 20, 21), false}, {Message(3, 7), false},
      {Message(5, 20), false},       {Message(1, 3), false},      {"KV" + Message(1, 20).substr(2), false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.message.data(), c.message.size()));
    EXPECT_EQ(YoukuInspector::IsClientMessage(b, b.Begin(), c.message.size()), c.accepted) << c.message.size();
  }
}

std::string Upload(size_t token, const std::string& tail = "&ext=mp4&slice_length=10240&x=1") {
  return "upload_token=" + std::string(token, 't') + "&file_size=1048576" + tail;
}

TEST(YoukuUploadTest, TheTokenIs148CharactersAndTheParametersFollow) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"whole", Upload(148), true},
      {"147-character token", Upload(147), false},
      {"149-character token", Upload(149), false},
      {"no ext", Upload(148, "&slice_length=10240&xxxxxxxxxxx=1"), false},
      {"no slice length", Upload(148, "&ext=mp4&xxxxxxxxxxxxxxxxxxxxxx"), false},
      // The shortest layout: 191 bytes from the token's start are one too few.
      {"191 bytes", "upload_token=" + std::string(148, 't') + "&file_size=&ext=&slice_length=", false},
      {"192 bytes", "upload_token=" + std::string(148, 't') + "&file_size=&ext=&slice_length=1", true},
      {"no token", std::string(220, 'a'), false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.text.data(), c.text.size()));
    EXPECT_EQ(YoukuInspector::HasUploadToken(b, b.Begin(), b.End()), c.accepted) << c.what;
  }
}

TEST(YoukuSessionTest, EveryTextButAPatternIsLearnable) {
  struct Case {
    std::string id;
    bool learnable;
  };
  const Case cases[] = {
      {"8A1F1C3E-6B0D-4C4B-9E7A-2A1B3C4D5E6F", true},
      {"abc_1.2:3", true},
      {"Zm9vYmFy+/ab==", true},  // base64
      {"sess id with blanks", true},
      {"?[]%\x01\xff", true},
      {std::string(129, 'a'), true},
      {std::string(5000, 'L'), true},
      {"*", false},
      {"a*", false},
      {std::string("a\0b", 3), false},  // the rule's text would end at the NUL
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(YoukuInspector::IsLearnableSessionId(c.id.data(), c.id.size()), c.learnable);
}

class YoukuTest : public HttpChildTest<YoukuInspector, YoukuInspector::InitPlugin> {
 protected:
  bool Named(const std::string& request, uint16_t sport) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, sport, 80);
    w->Send(0, request);
    DeliverPendingEvents();
    return w->app_stack.Contains(plugin->ProtocolId());
  }
  static KeyValueRuleStore* HeaderRules() {
    return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  }
  EventDelivery delivery_;
};

std::string Get(const std::string& uri, const std::string& host, const std::string& headers = "") {
  return "GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "\r\n";
}

TEST_F(YoukuTest, APlaylistRequestTeachesItsSession) {
  const uint64_t before = HeaderRules()->RuleCount();
  EXPECT_TRUE(Named(Get("/m3u8/video.m3u8", "v.youku.com", "X-Playback-Session-Id: 5C1D-77A0\r\n"), 40001));
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
  EXPECT_TRUE(Named(Get("/seg/1.ts", "cdn.example.net", "X-Playback-Session-Id: 5C1D-77A0\r\n"), 40002));
  EXPECT_FALSE(Named(Get("/seg/1.ts", "cdn.example.net", "X-Playback-Session-Id: 5C1D-77A1\r\n"), 40003));
  // The bare name learns nothing; a pattern and another path neither.
  EXPECT_TRUE(Named(Get("video.m3u8", "v.youku.com", "X-Playback-Session-Id: AA\r\n"), 40004));
  EXPECT_TRUE(Named(Get("/m3u8/video.m3u8", "v.youku.com", "X-Playback-Session-Id: *\r\n"), 40005));
  EXPECT_TRUE(Named(Get("/m3u8/index.m3u8", "v.youku.com", "X-Playback-Session-Id: BB\r\n"), 40006));
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
}

TEST_F(YoukuTest, ASessionIdIsLearntAsItsExactText) {
  struct Case {
    std::string id;
    std::string other;  // a near value that the learnt rule must not take
  };
  const Case cases[] = {
      {"Zm9vYmFy+/ab==", "Zm9vYmFy+/ab="},
      {"sess id with blanks", "sess id with blank"},
      {std::string(200, 'L'), std::string(199, 'L')},
      {"E3A1-?[x]", "E3A1-a[x]"},
  };
  uint16_t port = 40100;
  for (const Case& c : cases) {
    const std::string header = "X-Playback-Session-Id: " + c.id + "\r\n";
    EXPECT_TRUE(Named(Get("/m3u8/video.m3u8", "v.youku.com", header), port++));
    EXPECT_TRUE(Named(Get("/seg/1.ts", "cdn.example.net", header), port++)) << c.id;
    EXPECT_FALSE(Named(Get("/seg/1.ts", "cdn.example.net", "X-Playback-Session-Id: " + c.other + "\r\n"), port++))
        << c.other;
  }
}

TEST_F(YoukuTest, SliceRequestsEndInTheirTokenAndNameTheirCharset) {
  const std::string slice = "/new_slice?ver=1&id=" + std::string(10, '1') + "&upload_token=" + std::string(148, 't');
  EXPECT_TRUE(Named(Get(slice, "u.example.net", "Charset: UTF-8\r\n"), 40011));
  EXPECT_FALSE(Named(Get(slice, "u.example.net"), 40012));
  EXPECT_FALSE(Named(Get(slice, "u.example.net", "Charset: UTF\r\n"), 40013));
  EXPECT_FALSE(Named(Get(slice.substr(0, slice.size() - 1), "u.example.net", "Charset: UTF-8\r\n"), 40014));
}

TEST_F(YoukuTest, TheUmengHeaderNeedsTheRecorder) {
  EXPECT_TRUE(Named(Get("/a", "a.example.net", "X-Umeng-Sdk: Android/Paike 3.1\r\n"), 40021));
  EXPECT_FALSE(Named(Get("/a", "a.example.net", "X-Umeng-Sdk: Android/Other 3.1\r\n"), 40022));
}

TEST_F(YoukuTest, SessionEventsAreLiteralIdentifiers) {
  const uint64_t before = HeaderRules()->RuleCount();
  plugin->OnSessionEvent("*", 1);
  plugin->OnSessionEvent("", 0);
  plugin->OnSessionEvent(nullptr, 4);
  plugin->OnSessionEvent("a\0b", 3);
  EXPECT_EQ(HeaderRules()->RuleCount(), before);
  plugin->OnSessionEvent("a b", 3);
  EXPECT_EQ(HeaderRules()->RuleCount(), before + 1);
}

TEST_F(YoukuTest, TeardownRemovesEveryRuleItAdded) {
  const uint64_t with = HeaderRules()->RuleCount();
  const uint64_t port_rules = ports->RuleCount();
  plugin->ExitThread();
  EXPECT_EQ(HeaderRules()->RuleCount(), with - 31);
  EXPECT_EQ(ports->RuleCount(), port_rules - 2);
  plugin->Initialize();
  EXPECT_EQ(HeaderRules()->RuleCount(), with);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(YoukuInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<YoukuInspector>(
      {std::string("KU\x00\x01\x00\x00\x00\x10", 8), std::string("KU\x00\x03\x00\x00\x00\x08", 8)});
}

}  // namespace
}  // namespace zorv::testing
