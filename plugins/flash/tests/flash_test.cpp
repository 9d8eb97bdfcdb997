// The flash plug-in beside the http plug-in: payload signatures on the
// plug-in's own chain, header rules through the HTTP parser.
#include <string>

#include "flash_inspector.h"
#include "testkit/http_child_fixture.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using FlashTest = HttpChildTest<FlashInspector, FlashInspector::InitPlugin>;

std::string Flv(uint8_t version) { return std::string("FLV") + char(version) + std::string("\x05\0\0\0\x09", 5); }

TEST_F(FlashTest, PayloadSignatures) {
  struct Case {
    uint16_t sport, dport;
    uint8_t direction;
    std::string first;
    bool flash;
  };
  const std::string policy = "<policy-file-request/>";
  const Case cases[] = {
      {40000, 5000, 0, "CWS\x0a rest", true},
      {40000, 5000, 1, "FWS", true},
      {40000, 5000, 1, Flv(1), true},
      {40000, 5000, 1, Flv(2), false},
      {40000, 5000, 1, Flv(1).substr(0, 8), false},
      {40000, 843, 0, policy, true},
      {843, 40000, 1, policy, true},
      {40000, 8430, 0, policy, false},
      {40000, 843, 0, policy.substr(0, 21), false},
      {40000, 5000, 0, "CWX", false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, c.sport, c.dport, plugin);
    const uint32_t word = w->Send(c.direction, c.first);
    EXPECT_EQ(w->app_stack.Current() == plugin->ProtocolId(), c.flash) << c.first;
    EXPECT_EQ(word, c.flash ? uint32_t{kDone} : uint32_t{kMoreData}) << c.first;
  }
}

TEST_F(FlashTest, TheCheckWaitsForThreePacketsThenGivesUp) {
  lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 40000, 5000, plugin);
  EXPECT_EQ(w->Send(0, "CW"), kMoreData);
  EXPECT_EQ(w->Send(1, "xx"), kMoreData);
  EXPECT_EQ(w->Send(0, "yy"), kMoreData);
  EXPECT_EQ(w->Send(1, "FWS"), kDone);  // the fourth packet still counts

  lyx::intrusive_ptr<Wire> v = Connect(kTransportTcp, 40000, 5000, plugin);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v->Send(i & 1, "no"), kMoreData);
  EXPECT_NE(v->Send(1, "no"), kMoreData);  // the check left the chain
  EXPECT_NE(v->app_stack.Current(), plugin->ProtocolId());
  PktInfo packet(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(v.get());
  EXPECT_EQ(plugin->CheckPayload(nullptr, packet, v->tuple, conn), kNoMatch);
}

TEST_F(FlashTest, HttpRequestsAndResponsesNameFlash) {
  struct Case {
    const char* request;
    const char* response;
    bool at_request;  // named before the response
  };
  const Case cases[] = {
      {"GET /movie.swf HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nFWS", false},
      {"GET /clip.flv HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nx-flash-version: 11,2\r\n\r\n", "HTTP/1.1 204 No Content\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nUser-Agent: Shockwave Flash\r\n\r\n", "HTTP/1.1 204 No Content\r\n\r\n", false},
      {"GET /v HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nContent-Length: 0\r\n\r\n", false},
      {"GET /v HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nServer: FlashCom/3.5\r\n\r\n", false},
      {"POST /g HTTP/1.1\r\nContent-Type: application/x-fcs\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 204 No Content\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Connect();
    w->Send(0, c.request);
    EXPECT_EQ(w->app_stack.Current() == plugin->ProtocolId(), c.at_request) << c.request;
    w->Send(1, c.response);
    EXPECT_EQ(w->app_stack.Current(), plugin->ProtocolId()) << c.request;
    EXPECT_EQ(Stack(*w), (std::vector<int32_t>{http_id, plugin->ProtocolId()})) << c.request;
  }
}

TEST_F(FlashTest, AClientHintWithoutAWebParentLeavesTheConnection) {
  lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 40000, 80, plugin);
  PktInfo packet(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(w.get());
  EXPECT_EQ(plugin->OnClientHint(nullptr, packet, w->tuple, conn), kNoMatch);
  EXPECT_EQ(plugin->OnClientHint(w.get(), packet, w->tuple, conn), kNoMatch);  // a parent without IWebParent
  EXPECT_TRUE(w->app_stack.empty());
}

TEST_F(FlashTest, PlainWebTrafficIsNotFlash) {
  lyx::intrusive_ptr<Wire> w = Connect();
  w->Send(0, "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n");
  w->Send(1, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{http_id}));
}

TEST_F(FlashTest, TheRtmpScriptRuleComesAndGoesWithTheStore) {
  lyx::intrusive_ptr<KeyValueRuleStore> rtmp(new (kLocalPool) KeyValueRuleStore(SyncEventId::None));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceKeyValueRules, rtmp.get()));
  plugin->ExitThread();
  plugin->Initialize();
  EXPECT_EQ(rtmp->RuleCount(), 1u);
  InspectorChain chain;
  const char script[] = "http://cdn.example/player.swf";
  rtmp->SetupRule("script", script, sizeof(script) - 1, chain);  // keys compare without case
  ASSERT_FALSE(chain.empty());
  lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 40000, 1935, plugin);
  PktInfo packet(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(w.get());
  EXPECT_EQ(ParentDpi::Handoff(nullptr, chain, packet, w->tuple, conn), kDone);
  EXPECT_EQ(w->app_stack.Current(), plugin->ProtocolId());
  plugin->ExitThread();
  EXPECT_EQ(rtmp->RuleCount(), 0u);
  InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceKeyValueRules, rtmp.get());
  plugin->Initialize();
}

TEST_F(FlashTest, RulesAreInstalledAtBindAndRemovedAtExit) {
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  ASSERT_NE(http, nullptr);
  const uint64_t with = http->RuleCount();
  plugin->ExitThread();
  EXPECT_EQ(http->RuleCount(), with - 8);
  plugin->Initialize();
  EXPECT_EQ(http->RuleCount(), with);
}

}  // namespace
}  // namespace zorv::testing
