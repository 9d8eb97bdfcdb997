// The webdav plug-in bound with the real http plug-in: WebDAV requests,
// the response headers against the own store, and the lifecycle.
#include <gtest/gtest.h>

#include "testkit/http_rig.h"
#include "webdav_inspector.h"
#include "framework/sync_serializers.h"
#include "webdav_ids.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

// A child of the own store: records its parent and pushes its protocol.
struct Naming : Inspector {
  explicit Naming(int32_t i) : id(i) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    parents.push_back(parent);
    if (conn) conn->app_stack.Push(id, true);
    return kDone;
  }
  int32_t id;
  std::vector<ParentDpi*> parents;
};

class WebDavTest : public ::testing::Test {
 protected:
  KeyValueRuleStore* Own() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleWebdav, kIfaceKeyValueRules); }
  HttpRig<WebDavInspector> rig{&WebDavInspector::InitPlugin};
};

TEST_F(WebDavTest, WebDavRequestsReadWebdavOnTopOfHttp) {
  struct Case {
    const char* request;
    const char* names;
  };
  const Case cases[] = {
      {"PROPFIND /dav/ HTTP/1.1\r\nHost: dav.example\r\nDepth: 1\r\nContent-Length: 0\r\n\r\n", "TCP HTTP WEBDAV"},
      {"PROPPATCH /dav/a HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "TCP HTTP WEBDAV"},
      {"MKCOL /dav/new/ HTTP/1.1\r\n\r\n", "TCP HTTP WEBDAV"},
      {"COPY /dav/a HTTP/1.1\r\nDestination: /dav/b\r\n\r\n", "TCP HTTP WEBDAV"},
      {"MOVE /dav/a HTTP/1.1\r\nDestination: /dav/b\r\n\r\n", "TCP HTTP WEBDAV"},
      {"LOCK /dav/a HTTP/1.1\r\nTimeout: Second-60\r\n\r\n", "TCP HTTP WEBDAV"},
      {"UNLOCK /dav/a HTTP/1.1\r\nLock-Token: <urn:x>\r\n\r\n", "TCP HTTP WEBDAV"},
      {"GET /dav/a.asp HTTP/1.1\r\nTranslate: f\r\n\r\n", "TCP HTTP WEBDAV"},
      {"PROPFIND /dav/ HTTP/1.1\r\nTranslate: f\r\n\r\n", "TCP HTTP WEBDAV"},
      {"GET /dav/a HTTP/1.1\r\nHost: dav.example\r\n\r\n", "TCP HTTP"},
      {"SEARCH /dav/ HTTP/1.1\r\n\r\n", "TCP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    EXPECT_EQ(w->Send(0, c.request) & kNoMatch, 0u) << c.request;
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.request;
  }
}

TEST_F(WebDavTest, TheResponseHeadersNameTheServiceThroughTheOwnStore) {
  ASSERT_TRUE(RegisterProtocol("DAVSRV"));
  lyx::intrusive_ptr<Naming> server(new (kLocalPool) Naming(GetProtocolId("DAVSRV")));
  ASSERT_NE(Own(), nullptr);
  ASSERT_TRUE(Own()->AddRule("Server", "Microsoft-IIS/*", InspectorCallback(server.get()), kPriorityDefault,
                             SyncEventId::None, 0, kExpiryFixed));
  struct Case {
    const char* response;
    const char* names;
  };
  const Case cases[] = {
      {"HTTP/1.1 207 Multi-Status\r\nServer: Microsoft-IIS/10.0\r\nContent-Length: 0\r\n\r\n",
       "TCP HTTP WEBDAV DAVSRV"},
      {"HTTP/1.1 207 Multi-Status\r\nserver: microsoft-iis/8.5\r\n\r\n", "TCP HTTP WEBDAV DAVSRV"},
      {"HTTP/1.1 207 Multi-Status\r\nServer: Apache\r\nContent-Length: 0\r\n\r\n", "TCP HTTP WEBDAV"},
  };
  // The request's own headers are not matched against the own store.
  const char* requests[] = {"PROPFIND /dav/ HTTP/1.1\r\nServer: Microsoft-IIS/10.0\r\n\r\n",
                            "GET /a.asp HTTP/1.1\r\nTranslate: f\r\nServer: Microsoft-IIS/10.0\r\n\r\n"};
  for (const char* request : requests) {
    for (const Case& c : cases) {
      lyx::intrusive_ptr<Wire> w = rig.Connect();
      w->Send(0, request);
      EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP WEBDAV");
      EXPECT_EQ(w->Send(1, c.response), kDone) << c.response;
      EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << request << c.response;
    }
  }
  ASSERT_EQ(server->parents.size(), 4u);
  for (ParentDpi* p : server->parents) EXPECT_EQ(p, static_cast<ParentDpi*>(rig.own()));
  EXPECT_EQ(rig.own()->GetProtocolId(), GetProtocolId("WEBDAV"));
  EXPECT_EQ(rig.own()->GetInterface(kIfaceWebParent), nullptr);
  EXPECT_TRUE(Own()->RemoveRule("Server", "Microsoft-IIS/*", InspectorCallback(server.get())));
}

TEST_F(WebDavTest, AResponseWithoutAUsableHeaderBlockEndsWithoutMatching) {
  ASSERT_TRUE(RegisterProtocol("DAVSRV"));
  lyx::intrusive_ptr<Naming> server(new (kLocalPool) Naming(GetProtocolId("DAVSRV")));
  ASSERT_TRUE(Own()->AddRule("Server", "*", InspectorCallback(server.get()), kPriorityDefault, SyncEventId::None, 0,
                             kExpiryFixed));
  FakeWebParent parent;
  ASSERT_TRUE(parent.buffer.Append("Server: x\r\n\r\n", 13));
  KeyValueHeader block;
  KeyValueEntry past_end{0, 6, 8, 400};  // the value runs past the buffered bytes
  KeyValueEntry reversed{6, 0, 8, 9};
  KeyValueEntry wraps{0, 6, ~uint64_t{0} - 1, ~uint64_t{0}};
  for (const KeyValueEntry& e : {past_end, reversed, wraps}) ASSERT_TRUE(block.AddEntry(e));
  block.SetBuffer(&parent.buffer);
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  lyx::intrusive_ptr<Conn> conn(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  EXPECT_EQ(rig.own()->OnResponse(nullptr, p, w->tuple, conn), kDone);   // no parent
  EXPECT_EQ(rig.own()->OnResponse(&parent, p, w->tuple, conn), kDone);   // no header block
  parent.header_block = &block;
  EXPECT_EQ(rig.own()->OnResponse(&parent, p, w->tuple, conn), kDone);
  EXPECT_TRUE(server->parents.empty());
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP");
  EXPECT_TRUE(Own()->RemoveRule("Server", "*", InspectorCallback(server.get())));
}

TEST_F(WebDavTest, TheOwnStoreIsModule278ReplicatedUnderItsEvent) {
  EXPECT_EQ(InterfaceBroker::GetModuleId("WEBDAV"), static_cast<uint32_t>(kModuleWebdav));
  ASSERT_NE(Own(), nullptr);
  EXPECT_EQ(Own(), rig.own()->store());
  EXPECT_EQ(Own()->sync_event(), kWebdavRulesEvent);
}

TEST_F(WebDavTest, ExitRemovesTheRulesAndTheStoreButNotTheMethods) {
  auto* http = ThreadInstance<http::HttpInspector>();
  ASSERT_NE(http, nullptr);
  const uint64_t methods = http->methods().size();
  EXPECT_EQ(methods, 7u + 7u);
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 8u);
  PluginEntries<WebDavInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 0u);
  EXPECT_EQ(Own(), nullptr);
  EXPECT_EQ(http->methods().size(), methods);
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  w->Send(0, "MKCOL /dav/new/ HTTP/1.1\r\n\r\n");  // still a request line
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP");
  // A second instance adds nothing twice to the method list.
  ASSERT_TRUE(PluginEntries<WebDavInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<WebDavInspector>::RegisterInterfaces());
  ASSERT_TRUE(PluginEntries<WebDavInspector>::BindInstance());
  EXPECT_EQ(http->methods().size(), methods);
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 8u);
}

