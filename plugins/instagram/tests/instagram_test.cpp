// The instagram plug-in beside the http plug-in: its header rules, and on
// the content-delivery hosts the response's Content-Type giving the image
// or video label above INSTAGRM.
#include <string>

#include "testkit/http_child_fixture.h"
#include "stack_names.h"
#include "instagram_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"

namespace zorv::testing {
namespace {

class InstagramTest : public HttpChildTest<InstagramInspector, InstagramInspector::InitPlugin> {
 protected:
  // The names of a connection after a request and, when given, its
  // response.
  std::string Names(const std::string& request, const std::string& response = "", uint32_t* answer = nullptr) {
    lyx::intrusive_ptr<Wire> w = Connect();
    const uint32_t a = w->Send(0, request);
    if (answer) *answer = a;
    if (!response.empty()) w->Send(1, response);
    return ProtocolNames(w->app_stack);
  }
};

std::string Get(const std::string& host, const std::string& extra = "") {
  return "GET /p/1.jpg HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

std::string Reply(const std::string& type) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  if (!type.empty()) head += "Content-Type: " + type + "\r\n";
  return head + "Content-Length: 2\r\n\r\nok";
}

TEST_F(InstagramTest, TheContentTypeOfADeliveryResponseNamesItsMedia) {
  struct Case {
    std::string type;  // empty: no Content-Type
    const char* names;
  };
  const Case cases[] = {
      {"image/jpeg", "HTTP INSTAGRM INSTAIMG"},
      {"video/mp4", "HTTP INSTAGRM INSTAVID"},
      {"image/", "HTTP INSTAGRM INSTAIMG"},  // six bytes are enough
      {"image", "HTTP INSTAGRM"},           // five are not
      {"Image/jpeg", "HTTP INSTAGRM"},      // the prefix is compared as written
      {"text/html", "HTTP INSTAGRM"},
      {"", "HTTP INSTAGRM"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(Get("scontent-lhr8-1.cdninstagram.com"), Reply(c.type)), c.names) << c.type;
}

TEST_F(InstagramTest, TheDeliveryRuleWaitsForTheResponse) {
  uint32_t answer = 0;
  EXPECT_EQ(Names(Get("scontent.cdninstagram.com"), "", &answer), "HTTP INSTAGRM");
  EXPECT_NE(answer & kKeep, 0u);
  // The same request to another host of the service does not look at its
  // response.
  EXPECT_EQ(Names(Get("www.instagram.com"), Reply("image/png")), "HTTP INSTAGRM");
  // The delivery hosts under the service's own domain ("ak.") do; the
  // bare delivery domain names nothing.
  EXPECT_EQ(Names(Get("photos-a.ak.instagram.com"), Reply("image/jpeg")), "HTTP INSTAGRM INSTAIMG");
  EXPECT_EQ(Names(Get("ak.instagram.com"), Reply("image/jpeg")), "HTTP INSTAGRM");
  EXPECT_EQ(Names(Get("cdninstagram.com"), Reply("image/jpeg")), "HTTP");
}

TEST_F(InstagramTest, TheServicesOtherRules) {
  struct Case {
    std::string request;
    const char* names;
  };
  const Case cases[] = {
      {Get("instagram.com"), "HTTP INSTAGRM"},
      {Get("i.instagram.com"), "HTTP INSTAGRM"},
      {Get("instagramstatic-a.akamaihd.net"), "HTTP INSTAGRM"},
      {Get("other-a.akamaihd.net"), "HTTP"},
      {Get("www.example.com", "User-Agent: Instagram 10.3.2 Android\r\n"), "HTTP INSTAGRM"},
      {Get("www.example.com", "User-Agent: Instagram\r\n"), "HTTP"},
      {Get("www.example.com", "Origin: http://instagram.com\r\n"), "HTTP INSTAGRM"},
      {Get("www.example.com", "Origin: https://instagram.com\r\n"), "HTTP"},
      {Get("instagram.com.example.net"), "HTTP"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.request), c.names) << c.request;
}

TEST(InstagramMedia, ShortAndOtherValuesNameNothing) {
  struct Case {
    const char* value;
    uint32_t media;
  };
  const Case cases[] = {
      {"image/gif", InstagramInspector::kImage}, {"video/", InstagramInspector::kVideo},
      {"video", InstagramInspector::kNone},      {"", InstagramInspector::kNone},
      {"imagex/png", InstagramInspector::kNone}, {"application/json", InstagramInspector::kNone},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    const std::string v = c.value;
    ASSERT_TRUE(b.Append(v.data(), v.size()));
    EXPECT_EQ(InstagramInspector::MediaOf(FlowString(&b, 0, v.size())), c.media) << c.value;
  }
}

TEST_F(InstagramTest, TheTeardownRemovesEveryHttpRule) {
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  ASSERT_NE(http, nullptr);
  const uint64_t with = http->RuleCount();
  plugin->ExitThread();
  EXPECT_EQ(http->RuleCount(), with - 7);
}

}  // namespace
}  // namespace zorv::testing
