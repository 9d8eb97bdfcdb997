// The qq plug-in on the test thread (bound against an IP and port store of
// the test's own): the packet test, the TCP and UDP checks, the learnt UDP
// endpoints and their event payloads.
#include <atomic>
#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/worker_rig.h"
#include "testkit/event_delivery.h"
#include "testkit/first_data_sweeps.h"
#include "qq_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/sync_serializers.h"

namespace zorv::testing {
namespace {

// tag, a big-endian length at `length_at`, zeros, the end marker.
std::string Packet(uint8_t tag, size_t size, uint8_t end, size_t length_at = 1, size_t length = 0) {
  std::string p(size, '\0');
  p[0] = static_cast<char>(tag);
  if (length_at) {
    const size_t n = length ? length : size;
    p[length_at] = static_cast<char>(n >> 8);
    p[length_at + 1] = static_cast<char>(n & 0xff);
  }
  p[size - 1] = static_cast<char>(end);
  return p;
}

std::string Framed(const std::string& packet) {
  const size_t n = packet.size() + 2;
  return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xff)} + packet;
}

TEST(QqPacketTest, TagsMarkersLengthsAndTheOtherDirection) {
  struct Case {
    const char* what;
    std::string packet;
    uint64_t direction_packets;
    uint64_t total;
    uint32_t expected;
  };
  std::string watch = Packet(0x00, 24, 0x00, 0);
  watch[1] = 0x01;
  const Case cases[] = {
      {"19 bytes", Packet(0x02, 19, 0x03), 1, 2, kNoMatch},
      {"20 bytes, first packet", Packet(0x02, 20, 0x03), 1, 1, kMoreData},
      {"tag 2 after an answer", Packet(0x02, 20, 0x03), 1, 2, kDone},
      {"tag 2, one direction only", Packet(0x02, 20, 0x03), 2, 2, kMoreData},
      {"tag 2 by its length alone", Packet(0x02, 30, 0x07), 1, 2, kDone},
      {"tag 2, neither", Packet(0x02, 30, 0x07, 1, 31), 1, 2, kNoMatch},
      {"tag 3 ends in 1", Packet(0x03, 30, 0x01, 1, 31), 1, 2, kDone},
      {"tag 3 ends in 3", Packet(0x03, 30, 0x03, 1, 31), 1, 2, kNoMatch},
      {"tag 3 ends in 3 with its length", Packet(0x03, 30, 0x03), 1, 2, kDone},
      {"tag 4 on the first packet", Packet(0x04, 24, 0x03, 3), 1, 1, kDone},
      {"tag 4 without its length", Packet(0x04, 24, 0x03, 3, 25), 1, 1, kNoMatch},
      {"tag 4 without its marker", Packet(0x04, 24, 0x01, 3), 1, 1, kNoMatch},
      {"tag 4 with its length at 1 only", Packet(0x04, 24, 0x03, 1), 1, 1, kNoMatch},
      {"tag 0 and a non-zero byte", watch, 1, 1, kMoreData},
      {"tag 0 and a zero", Packet(0x00, 24, 0x03, 0), 1, 1, kNoMatch},
      {"tag 0 watched long enough", watch, 17, 17, kNoMatch},
      {"another tag", Packet(0x05, 30, 0x03), 1, 2, kNoMatch},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.packet.data(), c.packet.size()));
    EXPECT_EQ(QQInspector::CheckPacket(b, b.Begin(), c.packet.size(), c.direction_packets, c.total), c.expected)
        << c.what;
  }
}

TEST(QqPacketTest, BytesThatAreNotBufferedReadAsZero) {
  // A buffer that ends before the length claims: the end marker is read as
  // 0 and the test fails rather than reading past the data.
  const std::string p = Packet(0x02, 30, 0x03);
  FlowBuffer b;
  ASSERT_TRUE(b.Append(p.data(), 10));
  EXPECT_EQ(QQInspector::CheckPacket(b, b.Begin(), 30, 1, 2), kDone);  // by the length field
  const std::string q = Packet(0x03, 30, 0x01, 1, 99);
  FlowBuffer c;
  ASSERT_TRUE(c.Append(q.data(), 10));
  EXPECT_EQ(QQInspector::CheckPacket(c, c.Begin(), 30, 1, 2), kNoMatch);
}

class QqTest : public ::testing::Test {
 protected:
  QQInspector* qq() const { return rig_.own(); }
  bool HasQq(const Conn& c) const { return c.app_stack.Contains(qq()->ProtocolId()); }
  // The learnt rule for address:port (taken out of the store).
  bool TakeLearnt(uint32_t address, uint16_t port) {
    IpAddr a(0, address), b(0, address);
    InspectorCallback cb = InspectorCallback::Bind<&QQInspector::AppendProtocolId>(qq());
    uint8_t proto = kTransportUdp;
    return rig_.ports->RemoveRule(proto, cb, port, port, a, b);
  }

  EventDelivery delivery_;
  PortRuleRig<QQInspector> rig_{&QQInspector::InitPlugin};
};

TEST_F(QqTest, SixPortRulesAtBindNoneAfterTeardown) {
  EXPECT_EQ(rig_.ports->RuleCount(), 6u);
  EXPECT_NE(qq()->referer(), nullptr);
  ExpectTeardownAfterTheStoreEnded<QQInspector>(rig_.ports.get(), 6);
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
}

