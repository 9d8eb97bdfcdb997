// Referer learning against a real HTTP header store at (kModuleHttp, kIfaceKeyValueRules): what a
// Host hit learns, what a learnt rule then does for its client and for
// others, hop counting, the replicated event both ways, and the Host
// values that are not learnt.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "container_support.h"
#include "engine_fixture.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/web/auto_referer.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

constexpr SyncEventId kEvent{53};
constexpr int32_t kProto = 77;
const IpAddr kClient(0, 0x0A010203);  // 10.1.2.3
const IpAddr kOther(0, 0x0A010204);
const IpAddr kServer(0, 0xC0000201);

// A web parser that shows one request whose only header is Host.
struct FakeWeb : ParentDpi, IWebParent {
  void* GetInterface(uint32_t id) override { return id == kIfaceWebParent ? static_cast<IWebParent*>(this) : nullptr; }
  void SetHost(const std::string& value) {
    has_host = true;
    buffer.Append(value.data(), value.size());
    host = FlowString(&buffer, buffer.End() - value.size(), value.size());
  }
  bool GetHeader(const char* name, FlowString& out) override {
    if (!has_host || strcasecmp(name, "Host") != 0) return false;
    out = host;
    return true;
  }
  bool GetMethod(FlowString&) override { return false; }
  bool GetUri(FlowString&) override { return false; }
  bool GetVersion(FlowString&) override { return false; }
  bool GetStatusCode(FlowString&) override { return false; }
  bool GetBody(lyx::intrusive_ptr<Conn>, FlowString&, bool&) override { return false; }
  uint32_t GetTransactionNumber(uint8_t) override { return 1; }
  int32_t IsResponse(uint8_t) override { return 0; }
  bool GetHeaders(KeyValueHeader*&) override { return false; }

  FlowBuffer buffer;
  FlowString host;
  bool has_host = false;
};

class AutoRefererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetThreadClock(1000ull * 1000000);
    StartEventDelivery();
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, store.get()));
  }
  void TearDown() override {
    DeliverPendingEvents();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, store.get());
    web.reset();
    conn.reset();
    store.reset();  // the learnt rules and their children go before the handler table
    StopEventDelivery();
    SetThreadClock(0);
  }

  lyx::intrusive_ptr<AutoReferer> Make(uint32_t depth, SyncEventId event = kEvent) {
    return lyx::intrusive_ptr<AutoReferer>(new (kLocalPool) AutoReferer(event, depth, 30, kProto));
  }
  // A request from `client` to the server on a fresh connection.
  uint32_t Request(const InspectorCallback& callback, const IpAddr& client, const std::string& host,
                   bool web_parent = true) {
    conn = new (kLocalPool) Conn();
    conn->direction = 0;
    tuple = Tuple();
    tuple.src = client;
    tuple.dst = kServer;
    tuple.proto = 6;
    FakeWeb* parent = nullptr;
    if (web_parent) {
      web = std::make_unique<FakeWeb>();
      if (!host.empty()) web->SetHost(host);
      parent = web.get();
    }
    PktInfo packet;
    return callback(parent, packet, tuple, conn);
  }
  // The callbacks of the Referer rules that match a Referer value.
  InspectorChain Matching(const std::string& referer) {
    InspectorChain chain;
    store->SetupRule("Referer", referer.c_str(), referer.size(), chain);
    return chain;
  }
  InspectorCallback First(const std::string& referer) {
    InspectorChain chain = Matching(referer);
    return chain.empty() ? InspectorCallback() : chain.begin()->callback;
  }
  // Events handled by this thread since the last call.
  uint32_t Posted() {
    SyncEventQueue* q = SyncEventQueue::Instance();
    const uint32_t before = q->stamp;
    DeliverPendingEvents();
    return q->stamp - before;
  }
  bool Named() const { return conn->app_stack.Top() == kProto && conn->app_stack.Current() == kProto; }

  // A store that replicates no uses of its own, so that every event this
  // thread handles is one the AutoReferer posted.
  lyx::intrusive_ptr<KeyValueRuleStore> store{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  std::unique_ptr<FakeWeb> web;
  lyx::intrusive_ptr<Conn> conn;
  Tuple tuple;
};

TEST_F(AutoRefererTest, HostHitLearnsAPageRuleForItsClientAndPostsItOnce) {
  auto referer = Make(1);
  EXPECT_EQ(Request(InspectorCallback(referer.get()), kClient, "Video.Example.com:8080"), 0x80u);
  EXPECT_TRUE(Named());
  InspectorChain chain = Matching("http://Video.Example.com:8080/watch?v=1");
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(store->DeadlineOf("Referer", "http://Video.Example.com:8080/*", chain.begin()->callback), now_sec() + 30);
  EXPECT_TRUE(Matching("http://video.example.com/x").empty());  // the port is part of the page
  EXPECT_EQ(Posted(), 1u);
  EXPECT_EQ(referer->LearntCount(), 1u);  // its own event renewed the rule, added none
  EXPECT_EQ(Matching("http://Video.Example.com:8080/").size(), 1u);
}