TEST_F(WebDavTest, WithoutHttpOnlyTheOwnStoreIsPublished) {
  PluginEntries<WebDavInspector>::DestroyInstance();
  PluginEntries<http::HttpInspector>::DestroyInstance();
  ASSERT_TRUE(PluginEntries<WebDavInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<WebDavInspector>::RegisterInterfaces());
  ASSERT_TRUE(PluginEntries<WebDavInspector>::BindInstance());
  EXPECT_NE(Own(), nullptr);
}

TEST_F(WebDavTest, AllocationFailureMeansNoInstance) {
  PluginEntries<WebDavInspector>::DestroyInstance();
  {
    HeapExhausted no_heap;
    EXPECT_FALSE(PluginEntries<WebDavInspector>::CreateInstance());
  }
  EXPECT_EQ(ThreadInstance<WebDavInspector>(), nullptr);
  EXPECT_EQ(Own(), nullptr);
}

TEST_F(WebDavTest, AnExchangeCutAnywhereStillReadsItsService) {
  ASSERT_TRUE(RegisterProtocol("DAVSRV"));
  lyx::intrusive_ptr<Naming> server(new (kLocalPool) Naming(GetProtocolId("DAVSRV")));
  ASSERT_TRUE(Own()->AddRule("Server", "Microsoft-IIS/*", InspectorCallback(server.get()), kPriorityDefault,
                             SyncEventId::None, 0, kExpiryFixed));
  const std::string request = "PROPFIND /dav/ HTTP/1.1\r\nHost: dav.example\r\nContent-Length: 4\r\n\r\n<a/>";
  const std::string response = "HTTP/1.1 207 Multi-Status\r\nServer: Microsoft-IIS/10.0\r\nContent-Length: 0\r\n\r\n";
  for (size_t cut = 0; cut <= response.size(); ++cut) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    const size_t c = cut % (request.size() + 1);
    w->Send(0, request.substr(0, c));
    w->Send(0, request.substr(c));
    w->Send(1, response.substr(0, cut));
    w->Send(1, response.substr(cut));
    EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP WEBDAV DAVSRV") << cut;
  }
  EXPECT_TRUE(Own()->RemoveRule("Server", "Microsoft-IIS/*", InspectorCallback(server.get())));
}

