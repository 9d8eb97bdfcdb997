// The twitpic plug-in beside the http plug-in: the service's hosts, and
// the folder check on the shared storage host.
#include <string>

#include "testkit/http_child_fixture.h"
#include "stack_names.h"
#include "twitpic_inspector.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

class TwitpicTest : public HttpChildTest<TwitpicInspector, TwitpicInspector::InitPlugin> {
 protected:
  std::string Names(const std::string& host, const std::string& uri) {
    lyx::intrusive_ptr<Wire> w = Connect();
    w->Send(0, "GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    return ProtocolNames(w->app_stack);
  }
};

TEST_F(TwitpicTest, OnTheStorageHostOnlyTheServicesFolderCounts) {
  struct Case {
    const char* uri;
    const char* names;
  };
  const Case cases[] = {
      {"/twitpic/photos/large/123.jpg", "HTTP TWITPIC"},
      {"/twitpic/", "HTTP TWITPIC"},
      {"/twitpic", "HTTP"},  // the bare folder name
      {"/twitpics/a.jpg", "HTTP"},
      {"/Twitpic/a.jpg", "HTTP"},
      {"/other/twitpic/a.jpg", "HTTP"},
      {"/", "HTTP"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names("s3.amazonaws.com", c.uri), c.names) << c.uri;
  // Only that host: a bucket's own host is not the shared one.
  EXPECT_EQ(Names("twitpic.s3.amazonaws.com", "/a.jpg"), "HTTP");
}

TEST_F(TwitpicTest, TheServicesHostsWhateverTheUri) {
  for (const char* host : {"twitpic.com", "www.twitpic.com", "web1.twitpicproxy.com"})
    EXPECT_EQ(Names(host, "/anything"), "HTTP TWITPIC") << host;
  EXPECT_EQ(Names("twitpicproxy.com", "/a"), "HTTP");
  EXPECT_EQ(Names("nottwitpic.com", "/a"), "HTTP");
}

TEST_F(TwitpicTest, TheTeardownRemovesEveryHttpRule) {
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  ASSERT_NE(http, nullptr);
  const uint64_t with = http->RuleCount();
  plugin->ExitThread();
  EXPECT_EQ(http->RuleCount(), with - 4);
}

}  // namespace
}  // namespace zorv::testing
