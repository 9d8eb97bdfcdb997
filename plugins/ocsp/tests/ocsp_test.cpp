// The ocsp plug-in bound with the real http plug-in.
#include <gtest/gtest.h>

#include "testkit/http_rig.h"
#include "ocsp_inspector.h"

namespace zorv::testing {
namespace {

class OcspTest : public ::testing::Test {
 protected:
  HttpRig<OcspInspector> rig{&OcspInspector::InitPlugin};
};

TEST_F(OcspTest, OcspRequestsAndResponsesReadOcspOnTopOfHttp) {
  struct Case {
    const char* client;
    const char* server;  // null: the request alone
    const char* names;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nHost: ocsp.example\r\nContent-Type: application/ocsp-request\r\n"
       "Content-Length: 3\r\n\r\n0\x82\x01",
       nullptr, "TCP HTTP OCSP"},
      {"POST / HTTP/1.1\r\ncontent-type: Application/OCSP-Request\r\nContent-Length: 0\r\n\r\n", nullptr,
       "TCP HTTP OCSP"},
      {"GET /MFQwUjBQ HTTP/1.1\r\nHost: ocsp.example\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/ocsp-response\r\nContent-Length: 0\r\n\r\n", "TCP HTTP OCSP"},
      {"POST / HTTP/1.1\r\nContent-Type: application/ocsp-requests\r\nContent-Length: 0\r\n\r\n", nullptr,
       "TCP HTTP"},
      {"POST / HTTP/1.1\r\nContent-Type: application/ocsp-\r\nContent-Length: 0\r\n\r\n", nullptr, "TCP HTTP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, c.client);
    if (c.server) w->Send(1, c.server);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.client;
  }
}

TEST_F(OcspTest, TheMainInspectIsBoundToNothing) {
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  PktInfo p(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(w.get());
  EXPECT_EQ(rig.own()->Inspect(nullptr, p, w->tuple, conn), kNoMatch);
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP");
}

TEST_F(OcspTest, TheRulesLeaveWithTheInstance) {
  ASSERT_EQ(rig.HeaderRules()->RuleCount(), 2u);
  PluginEntries<OcspInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing
