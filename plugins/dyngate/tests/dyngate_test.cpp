// The dyngate plug-in: the tunnel requests whose query names the client.
#include <gtest/gtest.h>

#include <string>

#include "dyngate_inspector.h"
#include "testkit/http_rig.h"
#include "testkit/web_test_support.h"

namespace zorv::testing {
namespace {

class DyngateTest : public ::testing::Test {
 protected:
  // The names of a connection after one request with this start line.
  std::string NamesAfter(const std::string& start_line) {
    lyx::intrusive_ptr<Wire> w = HttpRig<DyngateInspector>::Connect();
    w->Send(0, start_line + "\r\nHost: 203.0.113.9\r\n\r\n");
    return ProtocolNames(w->app_stack);
  }
  HttpRig<DyngateInspector> rig{&DyngateInspector::InitPlugin};
};

TEST_F(DyngateTest, RequestsThatNameTheClient) {
  struct Case {
    const char* line;
    const char* names;
  } cases[] = {
      {"GET /din.aspx?s=00000000&id=0&client=DynGate&p=10000001 HTTP/1.1", "TCP HTTP DYNGATE"},
      {"POST /dout.aspx?s=12345&client=DynGate&p=10000002 HTTP/1.1", "TCP HTTP DYNGATE"},
      {"GET /din.aspx?s=00000000&client=Other HTTP/1.1", "TCP HTTP"},
      {"POST /din.aspx?client=DynGate HTTP/1.1", "TCP HTTP"},
      {"GET /dout.aspx?client=DynGate HTTP/1.1", "TCP HTTP"},
      {"GET /index.html?client=DynGate HTTP/1.1", "TCP HTTP"},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesAfter(c.line), c.names) << c.line;
}

TEST_F(DyngateTest, TheFirstTenBytesOfTheUriAreNotSearched) {
  const std::string uri = "client=DynGate/din.aspx";
  struct UriParent : FakeWebParent {
    bool GetUri(FlowString& out) override {
      out = uri;
      return true;
    }
    FlowString uri;
  } web;
  web.buffer.Append(uri.data(), uri.size());
  web.uri = web.Window(0, uri.size());
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  EXPECT_EQ(rig.own()->Inspect(&web, packet, tuple, conn), kNoMatch);
  const std::string later = "/din.aspx?client=DynGate";
  web.buffer.Append(later.data(), later.size());
  web.uri = web.Window(uri.size(), later.size());
  EXPECT_EQ(rig.own()->Inspect(&web, packet, tuple, conn), kDone);
}

}  // namespace
}  // namespace zorv::testing
