// The websocket plug-in bound with the real http plug-in: 101 upgrades
// through the HTTP header rules, and its callback on a stand-in parent.
#include <gtest/gtest.h>

#include "testkit/http_rig.h"
#include "websocket_inspector.h"

namespace zorv::testing {
namespace {

const char kRequest[] =
    "GET /chat HTTP/1.1\r\nHost: ws.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

std::string Response(const char* status, const char* upgrade) {
  return std::string("HTTP/1.1 ") + status + "\r\nUpgrade: " + upgrade +
         "\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
}

class WebSocketTest : public ::testing::Test {
 protected:
  HttpRig<WebSocketInspector> rig{&WebSocketInspector::InitPlugin};
};

TEST_F(WebSocketTest, AnUpgradeAnswered101ReadsWebsockInPlaceOfHttp) {
  struct Case {
    const char* status;
    const char* upgrade;
    const char* names;
  };
  const Case cases[] = {
      {"101 Switching Protocols", "WebSocket", "TCP WEBSOCK"},
      {"101 Switching Protocols", "websocket", "TCP WEBSOCK"},
      {"101 Switching Protocols", "WEBSOCKET, other", "TCP WEBSOCK"},
      {"200 OK", "websocket", "TCP HTTP"},
      {"101 Switching Protocols", "h2c", "TCP HTTP"},
      {"101 Switching Protocols", "WebSock", "TCP HTTP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, kRequest);
    EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP");
    w->Send(1, Response(c.status, c.upgrade));
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.status << " " << c.upgrade;
    EXPECT_EQ(w->app_stack.Current(), GetProtocolId(std::string(c.names).substr(4).c_str()));
  }
}

TEST_F(WebSocketTest, AnUpgradeCutAnywhereStillReadsWebsock) {
  const std::string response = Response("101 Switching Protocols", "websocket") + "\x81\x05hello";
  for (size_t cut = 0; cut <= response.size(); ++cut) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    const std::string request = kRequest;
    const size_t c = cut % (request.size() + 1);
    w->Send(0, request.substr(0, c));
    w->Send(0, request.substr(c));
    w->Send(1, response.substr(0, cut));
    w->Send(1, response.substr(cut));
    EXPECT_EQ(ProtocolNames(w->app_stack), "TCP WEBSOCK") << cut;
  }
}

TEST_F(WebSocketTest, EverythingFromHttpUpIsReplaced) {
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  ASSERT_TRUE(RegisterProtocol("INNER"));
  w->app_stack.Push(GetProtocolId("HTTP"), true);
  w->app_stack.Push(GetProtocolId("INNER"), true);
  FakeWebParent parent;
  ASSERT_TRUE(parent.buffer.Append("WebSocket101", 12));
  parent.headers.push_back({"Upgrade", parent.Window(0, 9)});
  parent.status = parent.Window(9, 3);
  parent.has_status = true;
  PktInfo p(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(w.get());
  EXPECT_EQ(rig.own()->Inspect(&parent, p, w->tuple, conn), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP WEBSOCK");
}

TEST_F(WebSocketTest, ShortOrUnbufferedValuesAreRefusedWithoutReadingPastThem) {
  struct Case {
    uint64_t upgrade_start, upgrade_length;  // in "WebSocket101"
    uint64_t status_start, status_length;
    bool has_status;
  };
  const Case cases[] = {
      {0, 8, 9, 3, true},    // "WebSocke"
      {3, 9, 9, 3, true},    // the window runs past the buffered bytes
      {0, 9, 9, 2, true},    // "10"
      {0, 9, 10, 3, true},   // "01" and one byte past the end
      {0, 9, 9, 3, false},   // no status line
      {0, 0, 9, 3, true},    // empty Upgrade
      {~uint64_t{0} - 3, 9, 9, 3, true},  // a window whose end wraps
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->app_stack.Push(GetProtocolId("HTTP"), true);
    FakeWebParent parent;
    ASSERT_TRUE(parent.buffer.Append("WebSocket101", 12));
    parent.headers.push_back({"Upgrade", parent.Window(c.upgrade_start, c.upgrade_length)});
    parent.status = parent.Window(c.status_start, c.status_length);
    parent.has_status = c.has_status;
    PktInfo p(nullptr, 0, 0, nullptr);
    lyx::intrusive_ptr<Conn> conn(w.get());
    EXPECT_EQ(rig.own()->Inspect(&parent, p, w->tuple, conn), kNoMatch) << c.upgrade_start << " " << c.status_start;
    EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP");
  }
  PktInfo p(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> none;
  Tuple t;
  EXPECT_EQ(rig.own()->Inspect(nullptr, p, t, none), kNoMatch);
}

TEST_F(WebSocketTest, TheRuleLeavesWithTheInstance) {
  ASSERT_EQ(rig.HeaderRules()->RuleCount(), 1u);
  PluginEntries<WebSocketInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing
