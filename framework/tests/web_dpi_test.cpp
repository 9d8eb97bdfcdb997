// The web transaction parser: messages, transactions, pipelining, bodies
// and the children it hands messages to, driven through a web main
// inspector of a test protocol on a connection fed text pieces.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "testkit/web_test_support.h"
#include "zorv/attribute.h"
#include "zorv/protocol.h"
#include "framework/web/web_inspector.h"

namespace zorv::testing {
namespace {

int32_t g_web_id = 0;

// A protocol whose bodies follow Content-Length or chunked coding, and
// whose "HTTP/1.0" responses without them run until the close.
struct TestDpi : WebDpi {
  TestDpi(KeyValueRuleStore* r, const WebMethodList* m, const WebAttributes* a) : WebDpi(r, m, a) {}
  const char* GetName() const override { return "HTTP"; }
  uint16_t GetMemTag() const override { return 7; }
  bool AllowsPipelining() const override { return pipelining; }
  int32_t GetProtocolId() override { return g_web_id; }
  bool HasBody(lyx::intrusive_ptr<Conn>& conn, WebMessage& m) override {
    uint64_t n = 0;
    FlowString te;
    if (GetContentLength(conn, m, &n)) return n != 0 || !m.IsRequest();
    if (m.header.Find("Transfer-Encoding", te)) return true;
    return !m.IsRequest() && Text(m.line.fields[0]) == "HTTP/1.0";
  }
  uint32_t OnTransactionComplete(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override {
    ++completed;
    return kContinue;
  }
  static inline bool pipelining = true;
  static inline int completed = 0;
};

struct TestWeb : WebInspector<TestDpi> {
  TestWeb() : WebInspector<TestDpi>("HTTP", SyncEventId::None) {
    for (const char* m : {"GET", "POST", "HEAD", "PUT", "DELETE", "CONNECT", "OPTIONS"}) AddMethod(m);
    set_protocol_id(g_web_id);
    rule_store_ = new (kLocalPool) KeyValueRuleStore(SyncEventId::None);
  }
};

class WebDpiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(RegisterProtocol("HTTP"));
    g_web_id = GetProtocolId("HTTP");
    ASSERT_TRUE(CreateWebAttributes("web"));
  }
  void SetUp() override {
    TestDpi::pipelining = true;
    TestDpi::completed = 0;
    web = new (kLocalPool) TestWeb();
    wire = new (kLocalPool) Wire(web.get());
  }
  void TearDown() override {
    for (const char* name : subscribed) UnsubscribeAttribute(name);
    subscribed.clear();
    web->attributes().Unregister("web");
  }

  // The connection's parser: the callback waiting in either direction.
  TestDpi* Dpi() {
    for (uint32_t d = 0; d < 2; ++d)
      if (wire->pending_event(d) != 0) return static_cast<TestDpi*>(wire->pending_callback(d).object());
    return nullptr;
  }
  // A child for every request whose Host matches.
  lyx::intrusive_ptr<Probe> AddProbe(uint32_t answer, const char* key = "Host", const char* value = "*") {
    lyx::intrusive_ptr<Probe> p(new (kLocalPool) Probe(answer));
    EXPECT_TRUE(web->rule_store()->AddRule(key, value, InspectorCallback(p.get()), kPriorityDefault,
                                           SyncEventId::None, 0, kExpiryFixed));
    return p;
  }
  void Subscribe(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ASSERT_TRUE(SubscribeAttribute(name));
      subscribed.push_back(name);
    }
    web->attributes().Register("web");
    wire->flags |= ConnFlags::Metadata;
  }

  lyx::intrusive_ptr<TestWeb> web;
  lyx::intrusive_ptr<Wire> wire;
  std::vector<const char*> subscribed;
};

