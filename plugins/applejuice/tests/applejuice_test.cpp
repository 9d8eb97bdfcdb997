// The applejuice plug-in bound with the real http plug-in: the peer
// handshake, the front end's information request with the XML root in
// its answer, and the core learnt from it.
#include <gtest/gtest.h>

#include <string>

#include "testkit/event_delivery.h"
#include "testkit/http_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/flow_buffer.h"
#include "framework/sync_serializers.h"
#include "applejuice_inspector.h"

namespace zorv::testing {
namespace {

class AppleJuiceTest : public ::testing::Test {
 protected:
  AppleJuiceInspector* a() const { return rig.own(); }
  std::string Gui(const std::string& body, uint32_t core = 0xC0000201) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->tuple.dst = IpAddr(0, core);
    w->tuple.dport = 9851;
    w->Send(0, "GET /xml/information.xml?password=x HTTP/1.1\r\nHost: core\r\n\r\n");
    // The answer's tuple is oriented by its sender, the core.
    w->Send(1, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return ProtocolNames(w->app_stack);
  }
  bool NamedTcp(uint32_t server, uint16_t port, const std::string& bytes, uint8_t direction = 0) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->tuple.dst = IpAddr(0, server);
    w->tuple.dport = port;
    w->Send(direction, bytes);
    return w->app_stack.Current() == a()->ProtocolId();
  }

  EventDelivery delivery_;
  HttpRig<AppleJuiceInspector> rig{&AppleJuiceInspector::InitPlugin};
};

TEST_F(AppleJuiceTest, TheHandshakeOnAnyPort) {
  EXPECT_TRUE(NamedTcp(0xC6336401, 9022, "ajprot\r\n"));
  EXPECT_TRUE(NamedTcp(0xC6336401, 4000, "ajprot\r\n"));
  EXPECT_TRUE(NamedTcp(0xC6336401, 4000, "ajprot\r\nmore", 1));
  EXPECT_FALSE(NamedTcp(0xC6336401, 4000, "ajprot\r"));
  EXPECT_FALSE(NamedTcp(0xC6336401, 4000, "ajprot\n\n"));
  EXPECT_FALSE(NamedTcp(0xC6336401, 4000, "AJPROT\r\n"));
}

TEST_F(AppleJuiceTest, TheXmlRootNearTheStartOfTheAnswer) {
  EXPECT_EQ(Gui("<?xml version=\"1.0\"?><applejuice><generalinformation/></applejuice>"),
            "TCP HTTP APPLJUCE APPLGUI");
  // Beginning at byte 52 it ends at 64: still inside; at 53 it is not.
  EXPECT_EQ(Gui(std::string(52, ' ') + "<applejuice>"), "TCP HTTP APPLJUCE APPLGUI");
  EXPECT_EQ(Gui(std::string(53, ' ') + "<applejuice>"), "TCP HTTP");
  EXPECT_EQ(Gui("<html>not a core</html>"), "TCP HTTP");
}

TEST_F(AppleJuiceTest, TheWindowOfTheRootSearch) {
  const std::string root = "<applejuice>";
  struct Case {
    size_t at;
    bool found;
  } cases[] = {{0, true}, {52, true}, {53, false}, {64, false}};
  for (const Case& c : cases) {
    const std::string body = std::string(c.at, 'x') + root + std::string(40, 'y');
    FlowBuffer b;
    b.Append(body.data(), body.size());
    EXPECT_EQ(AppleJuiceInspector::HasXmlRoot(b, b.Begin(), b.End()), c.found) << c.at;
  }
  FlowBuffer cut;
  cut.Append(root.data(), root.size() - 1);
  EXPECT_FALSE(AppleJuiceInspector::HasXmlRoot(cut, cut.Begin(), cut.End()));
}

TEST_F(AppleJuiceTest, TheCoreThatAnsweredIsLearnt) {
  ASSERT_EQ(Gui("<applejuice>"), "TCP HTTP APPLJUCE APPLGUI");
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  w->tuple.dport = 9851;
  w->Send(0, "anything");
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP APPLJUCE APPLGUI");
  EXPECT_EQ(w->app_stack.Current(), a()->ProtocolId());
  // Another port of the core is not the interface.
  EXPECT_FALSE(NamedTcp(0xC0000201, 9852, "anything"));
}

TEST_F(AppleJuiceTest, CoresThatCannotBeOneServerAreNotLearnt) {
  const uint64_t before = rig.ports->RuleCount();
  Endpoint e;
  e.address = IpAddr(0, 0xE0000001);
  e.port = 9851;
  a()->OnCoreEvent(&e, sizeof e);
  e.address = IpAddr(0, 0xC0000201);
  e.port = 0;
  a()->OnCoreEvent(&e, sizeof e);
  e.port = 9851;
  a()->OnCoreEvent(&e, sizeof e - 1);
  EXPECT_EQ(rig.ports->RuleCount(), before);
  a()->OnCoreEvent(&e, sizeof e);
  EXPECT_EQ(rig.ports->RuleCount(), before + 1);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(AppleJuiceInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<AppleJuiceInspector>({"ajprot\r\n"});
}

}  // namespace
}  // namespace zorv::testing
