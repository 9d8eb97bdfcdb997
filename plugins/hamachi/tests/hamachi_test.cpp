// The hamachi plug-in's payload checks, and the client it learns from the
// TCP session message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hamachi_inspector.h"
#include "pktbuild/leading_bytes.h"
#include "stack_names.h"
#include "testkit/event_delivery.h"
#include "testkit/recogniser_test_support.h"
#include "zorv/host_services.h"
#include "zorv/inspector_chain.h"
#include "testkit/first_call_rig.h"

namespace zorv {
namespace {

using testing::FirstPieceCase;
using testing::FlowTo;
using testing::ProtocolNames;

using pktbuild::LeadingBytes;

// The TCP session message of `size` bytes with type `type`.
std::string Hello(int type, size_t size = 16) {
  const size_t length = size - 4;
  return LeadingBytes({0, 0, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF), 0, 0, 0, 0, 1, type, 20}, size);
}

class HamachiTest : public ::testing::Test {
 protected:
  testing::EventDelivery delivery;
  testing::PortRuleRig<HamachiInspector> rig{&HamachiInspector::InitPlugin};
};

TEST_F(HamachiTest, TheTcpSessionMessage) {
  std::string wrong_length = Hello(30);
  wrong_length[3] = 11;
  std::string not_zero = Hello(30);
  not_zero[5] = 1;
  std::string version = Hello(30);
  version[8] = 2;
  std::string mark = Hello(30);
  mark[10] = 21;
  testing::ExpectFirstPieces(kTransportTcp, 12975,
                             {
                                 {"type 25", Hello(25), kDone, "IP TCP HAMACHI"},
                                 {"type 37", Hello(37), kDone, "IP TCP HAMACHI"},
                                 {"type 24", Hello(24), kNoMatch, "IP TCP"},
                                 {"type 38", Hello(38), kNoMatch, "IP TCP"},
                                 {"twelve bytes", Hello(30, 12), kDone, "IP TCP HAMACHI"},
                                 {"eleven bytes", Hello(30, 12).substr(0, 11), kNoMatch, "IP TCP"},
                                 {"length not the size", wrong_length, kNoMatch, "IP TCP"},
                                 {"a non-zero word", not_zero, kNoMatch, "IP TCP"},
                                 {"version 2", version, kNoMatch, "IP TCP"},
                                 {"mark 21", mark, kNoMatch, "IP TCP"},
                             });
}

TEST_F(HamachiTest, TheOpenerIsLearntWithTheNextAddress) {
  // The server answers with the message: the learnt side is still the
  // one that opened the connection.
  lyx::intrusive_ptr<testing::Wire> wire = FlowTo(kTransportTcp, 5000);
  EXPECT_EQ(wire->Send(1, Hello(30)), kDone);
  DeliverPendingEvents();
  const auto learnt = [&](uint32_t client, uint16_t size) {
    lyx::intrusive_ptr<testing::Wire> udp = FlowTo(kTransportUdp, 6000);
    udp->tuple.src = IpAddr(0, client);
    udp->Send(0, std::string(size, '\x11'));
    return ProtocolNames(udp->app_stack);
  };
  EXPECT_EQ(learnt(0x0A000001, 4), "IP UDP HAMACHI");  // FlowTo's client
  EXPECT_EQ(learnt(0x0A000002, 4), "IP UDP HAMACHI");  // and the next address
  EXPECT_EQ(learnt(0x0A000003, 4), "IP UDP");
  EXPECT_EQ(learnt(0x0A000001, 5), "IP UDP");
}

TEST(HamachiAddresses, TheNextAddressNeverWraps) {
  IpAddr next;
  ASSERT_TRUE(NextAddress(IpAddr(0, 0x0A0000FF), next));
  EXPECT_EQ(next.lo, 0x0A000100u);
  EXPECT_FALSE(NextAddress(IpAddr(0, 0xFFFFFFFF), next));
  ASSERT_TRUE(NextAddress(IpAddr(0x20010DB800000000ull, 5), next));
  EXPECT_EQ(next.lo, 6u);
  EXPECT_FALSE(NextAddress(IpAddr(0x20010DB800000000ull, ~0ull), next));
}

TEST_F(HamachiTest, UdpDatagrams) {
  testing::ExpectFirstPieces(kTransportUdp, 17771,
                             {
                                 {"76 bytes, eight zero", LeadingBytes({0, 0, 0, 0, 0, 0, 0, 0, 9}, 76), kDone, "IP UDP HAMACHI"},
                                 {"75 bytes", LeadingBytes({}, 75), kNoMatch, "IP UDP"},
                                 {"a non-zero byte", LeadingBytes({0, 0, 0, 0, 0, 0, 0, 1}, 76), kNoMatch, "IP UDP"},
                             });
  // Any port too.
  testing::ExpectFirstPieces(kTransportUdp, 33000, {{"76 bytes", LeadingBytes({}, 76), kDone, "IP UDP HAMACHI"}});
  // The handshake: a 52-byte opener, then a type-1 packet with its length at 18.
  lyx::intrusive_ptr<testing::Wire> wire = FlowTo(kTransportUdp, 33001);
  EXPECT_EQ(wire->Send(0, LeadingBytes({7, 7, 7, 7, 0, 0, 7}, 52)), kMoreData);
  EXPECT_EQ(wire->Send(0, LeadingBytes({7, 7, 7, 7, 0, 0, 0, 1, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 6}, 40)), kDone);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP HAMACHI");
  wire = FlowTo(kTransportUdp, 33001);
  EXPECT_EQ(wire->Send(0, LeadingBytes({7, 7, 7, 7, 0, 0, 7}, 52)), kMoreData);
  EXPECT_EQ(wire->Send(0, LeadingBytes({7, 7, 7, 7, 0, 0, 0, 1, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 7}, 40)), kDone);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP");
}

TEST_F(HamachiTest, TheFourByteExchangeOnTcp443) {
  lyx::intrusive_ptr<testing::Wire> wire = FlowTo(kTransportTcp, 443);
  EXPECT_EQ(wire->Send(0, "abcd"), kMoreData);
  EXPECT_EQ(wire->Send(1, "efgh"), kDone);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP TCP HAMACHI");
  wire = FlowTo(kTransportTcp, 443);
  EXPECT_EQ(wire->Send(0, "abcd"), kMoreData);
  EXPECT_EQ(wire->Send(0, std::string("\0\0\0\x04wxyz", 8)), kDone);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP TCP HAMACHI");
  wire = FlowTo(kTransportTcp, 443);
  EXPECT_EQ(wire->Send(1, "efgh"), kDone);  // the server first: not the exchange
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP TCP");
}

TEST_F(HamachiTest, RulesLeaveWithTheInstance) { testing::ExpectRulesLeaveWithTheInstance(rig, 6); }

}  // namespace
}  // namespace zorv

namespace zorv {
namespace {

// Wherever an any-port row's first-data test refuses, the first call
// answers no match and posts nothing; the bodies are each row's messages.
TEST(HamachiFirstData, RefusedFirstDataIsNoMatch) {
  testing::EventDelivery delivery;
  testing::FirstCallRig<HamachiInspector> rig{&HamachiInspector::InitPlugin};
  testing::FirstDataSweep tcp;
  tcp.bodies = {Hello(25), Hello(37, 40)};
  EXPECT_GT(rig.SweepRow(1, tcp), 0u);
  testing::FirstDataSweep zero;
  zero.bodies = {LeadingBytes({0, 0, 0, 0, 0, 0, 0, 0, 9}, 76)};
  EXPECT_GT(rig.SweepRow(4, zero), 0u);
  testing::FirstDataSweep handshake;
  handshake.bodies = {LeadingBytes({7, 7, 7, 7, 0, 0, 7}, 52)};
  EXPECT_GT(rig.SweepRow(5, handshake), 0u);
}

}  // namespace
}  // namespace zorv
