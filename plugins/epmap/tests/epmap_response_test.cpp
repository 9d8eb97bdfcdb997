// Mapper responses: the towers learnt as rules on every thread
// (kEpmapEndpointsEvent), PDUs read whole across segments, and what must teach nothing.
#include <string>
#include <vector>

#include "epmap_fixture.h"

namespace zorv::testing {
namespace {

using namespace rpcwire;

constexpr uint32_t kServer = 0x0A010001;  // 10.1.0.1, the mapper
constexpr uint32_t kOther = 0x0A010063;   // 10.1.0.99

// A mapper conversation up to the response, which is sent in `pieces`.
uint32_t Converse(lyx::intrusive_ptr<Wire>& w, const std::vector<std::string>& pieces) {
  w->Send(0, Bind(kMapperUuid, 3));
  uint32_t state = w->Send(1, BindAck());
  w->Send(0, MapRequest());
  for (const std::string& p : pieces) state = w->Send(1, p);
  DeliverPendingEvents();
  return state;
}

TEST_F(EpmapTest, TcpTowersBecomeRulesOnTheirEndpoints) {
  lyx::intrusive_ptr<Wire> w = Tcp();
  Converse(w, {MapResponse({TcpTower(kSamrUuid, 49155, V4(10, 1, 0, 99)), PipeTower(kSamrUuid),
                            TcpTower(kMapiUuid, 49160, V4(10, 1, 0, 1))})});
  EXPECT_EQ(ports->RuleCount(), 4u);
  EXPECT_TRUE(TakeLearnt(kOther, 49155));
  EXPECT_TRUE(TakeLearnt(kServer, 49160));
}

TEST_F(EpmapTest, AnyAddressTowersLearnTheMapperItself) {
  lyx::intrusive_ptr<Wire> w = Tcp();
  Converse(w, {MapResponse({TcpTower(kMapiUuid, 49160, V4(0, 0, 0, 0)), TcpTower(kMapiUuid, 0, V4(10, 1, 0, 1))})});
  EXPECT_EQ(ports->RuleCount(), 3u);  // port 0 is never learnt
  EXPECT_TRUE(TakeLearnt(kServer, 49160));
}

TEST_F(EpmapTest, AResponseAcrossSegmentsIsReadWhenWhole) {
  const std::string r = MapResponse({TcpTower(kSamrUuid, 49155, V4(10, 1, 0, 1))});
  lyx::intrusive_ptr<Wire> w = Tcp();
  w->Send(0, Bind(kMapperUuid, 3));
  w->Send(1, BindAck() + r.substr(0, 5));
  for (size_t at = 5; at < r.size() - 1; at += 30) {
    w->Send(1, r.substr(at, std::min<size_t>(30, r.size() - 1 - at)));
    DeliverPendingEvents();
    EXPECT_EQ(ports->RuleCount(), 2u);
  }
  EXPECT_EQ(w->Send(1, r.substr(r.size() - 1)), kKeepFollow);
  DeliverPendingEvents();
  EXPECT_TRUE(TakeLearnt(kServer, 49155));
  // Later responses of the same connection are read too.
  w->Send(1, MapResponse({TcpTower(kSamrUuid, 49157, V4(10, 1, 0, 1))}));
  DeliverPendingEvents();
  EXPECT_TRUE(TakeLearnt(kServer, 49157));
}

TEST_F(EpmapTest, WhatCannotBeReadWholeTeachesNothing) {
  const std::string tower = TcpTower(kSamrUuid, 49155, V4(10, 1, 0, 1));
  std::string cut = MapResponse({tower});
  // frag_length ends the PDU inside the tower's address.
  const size_t address_end = cut.find(std::string("\x01\x00\x09\x04\x00", 5)) + 9;
  const uint16_t short_length = static_cast<uint16_t>(address_end - 2);
  std::string truncated = cut.substr(0, short_length);
  truncated[8] = char(short_length & 0xFF);
  truncated[9] = char(short_length >> 8);
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
  } cases[] = {
      {"first of two fragments", {MapResponse({tower}, kFirstFrag)}},
      {"last of two fragments", {MapResponse({tower}, kLastFrag)}},
      {"big-endian data representation", {MapResponse({tower}, kFirstFrag | kLastFrag, 0x00)}},
      {"a request, not a response", {Pdu(kRequest, std::string(8, '\0') + tower)}},
      {"the PDU ends inside the address", {truncated}},
      {"frag_length shorter than a header", {std::string("\x05\x00\x02\x03\x10\x00\x00\x00\x08\x00", 10) +
                                             std::string(6, '\0') + tower}},
      {"never completed", {cut.substr(0, cut.size() - 1)}},
      {"named pipe only", {MapResponse({PipeTower(kSamrUuid)})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lyx::intrusive_ptr<Wire> w = Tcp();
    Converse(w, c.pieces);
    EXPECT_EQ(ports->RuleCount(), 2u);
  }
}

TEST_F(EpmapTest, WithoutFollowingTheResponseIsNotWatched) {
  lyx::intrusive_ptr<Wire> w = Tcp(135, false);
  EXPECT_EQ(w->Send(0, Bind(kMapperUuid, 3)), kDone);
  w->Send(1, MapResponse({TcpTower(kSamrUuid, 49155, V4(10, 1, 0, 1))}));
  DeliverPendingEvents();
  EXPECT_EQ(ports->RuleCount(), 2u);
}

TEST_F(EpmapTest, EndpointEventsAddIdleRulesWhatEverTheirOrigin) {
  Endpoint e[2];
  e[0].address = IpAddr(0, kOther);
  e[0].port = 1025;
  e[1].address = IpAddr();  // never "any address"
  e[1].port = 1026;
  epmap->OnSyncEvent(e, sizeof e);
  epmap->OnSyncEvent(e, sizeof e[0] - 1);  // not a whole record
  epmap->OnSyncEvent(nullptr, 0);
  EXPECT_EQ(ports->RuleCount(), 3u);
  EXPECT_TRUE(TakeLearnt(kOther, 1025));
}

}  // namespace
}  // namespace zorv::testing