TEST_F(WebDavTest, MalformedExchangesNameNothingMore) {
  struct Case {
    std::string request;
    std::string response;
    const char* names;
  };
  const Case cases[] = {
      {"PROPFIND", "", "TCP"},
      {"PROPFIND /dav/ HTTP/1.1\r\nTranslate", "HTTP/1.1 207 x\r\n\r\n", "TCP HTTP"},
      {"PROPFIND /dav/ HTTP/1.1\r\n\r\n", "HTTP/1.1 207 x\r\nServer", "TCP HTTP WEBDAV"},
      {"PROPFIND /dav/ HTTP/1.1\r\n\r\n", std::string("\x00\xff\r\n\r\n", 6), "TCP HTTP WEBDAV"},
      {"PROPFIND /dav/ HTTP/1.1\r\n\r\n", "HTTP/1.1 207 x\r\n: \r\nServer Microsoft-IIS\r\n\r\n", "TCP HTTP WEBDAV"},
  };
  ASSERT_TRUE(RegisterProtocol("DAVSRV"));
  lyx::intrusive_ptr<Naming> server(new (kLocalPool) Naming(GetProtocolId("DAVSRV")));
  ASSERT_TRUE(Own()->AddRule("Server", "*", InspectorCallback(server.get()), kPriorityDefault, SyncEventId::None, 0,
                             kExpiryFixed));
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, c.request);
    w->Send(1, c.response);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.request;
  }
  EXPECT_TRUE(server->parents.empty());
  EXPECT_TRUE(Own()->RemoveRule("Server", "*", InspectorCallback(server.get())));
}

}  // namespace
}  // namespace zorv::testing
