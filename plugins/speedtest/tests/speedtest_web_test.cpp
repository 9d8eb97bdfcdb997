// The speedtest plug-in beside the http plug-in: its web rules, and the
// result form of a POST, read whole or in pieces, waited for while it is
// short, given up once it is long, and the next request looked at again
// when a request is not a result form.
#include <string>
#include <vector>

#include "speedtest_inspector.h"
#include "stack_names.h"
#include "testkit/attribute_subscriptions.h"
#include "testkit/http_child_fixture.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

constexpr char kFormType[] = "Content-Type: application/x-www-form-urlencoded\r\n";

std::string Request(const std::string& method, const std::string& target, const std::string& headers,
                    const std::string& body = "") {
  std::string head = method + " " + target + " HTTP/1.1\r\n" + headers;
  if (method == "POST") head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return head + "\r\n" + body;
}

std::string ResultForm(const std::string& body, const std::string& type = kFormType) {
  return Request("POST", "/api/results.php", "Host: www.speedtest.net\r\n" + type, body);
}

class SpeedtestWebTest : public HttpChildTest<SpeedtestInspector, SpeedtestInspector::InitPlugin> {
 protected:
  void SubscribeAll() { Subscribe({"speedtest.download", "speedtest.upload", "speedtest.latency"}); }
  // The pieces sent by the client on one connection that wants metadata
  // (or not); the names it ends with.
  std::string Send(const std::vector<std::string>& pieces, bool metadata = true) {
    lyx::intrusive_ptr<Wire> w = Connect();
    if (metadata) w->flags |= ConnFlags::Metadata;
    for (const std::string& p : pieces) w->Send(0, p);
    return ProtocolNames(w->app_stack);
  }
  // Every dispatched value, "name=value", in dispatch order.
  std::vector<std::string> Dispatched() const {
    std::vector<std::string> out;
    for (const char* name : {"speedtest.download", "speedtest.upload", "speedtest.latency"})
      for (const std::string& v : ValuesOf(log, name)) out.push_back(std::string(name) + "=" + v);
    return out;
  }

  AttributeLog log;
};

const std::vector<std::string> kResults = {"speedtest.download=937", "speedtest.upload=410",
                                           "speedtest.latency=12"};

TEST_F(SpeedtestWebTest, WebRulesNameTheService) {
  struct Case {
    const char* what;
    std::string request;
    const char* names;
  };
  const Case cases[] = {
      {"test path on any host", Request("GET", "/speedtest/random350x350.jpg", "Host: 198.51.100.9\r\n"), "HTTP SPEEDTST"},
      {"site page", Request("GET", "/", "Host: www.speedtest.net\r\n"), "HTTP SPEEDTST"},
      {"bare domain", Request("GET", "/", "Host: speedtest.net\r\n"), "HTTP SPEEDTST"},
      {"page of the site's", Request("GET", "/x", "Host: cdn.example.net\r\nReferer: https://www.speedtest.net/\r\n"),
       "HTTP SPEEDTST"},
      {"app", Request("GET", "/x", "Host: api.example.net\r\nUser-Agent: Speedtest/4.5 (iPhone)\r\n"), "HTTP SPEEDTST"},
      {"android app", Request("GET", "/x", "Host: api.example.net\r\nUser-Agent: AndroidSpeedtest/3.2\r\n"),
       "HTTP SPEEDTST"},
      {"web view", Request("GET", "/x", "Host: api.example.net\r\nX-Requested-With: org.zwanoo.android.speedtest\r\n"),
       "HTTP SPEEDTST"},
      {"look-alike host", Request("GET", "/", "Host: speedtest.net.example.com\r\n"), "HTTP"},
      {"look-alike path", Request("GET", "/speedtests", "Host: 198.51.100.9\r\n"), "HTTP"},
  };
  for (const Case& c : cases) EXPECT_EQ(Send({c.request}), c.names) << c.what;
  EXPECT_TRUE(log.values.empty());
}

TEST_F(SpeedtestWebTest, AResultFormGivesItsThreeFields) {
  SubscribeAll();
  EXPECT_EQ(Send({ResultForm("download=937&ping=12&upload=410&hash=x")}), "HTTP SPEEDTST");
  EXPECT_EQ(Dispatched(), kResults);
}

TEST_F(SpeedtestWebTest, ABodyCutAcrossSegmentsIsReadWhenItsLastFieldEnds) {
  SubscribeAll();
  const std::string body = "download=937&ping=12&upload=410&hash=x";
  const std::string request = ResultForm(body);
  const size_t head = request.size() - body.size();
  Send({request.substr(0, head), body.substr(0, 14), body.substr(14, 16), body.substr(30)});
  EXPECT_EQ(Dispatched(), kResults);
}

TEST_F(SpeedtestWebTest, AFieldWithoutItsAmpersandIsWaitedForWhileTheBodyIsShort) {
  SubscribeAll();
  // Under 500 bytes: kept, and read once the rest arrives.
  const std::string head = "download=937&ping=12&upload=410";
  const std::string request = ResultForm(head + "&hash=x");
  Send({request.substr(0, request.size() - 7), request.substr(request.size() - 7)});
  EXPECT_EQ(Dispatched(), kResults);
}

TEST_F(SpeedtestWebTest, ALongBodyWithoutTheFieldsIsGivenUpForTheNextRequest) {
  SubscribeAll();
  const std::string padding(600, 'p');
  const std::string unfinished = ResultForm("junk=" + padding + "&download=937&ping=12&upload=410");
  EXPECT_EQ(Send({unfinished, ResultForm("download=5&ping=6&upload=7&hash=x")}), "HTTP SPEEDTST");
  EXPECT_EQ(Dispatched(), (std::vector<std::string>{"speedtest.download=5", "speedtest.upload=7",
                                                    "speedtest.latency=6"}));
}

TEST_F(SpeedtestWebTest, OtherRequestsLeaveTheBodyAloneAndTheNextRequestIsRead) {
  SubscribeAll();
  struct Case {
    const char* what;
    std::string first;
  };
  const Case cases[] = {
      {"another content type",
       ResultForm("download=1&ping=2&upload=3&hash=x", "Content-Type: application/json\r\n")},
      {"a GET", Request("GET", "/api/results.php?download=1&ping=2&upload=3&", "Host: www.speedtest.net\r\n")},
  };
  for (const Case& c : cases) {
    log.values.clear();
    Send({c.first, ResultForm("download=937&ping=12&upload=410&hash=x")});
    EXPECT_EQ(Dispatched(), kResults) << c.what;
  }
}

TEST_F(SpeedtestWebTest, NothingIsReadWithoutMetadataOrSubscribers) {
  EXPECT_EQ(Send({ResultForm("download=937&ping=12&upload=410&hash=x")}), "HTTP SPEEDTST");
  SubscribeAll();
  EXPECT_EQ(Send({ResultForm("download=937&ping=12&upload=410&hash=x")}, false), "HTTP SPEEDTST");
  EXPECT_TRUE(log.values.empty());
}

}  // namespace
}  // namespace zorv::testing