TEST_F(WebDpiTest, PipelinedRequestsArePairedWithTheirResponsesInOrder) {
  lyx::intrusive_ptr<Probe> probe = AddProbe(kMoreData);
  EXPECT_EQ(wire->Send(0, "GET /1 HTTP/1.1\r\nHost: a\r\n\r\nGET /2 HTTP/1.1\r\nHost: a\r\n\r\n"), kKeep);
  ASSERT_NE(Dpi(), nullptr);
  EXPECT_EQ(Dpi()->transactions(0).size(), 2u);
  EXPECT_EQ(wire->Send(1, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nHTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n"),
            kKeep);
  EXPECT_EQ(TestDpi::completed, 2);
  EXPECT_TRUE(Dpi()->transactions(0).empty());
  std::vector<std::string> heads;
  for (const Probe::Seen& s : probe->seen)
    if (!s.start.empty()) heads.push_back(std::to_string(s.number) + ":" + s.start);
  EXPECT_EQ(heads, (std::vector<std::string>{"1:GET /1 Host=a", "2:GET /2 Host=a", "1:200", "2:404"}));
}

TEST_F(WebDpiTest, ThousandsOfPipelinedRequestsInOnePieceAreHandledInALoop) {
  std::string many;
  const int count = 30000;
  for (int i = 0; i < count; ++i) many += "GET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(wire->Send(0, many), kKeep);
  ASSERT_NE(Dpi(), nullptr);
  EXPECT_EQ(Dpi()->transaction_counter(), static_cast<uint32_t>(count));
  EXPECT_EQ(Dpi()->transactions(0).size(), static_cast<uint64_t>(count));
}

TEST_F(WebDpiTest, APipelineBeyondTheOpenTransactionBoundIsAbandoned) {
  std::string many;
  for (uint64_t i = 0; i <= WebDpi::kMaxOpenTransactions; ++i) many += "GET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(wire->Send(0, many), kDone);
  EXPECT_EQ(Dpi(), nullptr);
}

TEST_F(WebDpiTest, AnInterimResponseKeepsTheTransactionOpen) {
  wire->Send(0, "POST /u HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  wire->Send(1, "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_EQ(TestDpi::completed, 0);
  ASSERT_EQ(Dpi()->transactions(0).size(), 1u);
  wire->Send(0, "abc");
  EXPECT_EQ(wire->Send(1, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), kKeep);
  EXPECT_EQ(TestDpi::completed, 1);
  EXPECT_TRUE(Dpi()->transactions(0).empty());
}

TEST_F(WebDpiTest, WithoutPipeliningASecondRequestDropsTheFirst) {
  TestDpi::pipelining = false;
  lyx::intrusive_ptr<Probe> probe = AddProbe(kMoreData);
  wire->Send(0, "GET /1 HTTP/1.1\r\nHost: a\r\n\r\n");
  wire->Send(0, "GET /2 HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_EQ(Dpi()->transactions(0).size(), 1u);
  wire->Send(1, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const Probe::Seen* last_head = nullptr;
  for (const Probe::Seen& s : probe->seen)
    if (!s.start.empty()) last_head = &s;
  ASSERT_NE(last_head, nullptr);
  EXPECT_EQ(last_head->start, "200");
  EXPECT_EQ(last_head->number, 2u);
}

TEST_F(WebDpiTest, AnyLineWithAThreeDigitSecondFieldAnswersAnOpenRequest) {
  wire->Send(0, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(wire->Send(1, "ICY 200 OK\r\nContent-Length: 0\r\n\r\n"), kKeep);
  EXPECT_EQ(TestDpi::completed, 1);
}

TEST_F(WebDpiTest, AbandonedConnections) {
  struct Case {
    const char* name;
    std::string client;
    std::string server;
  };
  const Case cases[] = {
      {"status line without a request", "", "HTTP/1.1 200 OK\r\n\r\n"},
      {"malformed header line", "GET / HTTP/1.1\r\nNoColon\r\n\r\n", ""},
      {"rejected later start line", "GET / HTTP/1.1\r\n\r\nGET /x\r\n", ""},
      {"length whose end overflows", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n", ""},
      {"length above the bound", "POST / HTTP/1.1\r\nContent-Length: 4611686018427387905\r\n\r\n", ""},
      {"chunk size whose end overflows", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\n", ""},
      {"chunk size not hexadecimal", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    wire->Send(0, "GET /first HTTP/1.1\r\n\r\n");  // the connection is recognised
    ASSERT_NE(Dpi(), nullptr) << c.name;
    lyx::intrusive_ptr<Inspector> dpi(Dpi());
    if (!c.server.empty()) {
      // Answer the first request so that no transaction is open.
      wire->Send(1, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    }
    uint32_t r = c.client.empty() ? wire->Send(1, c.server) : wire->Send(0, c.client);
    EXPECT_EQ(r, kDone) << c.name;
    EXPECT_EQ(Dpi(), nullptr) << c.name;  // nothing waits in either direction
  }
}

TEST_F(WebDpiTest, ChunkedBodyWithExtensionAndTrailerThenTheNextMessage) {
  Subscribe({"web.request.body"});
  AttributeLog log;
  wire->Send(0, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\nX-T: 1\r\n\r\n"
                "GET /next HTTP/1.1\r\n\r\n");
  ASSERT_NE(Dpi(), nullptr);
  EXPECT_EQ(Dpi()->transaction_counter(), 2u);
  std::vector<AttributeLog::Value> body = log.Named("web.request.body");
  ASSERT_GE(body.size(), 1u);
  EXPECT_EQ(body[0].value, "hello");
  EXPECT_EQ(body[0].more, 0);  // the last chunk follows in the same piece
}

TEST_F(WebDpiTest, ChunkedBodyAcrossPieces) {
  Subscribe({"web.request.body"});
  AttributeLog log;
  wire->Send(0, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
  wire->Send(0, "A\r\n01234");
  wire->Send(0, "56789\r\n3\r");
  wire->Send(0, "\nabc\r\n0\r\n");
  wire->Send(0, "\r\nGET / HTTP/1.1\r\n\r\n");
  ASSERT_NE(Dpi(), nullptr);
  EXPECT_EQ(Dpi()->transaction_counter(), 2u);
  std::string all;
  for (const AttributeLog::Value& v : log.Named("web.request.body")) all += v.value;
  EXPECT_EQ(all, "0123456789abc");
}

TEST_F(WebDpiTest, FixedBodyInTwoPiecesThenTheNextStartLine) {
  Subscribe({"web.response.body"});
  AttributeLog log;
  wire->Send(0, "GET / HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n");
  wire->Send(1, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123");
  wire->Send(1, "456789HTTP/1.1 204 No\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(TestDpi::completed, 2);
  std::vector<AttributeLog::Value> body = log.Named("web.response.body");
  ASSERT_EQ(body.size(), 3u);  // the 204's empty body is dispatched as its last piece
  EXPECT_EQ(body[2].value, "");
  EXPECT_EQ(body[2].more, 0);
  EXPECT_EQ(body[0].value, "0123");
  EXPECT_EQ(body[0].more, 1);
  EXPECT_EQ(body[1].value, "456789");
  EXPECT_EQ(body[1].more, 0);
}

TEST_F(WebDpiTest, BodyToCloseDispatchesEveryPieceAsLast) {
  Subscribe({"web.response.body"});
  AttributeLog log;
  wire->Send(0, "GET / HTTP/1.1\r\n\r\n");
  // Subscribed attributes keep the connection delivering.
  EXPECT_EQ(wire->Send(1, "HTTP/1.0 200 OK\r\n\r\nab"), kKeep | kKeepAttributes);
  EXPECT_EQ(wire->Send(1, "cd"), kKeep | kKeepAttributes);
  std::vector<AttributeLog::Value> body = log.Named("web.response.body");
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0].value, "ab");
  EXPECT_EQ(body[1].value, "cd");
  EXPECT_EQ(body[0].more + body[1].more, 0);
}

TEST_F(WebDpiTest, HeaderLookupsCompareWholeNames) {
  wire->Send(0, "POST / HTTP/1.1\r\nContent-Length-X: 5\r\nTransfer-Encodingx: chunked\r\n\r\n"
                "GET /2 HTTP/1.1\r\n\r\n");
  ASSERT_NE(Dpi(), nullptr);
  EXPECT_EQ(Dpi()->transaction_counter(), 2u);  // no body was expected
}

TEST_F(WebDpiTest, HeadAndStartLineSplitAcrossPiecesStayReadable) {
  lyx::intrusive_ptr<Probe> probe = AddProbe(kMoreData, "Host", "example.com");
  wire->Send(0, "GET /path HTTP/1.1\r\nHo");
  wire->Send(0, "st: example.com\r\n");
  wire->Send(0, "\r\n");
  ASSERT_FALSE(probe->seen.empty());
  EXPECT_EQ(probe->seen[0].start, "GET /path Host=example.com");
}

TEST_F(WebDpiTest, MethodEntriesMatchRulesKeyedByTheMethod) {
  lyx::intrusive_ptr<Probe> probe = AddProbe(kMoreData, "GET", "/video/*");
  wire->Send(0, "GET /music HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(probe->seen.empty());
  wire->Send(0, "GET /video/1 HTTP/1.1\r\n\r\n");
  ASSERT_EQ(probe->seen.size(), 1u);
  EXPECT_EQ(probe->seen[0].start, "GET /video/1");
}

TEST_F(WebDpiTest, AClaimingChildEndsTheParse) {
  lyx::intrusive_ptr<Probe> probe = AddProbe(kDone, "Host", "claim.example");
  EXPECT_EQ(wire->Send(0, "GET / HTTP/1.1\r\nHost: claim.example\r\n\r\n"), kDone);
  EXPECT_EQ(probe->seen.size(), 1u);
  EXPECT_EQ(Dpi(), nullptr);
}

TEST_F(WebDpiTest, ACallbackStoredForTheConnectionFollowsTheNextRequest) {
  lyx::intrusive_ptr<Probe> probe = AddProbe(kKeep, "Host", "a");
  probe->store_next = true;
  wire->Send(0, "GET /1 HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_NE(Dpi(), nullptr);
  EXPECT_FALSE(Dpi()->pending_callback().empty());
  wire->Send(0, "GET /2 HTTP/1.1\r\nHost: b\r\n\r\n");
  ASSERT_EQ(probe->seen.size(), 2u);
  EXPECT_EQ(probe->seen[1].number, 2u);
  EXPECT_EQ(probe->seen[1].start, "GET /2 Host=b");
  EXPECT_TRUE(Dpi()->pending_callback().empty());
}

TEST_F(WebDpiTest, TransactionOperationsOnEmptyListsTouchNothing) {
  lyx::intrusive_ptr<TestDpi> dpi(new (kLocalPool) TestDpi(nullptr, &web->methods(), nullptr));
  lyx::intrusive_ptr<Conn> conn(wire.get());
  PktInfo p;
  Tuple t;
  uint32_t word = 0;
  lyx::intrusive_ptr<Probe> probe(new (kLocalPool) Probe(kDone));
  dpi->AddCallback(conn, 0, InspectorCallback(probe.get()), Inspector::Data);
  dpi->AddCallback(conn, 1, InspectorCallback(probe.get()), Inspector::Data);
  EXPECT_FALSE(dpi->HasCallback(p, t, conn, word));
  EXPECT_EQ(word, kKeep);
  EXPECT_EQ(dpi->DispatchCallback(p, t, conn), kNoMatch);
  EXPECT_EQ(dpi->GetTransactionNumber(0), 0u);
  EXPECT_EQ(dpi->GetTransactionNumber(1), 0u);
  EXPECT_EQ(dpi->CurrentTransaction(*conn), nullptr);
  EXPECT_FALSE(dpi->HasChildren(*conn));
  FlowString f;
  bool more = true;
  EXPECT_FALSE(dpi->GetMethod(f));
  EXPECT_TRUE(dpi->GetBody(conn, f, more));  // nothing buffered: an empty piece
  EXPECT_EQ(f.length, 0u);
  EXPECT_EQ(probe->seen.size(), 0u);
}

TEST_F(WebDpiTest, HostileHeadsNeverReadPastTheBufferedBytes) {
  const char* pieces[] = {
      "GET / HTTP/1.1\r\n:\r\n\r\n",       "GET / HTTP/1.1\r\n \r\n\r\n",   "GET / HTTP/1.1\r\nA:\r",
      "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
      "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n;\r\n",
      "GET / HTTP/1.1\r\nTransfer-Encoding: chunk\r\n\r\n", "GET  HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n",
      "GET / HTTP/1.1\n\n\n\n\n",          "GET / HTTP/1.1\r\r\r\r",       "GET / HTTP/1.1 x\r\n\r\n",
  };
  for (const char* piece : pieces) {
    SetUp();
    uint32_t r = wire->Send(0, piece);
    EXPECT_TRUE(r == kKeep || r == kDone || r == kNoMatch || r == kMoreData) << piece << " " << r;
    std::string tail(piece);
    for (size_t cut = 1; cut < tail.size(); ++cut) {
      SetUp();
      wire->Send(0, tail.substr(0, cut));
      wire->Send(0, tail.substr(cut));
    }
  }
}

// ---- The main inspector ----

TEST_F(WebDpiTest, FirstLinesOfAConnection) {
  struct Case {
    const char* bytes;
    uint32_t answer;
    uint64_t read_position;  // afterwards
  };
  const Case cases[] = {
      {"BREW /pot HTTP/1.1\r\n", kNoMatch, 0},
      {"GET /inco", kMoreData, 0},
      {"\r\n", kMoreData, 0},
      {"SSDP * HTTP/1.1\r\n", kNoMatch, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    lyx::intrusive_ptr<Conn> conn(wire.get());
    wire->buffers[0].Append(c.bytes, std::string(c.bytes).size());
    PktInfo p;
    Tuple t;
    EXPECT_EQ(web->Inspect(wire.get(), p, t, conn), c.answer) << c.bytes;
    EXPECT_EQ(wire->buffers[0].read_position, c.read_position) << c.bytes;
    EXPECT_FALSE(wire->app_stack.Contains(g_web_id)) << c.bytes;
  }
}

TEST_F(WebDpiTest, AFirstStatusLineNamesTheConnectionThenAbandonsIt) {
  EXPECT_EQ(wire->Send(1, "HTTP/1.1 200 OK\r\n\r\n"), kDone);
  EXPECT_EQ(wire->app_stack.Current(), g_web_id);
}

TEST_F(WebDpiTest, AnAcceptedFirstLineTrimsTheStackAboveTheParent) {
  wire->parent_id = 77;
  wire->app_stack.Push(77, true);
  wire->app_stack.Push(78, true);
  wire->app_stack.Push(79, true);
  wire->Send(0, "GET / HTTP/1.1\r\n\r\n");
  std::vector<int32_t> ids;
  for (int32_t id : wire->app_stack) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int32_t>{77, g_web_id}));
  EXPECT_EQ(wire->app_stack.Current(), g_web_id);
}

TEST_F(WebDpiTest, HeaderAndStartLineAttributes) {
  Subscribe({"web.request.header.host", "web.request.header.GET", "web.request.uri", "web.request.method",
             "web.response.code", "web.response.header"});
  AttributeLog log;
  wire->Send(0, "GET /p HTTP/1.1\r\nHost: h.example\r\n\r\n");
  wire->Send(1, "HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n");
  std::vector<std::string> got;
  for (const AttributeLog::Value& v : log.values) got.push_back(v.name + "=" + v.value);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "web.request.uri=/p", "web.request.method=GET", "web.request.header.host=h.example",
                     "web.request.header.GET=/p",
                     "web.response.header=HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n",
                     "web.response.code=301"}));
}

TEST_F(WebDpiTest, FamilyNameValidator) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"http.request.header.X-A", true},  {"http.response.header.Server", true}, {"http.request.header.", false},
      {"http.request.header.a:b", false}, {"http.request.header.a b", false},    {"http", false},
      {"http.response.header.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WebAttributes::ValidateHeaderName(c.name), c.valid) << c.name;
}

TEST_F(WebDpiTest, CustomRules) {
  Inspector* handle = nullptr;
  EXPECT_EQ(web->AddCustomRule("no equals sign", 5, handle), ICustomClassify::kInvalid);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(web->rule_store()->RuleCount(), 0u);
  ASSERT_TRUE(RegisterProtocol("CUSTOMW"));
  int32_t custom = GetProtocolId("CUSTOMW");
  ASSERT_EQ(web->AddCustomRule("User-Agent=Agent*", custom, handle), ICustomClassify::kOk);
  lyx::intrusive_ptr<Inspector> keep(handle);  // the store's reference goes with the rule
  EXPECT_EQ(wire->Send(0, "GET / HTTP/1.1\r\nUser-Agent: Agent 7\r\n\r\n"), kDone);
  EXPECT_EQ(wire->app_stack.Current(), custom);
  EXPECT_EQ(web->RemoveCustomRule("User-Agent=Agent*", custom, handle), ICustomClassify::kOk);
  EXPECT_EQ(web->RemoveCustomRule("User-Agent=Agent*", custom, handle), ICustomClassify::kNoSuchRule);
}

TEST_F(WebDpiTest, CopiedMethodsAreListedOnce) {
  std::string name = "PROPFIND";
  EXPECT_TRUE(web->AddMethodCopy(name.c_str()));
  EXPECT_FALSE(web->AddMethodCopy("PROPFIND"));
  name.assign("XXXXXXXX");  // the caller's text may change or go
  EXPECT_EQ(wire->Send(0, "PROPFIND /d HTTP/1.1\r\n\r\n"), kKeep);
}

TEST(MaxPersist, AcceptsZeroAndPositiveNumbers) {
  struct Case {
    const char* value;
    bool ok;
  } cases[] = {{"0", true},   {"1", true}, {"30", true}, {"7 days", true}, {"00", false},
               {"-1", false}, {"", false}, {"x", false}, {nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(ValidateMaxPersist("sip.maxpersist", "5", c.value), c.ok) << (c.value ? c.value : "null");
}

}  // namespace
}  // namespace zorv::testing