TEST_F(QqTest, TcpNeedsTheWholeMessageBehindItsPrefix) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 14000);
  w->Send(0, Framed(Packet(0x02, 40, 0x03)));
  EXPECT_FALSE(HasQq(*w));
  w->Send(1, Framed(Packet(0x03, 30, 0x01)));
  EXPECT_TRUE(HasQq(*w));

  lyx::intrusive_ptr<Wire> split = FlowTo(kTransportTcp, 14000, 40001);
  const std::string whole = Framed(Packet(0x04, 40, 0x03, 3));
  split->Send(0, whole.substr(0, 20));
  EXPECT_FALSE(HasQq(*split));

  lyx::intrusive_ptr<Wire> two = FlowTo(kTransportTcp, 14000, 40002);
  two->Send(0, whole + whole);
  EXPECT_FALSE(HasQq(*two));

  lyx::intrusive_ptr<Wire> shortform = FlowTo(kTransportTcp, 443, 40003);
  shortform->Send(0, "\x27" + std::string(38, 'x'));
  EXPECT_TRUE(HasQq(*shortform));
}

TEST_F(QqTest, AUdpFlowNamedQqTeachesItsOpenersEndpoint) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 8000, 4000);
  w->Send(0, Packet(0x02, 40, 0x03));
  w->Send(1, Packet(0x02, 30, 0x03));
  ASSERT_TRUE(HasQq(*w));
  DeliverPendingEvents();
  EXPECT_TRUE(TakeLearnt(0x0A000001, 4000));  // the client, not the server
  EXPECT_FALSE(TakeLearnt(0xC0000201, 8000));
}

TEST_F(QqTest, EventPayloadsThatAreNotOneLearnableEndpointAddNothing) {
  const uint64_t before = rig_.ports->RuleCount();
  Endpoint any;  // the unspecified address
  any.port = 4000;
  qq()->OnSyncEvent(&any, sizeof(any));
  Endpoint no_port;
  no_port.address = IpAddr(0, 0x0A000009);
  qq()->OnSyncEvent(&no_port, sizeof(no_port));
  Endpoint good;
  good.address = IpAddr(0, 0x0A000009);
  good.port = 4000;
  qq()->OnSyncEvent(&good, sizeof(good) - 1);
  qq()->OnSyncEvent(nullptr, sizeof(good));
  EXPECT_EQ(rig_.ports->RuleCount(), before);
  qq()->OnSyncEvent(&good, sizeof(good));
  EXPECT_EQ(rig_.ports->RuleCount(), before + 1);
  EXPECT_TRUE(TakeLearnt(0x0A000009, 4000));
}

TEST_F(QqTest, TheEndpointCrossesTheWireAsNineteenBytes) {
  Endpoint e;
  e.address = IpAddr(0, 0xC0A80001);
  e.port = 8000;
  ASSERT_EQ(EndpointsWireSize(sizeof(e)), kEndpointWireSize);
  uint8_t wire[kEndpointWireSize] = {};
  ASSERT_TRUE(SerializeEndpoints(&e, sizeof(e), wire, sizeof(wire)));
  EXPECT_EQ(wire[12], 0xC0);
  EXPECT_EQ(wire[15], 0x01);
  EXPECT_EQ(wire[16], 0x1F);
  EXPECT_EQ(wire[17], 0x40);
  EXPECT_EQ(wire[18], 0);
  Endpoint back;
  ASSERT_TRUE(DeserializeEndpoints(wire, sizeof(wire), &back, sizeof(back)));
  EXPECT_EQ(back.address, e.address);
  EXPECT_EQ(back.port, 8000);
}

// A QQ flow named on one worker teaches the endpoint to the other: a new
// flow from the same client port there is QQ from its first datagram.
TEST(QqWorkers, TheLearntEndpointNamesAFlowOnTheOtherWorker) {
  WorkerRig<QQInspector> rig(&QQInspector::InitPlugin);
  ASSERT_TRUE(rig.ready());
  std::atomic<bool> first{false};
  rig.RunOn(0, [&] {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 8000, 4000);
    w->Send(0, Packet(0x02, 40, 0x03));
    w->Send(1, Packet(0x02, 30, 0x03));
    first = w->app_stack.Contains(GetProtocolId("QQ"));
  });
  EXPECT_TRUE(first);
  rig.Settle();
  std::atomic<bool> named{false};
  std::atomic<bool> stranger{true};
  rig.RunOn(1, [&] {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 9100, 4000);
    w->Send(0, "\x11\x22\x33");
    named = w->app_stack.Contains(GetProtocolId("QQ"));
    lyx::intrusive_ptr<Wire> other = FlowTo(kTransportUdp, 9100, 4001);
    other->Send(0, "\x11\x22\x33");
    stranger = other->app_stack.Contains(GetProtocolId("QQ"));
  });
  EXPECT_TRUE(named);
  EXPECT_FALSE(stranger);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(QQInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<QQInspector>(
      {std::string("\x02\x35\x00\x00\x22\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03", 20),
       std::string("\x00\x27\x02\x35\x00\x00\x22\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03", 22)});
}

}  // namespace
}  // namespace zorv::testing