TEST_F(AutoRefererTest, LearntRuleNamesItsClientsRequestsOnlyAndLearnsWhileHopsRemain) {
  struct Case {
    uint32_t depth;
    uint64_t learnt_after_child_hit;
  } cases[] = {{1, 1}, {2, 2}, {3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    auto referer = Make(c.depth);
    Request(InspectorCallback(referer.get()), kClient, "www.example.com");
    InspectorCallback child = First("http://www.example.com/index.html");
    ASSERT_FALSE(child.empty());
    EXPECT_EQ(Request(child, kOther, "cdn.example.net"), 0x40u);  // another client
    EXPECT_TRUE(conn->app_stack.empty());
    EXPECT_EQ(Request(child, kClient, "cdn.example.net"), 0x80u);
    EXPECT_TRUE(Named());
    EXPECT_EQ(referer->LearntCount(), c.learnt_after_child_hit);
    InspectorCallback grandchild = First("http://cdn.example.net/a.js");
    EXPECT_EQ(grandchild.empty(), c.depth < 2);
    if (!grandchild.empty()) {
      // Depth 2 learnt the grandchild with no hop left: it names, learns nothing.
      EXPECT_EQ(Request(grandchild, kClient, "img.example.org"), 0x80u);
      EXPECT_EQ(First("http://img.example.org/").empty(), c.depth < 3);
    }
    child.reset();
    grandchild.reset();
    Posted();
    store->Purge();
    SetThreadClock((now_sec() + 31) * 1000000);
    store->Purge();
    EXPECT_EQ(referer->LearntCount(), 0u) << "the children go with their rules";
    SetThreadClock(1000ull * 1000000);
  }
}

TEST_F(AutoRefererTest, ClientSideFollowsTheConnectionsDirection) {
  auto referer = Make(1);
  conn = new (kLocalPool) Conn();
  conn->direction = 1;  // this packet comes from the server
  tuple.src = kServer;
  tuple.dst = kClient;
  web = std::make_unique<FakeWeb>();
  web->SetHost("www.example.com");
  PktInfo packet;
  EXPECT_EQ(referer->Inspect(web.get(), packet, tuple, conn), 0x80u);
  InspectorCallback child = First("http://www.example.com/");
  ASSERT_FALSE(child.empty());
  EXPECT_EQ(Request(child, kClient, ""), 0x80u);
  EXPECT_EQ(Request(child, kServer, ""), 0x40u);
}

TEST_F(AutoRefererTest, OnlyPushesWithoutAnEventDepthHostWebParentOrStore) {
  struct Case {
    const char* what;
    uint32_t depth;
    SyncEventId event;
    const char* host;
    bool web_parent;
  } cases[] = {
      {"event none", 1, SyncEventId::None, "www.example.com", true},
      {"depth 0", 0, kEvent, "www.example.com", true},
      {"no Host header", 1, kEvent, "", true},
      {"no web parser", 1, kEvent, "www.example.com", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto referer = Make(c.depth, c.event);
    EXPECT_EQ(Request(InspectorCallback(referer.get()), kClient, c.host, c.web_parent), 0x80u);
    EXPECT_TRUE(Named());
    EXPECT_EQ(store->RuleCount(), 0u);
    EXPECT_EQ(Posted(), 0u);
  }
  InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, store.get());
  auto referer = Make(1);
  EXPECT_EQ(Request(InspectorCallback(referer.get()), kClient, "www.example.com"), 0x80u);
  EXPECT_TRUE(Named());
  EXPECT_EQ(referer->LearntCount(), 0u);
  EXPECT_EQ(Posted(), 0u);
}

// Only a '*' would widen the pattern beyond the page's host: any other
// Host value is learnt as it stands.
TEST_F(AutoRefererTest, HostValuesWithAStarLearnNothing) {
  const char* refused[] = {"*", "*.example.com", "exa*mple.com", "host:*"};
  auto referer = Make(1);
  for (const char* host : refused) {
    SCOPED_TRACE(host);
    EXPECT_EQ(Request(InspectorCallback(referer.get()), kClient, host), 0x80u);
    EXPECT_TRUE(Named());
  }
  EXPECT_EQ(store->RuleCount(), 0u);
  EXPECT_EQ(Posted(), 0u);
  const char* learnt[] = {"www.example.com/path", "a b", "[::1", "host:12a", "h\tst"};
  for (const char* host : learnt) {
    SCOPED_TRACE(host);
    EXPECT_EQ(Request(InspectorCallback(referer.get()), kClient, host), 0x80u);
  }
  EXPECT_EQ(store->RuleCount(), sizeof learnt / sizeof learnt[0]);
}

TEST_F(AutoRefererTest, MakeRefererPatternKeepsTheHostAsReceived) {
  struct Case {
    const char* host;
    const char* pattern;  // "" refused
  } cases[] = {
      {"a", "http://a/*"},
      {"WWW.Example.COM", "http://WWW.Example.COM/*"},
      {"192.0.2.1:8080", "http://192.0.2.1:8080/*"},
      {"[2001:db8::1]", "http://[2001:db8::1]/*"},
      {"[2001:db8::1]:443", "http://[2001:db8::1]:443/*"},
      {"my_host-1.example", "http://my_host-1.example/*"},
      {"?", "http://?/*"},
      {"a b", "http://a b/*"},
      {"host:123456", "http://host:123456/*"},
      {"", ""},
      {"exa*mple.com", ""},
  };
  for (const Case& c : cases) {
    lyx::string p = MakeRefererPattern(c.host, std::strlen(c.host));
    EXPECT_STREQ(p.c_str(), c.pattern) << c.host;
    EXPECT_EQ(IsRefererPattern(p.c_str(), p.size()), *c.pattern != 0);
  }
  const std::string long_host(300, 'a');
  EXPECT_STREQ(MakeRefererPattern(long_host.c_str(), long_host.size()).c_str(), ("http://" + long_host + "/*").c_str());
  EXPECT_FALSE(IsRefererPattern("https://a/*", 11));
  EXPECT_FALSE(IsRefererPattern("http://a/", 9));
}

TEST_F(AutoRefererTest, SamePageLearntAgainRenewsOneRuleAndPostsOnEveryRequest) {
  auto referer = Make(1);
  Request(InspectorCallback(referer.get()), kClient, "www.example.com");
  EXPECT_EQ(Posted(), 1u);
  SetThreadClock((now_sec() + 10) * 1000000);
  Request(InspectorCallback(referer.get()), kClient, "www.example.com");
  EXPECT_EQ(Posted(), 1u);
  EXPECT_EQ(store->RuleCount(), 1u);
  EXPECT_EQ(store->DeadlineOf("Referer", "http://www.example.com/*", First("http://www.example.com/")),
            now_sec() + 30);
  SetThreadClock((now_sec() + 1) * 1000000);
  Request(InspectorCallback(referer.get()), kClient, "www.example.com");
  EXPECT_EQ(Posted(), 1u);
  // Another client's page is a rule of its own.
  Request(InspectorCallback(referer.get()), kOther, "www.example.com");
  EXPECT_EQ(Posted(), 1u);
  EXPECT_EQ(store->RuleCount(), 2u);
}

// Past the bound the pair used least recently gives way: its rule leaves
// the store, the new pair is learnt and named, and the eviction counted.
// A pair whose rule its client used stays.
TEST_F(AutoRefererTest, PastTheBoundTheNextPageIsLearntAndTheEvictionCounted) {
  auto referer = Make(1);
  const auto client = [](uint64_t i) { return IpAddr(0, 0x0A000000 + static_cast<uint32_t>(i)); };
  for (uint64_t i = 0; i < AutoReferer::kMaxLearnt; ++i)
    Request(InspectorCallback(referer.get()), client(i), "help.example.com");
  Posted();
  EXPECT_EQ(referer->Evictions(), 0u);
  // Client 0 follows its page: its pair becomes the most recently used.
  InspectorChain chain = Matching("http://help.example.com/a");
  ASSERT_EQ(chain.size(), AutoReferer::kMaxLearnt);
  uint64_t named = 0;
  for (const PrioritizedCallback& e : chain)
    if (Request(e.callback, client(0), "cdn.example.net") == 0x80u) ++named;
  EXPECT_EQ(named, 1u);
  Posted();
  // A new client: client 1's pair gives way, not client 0's.
  EXPECT_EQ(Request(InspectorCallback(referer.get()), client(5000), "help.example.com"), 0x80u);
  EXPECT_TRUE(Named());
  Posted();
  EXPECT_EQ(referer->LearntCount(), AutoReferer::kMaxLearnt);
  EXPECT_EQ(store->RuleCount(), AutoReferer::kMaxLearnt);
  EXPECT_EQ(referer->Evictions(), 1u);
  const auto follows = [&](const IpAddr& who) {
    for (const PrioritizedCallback& e : Matching("http://help.example.com/b"))
      if (Request(e.callback, who, "cdn.example.net") == 0x80u) return true;
    return false;
  };
  EXPECT_TRUE(follows(client(5000)));
  EXPECT_TRUE(follows(client(0)));
  EXPECT_FALSE(follows(client(1)));
  EXPECT_TRUE(follows(client(2)));
  Posted();
}

TEST_F(AutoRefererTest, HandlerAddsThePayloadsRuleAndIgnoresBrokenPayloads) {
  auto referer = Make(1);
  auto payload = [](const IpAddr& client, uint32_t depth, const std::string& text) {
    std::string p(kRefererEventHeader, '\0');
    std::memcpy(&p[0], &client, 16);
    std::memcpy(&p[16], &depth, 4);
    return p + text;
  };
  const std::string broken[] = {
      "", std::string(24, '\0'), payload(kClient, 0, "http://a/*"),  // no NUL
      payload(kClient, 0, std::string("*\0", 2)), payload(kClient, 0, std::string("http://*/*\0", 11)),
  };
  for (const std::string& p : broken) referer->OnSyncEvent(p.data(), static_cast<uint32_t>(p.size()));
  referer->OnSyncEvent(nullptr, 40);
  EXPECT_EQ(store->RuleCount(), 0u);
  const std::string good = payload(kClient, 1, std::string("http://a.example/*\0", 19));
  referer->OnSyncEvent(good.data(), static_cast<uint32_t>(good.size()));
  InspectorCallback child = First("http://a.example/x");
  ASSERT_FALSE(child.empty());
  EXPECT_EQ(Posted(), 0u);  // nothing is posted again
  // Depth 1 from the payload: the child learns one more hop.
  EXPECT_EQ(Request(child, kClient, "b.example"), 0x80u);
  EXPECT_FALSE(First("http://b.example/").empty());
  EXPECT_EQ(Request(child, kOther, "c.example"), 0x40u);
}

TEST_F(AutoRefererTest, TheObjectIsTheHandlerOfItsEventUntilItGoes) {
  auto* q = SyncEventQueue::Instance();
  auto referer = Make(1);
  ASSERT_GT(q->handlers.size(), static_cast<uint64_t>(kEvent));
  EXPECT_EQ(q->handlers[static_cast<uint32_t>(kEvent)].first, referer.get());
  referer.reset();
  EXPECT_EQ(q->handlers[static_cast<uint32_t>(kEvent)].first, nullptr);
  auto none = Make(1, SyncEventId::None);
  EXPECT_EQ(q->handlers[static_cast<uint32_t>(kEvent)].first, nullptr);
}

TEST(RefererEvent, SizesAndTheWireFormBothWays) {
  EXPECT_EQ(RefererEventWireSize(35), 31u);
  EXPECT_EQ(RefererEventMemorySize(31), 35u);
  for (uint32_t n : {0u, 4u, 20u, 24u}) EXPECT_EQ(RefererEventWireSize(n), 0u) << n;
  for (uint32_t n : {0u, 4u, 20u}) EXPECT_EQ(RefererEventMemorySize(n), 0u) << n;

  // 10.1.2.3, depth 0, "http://a/*": 35 bytes in memory, 31 on the wire.
  std::string memory(kRefererEventHeader, '\x55');
  const IpAddr client = kClient;
  const uint32_t depth = 0;
  std::memcpy(&memory[0], &client, 16);
  std::memcpy(&memory[16], &depth, 4);
  memory += std::string("http://a/*\0", 11);
  ASSERT_EQ(memory.size(), 35u);
  uint8_t wire[31];
  ASSERT_TRUE(SerializeRefererEvent(memory.data(), 35, wire, sizeof wire));
  const uint8_t head[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 2, 3, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(wire, head, 20), 0);
  EXPECT_EQ(std::memcmp(wire + 20, "http://a/*", 11), 0);
  uint8_t back[35];
  ASSERT_TRUE(DeserializeRefererEvent(wire, sizeof wire, back, sizeof back));
  EXPECT_EQ(std::memcmp(back, memory.data(), 20), 0);
  EXPECT_EQ(std::memcmp(back + 24, memory.data() + 24, 11), 0);
  std::string big_depth = memory;
  const uint32_t seven = 7;
  std::memcpy(&big_depth[16], &seven, 4);
  ASSERT_TRUE(SerializeRefererEvent(big_depth.data(), 35, wire, sizeof wire));
  EXPECT_EQ(wire[19], 7);

  // Refused: too short, no NUL, output too small.
  EXPECT_FALSE(SerializeRefererEvent(memory.data(), 24, wire, sizeof wire));
  EXPECT_FALSE(SerializeRefererEvent(memory.data(), 34, wire, sizeof wire));  // NUL cut off
  EXPECT_FALSE(SerializeRefererEvent(memory.data(), 35, wire, 30));
  EXPECT_FALSE(DeserializeRefererEvent(wire, 20, back, sizeof back));
  EXPECT_FALSE(DeserializeRefererEvent(wire, 30, back, sizeof back));
  EXPECT_FALSE(DeserializeRefererEvent(wire, 31, back, 34));
}

}  // namespace
}  // namespace zorv
