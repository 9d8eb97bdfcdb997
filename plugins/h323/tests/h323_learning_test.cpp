// The channels a followed connection announces: the rules every thread
// makes of them, what the rules name, and the bounds on what traffic can
// make the plug-in post.
#include <string>

#include "h323_fixture.h"
#include "h323_follower.h"

namespace zorv::testing {
namespace {

using namespace h323wire;

const std::string kServerBytes = V4(192, 0, 2, 1);

// A call on 1720 whose callee gives its H.245 port in the Connect.
lyx::intrusive_ptr<Wire> CallWithConnect(uint16_t h245_port) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 1720);
  w->Send(0, SetupMessage());
  w->Send(1, Connect(kServerBytes, h245_port));
  DeliverPendingEvents();
  return w;
}

// A new flow from the client to the server's port; the protocol list after
// its first packet.
std::string Open(uint8_t proto, uint16_t port, uint16_t client_port, const std::string& bytes) {
  lyx::intrusive_ptr<Wire> w = FlowTo(proto, port, client_port);
  w->Send(0, bytes);
  return ProtocolNames(w->app_stack);
}

TEST_F(H323Test, TheAnnouncedChannelsAreInspectedAndNamed) {
  lyx::intrusive_ptr<Wire> call = CallWithConnect(1234);
  EXPECT_EQ(rig.ports->RuleCount(), 4u);  // the port rules and TCP and UDP 1234
  EXPECT_EQ(Open(kTransportTcp, 1234, 40002, TerminalCapabilitySet()), "IP TCP H323 H245");

  // The H.245 channel announces the media.
  lyx::intrusive_ptr<Wire> h245 = FlowTo(kTransportTcp, 1234, 40002);
  h245->Send(0, TerminalCapabilitySet());
  h245->Send(1, OpenLogicalChannelAck(kServerBytes, 5004));
  DeliverPendingEvents();
  EXPECT_EQ(Open(kTransportUdp, 5004, 49170, "\x80\x08rtp-data"), "IP UDP RTP");
  EXPECT_EQ(Open(kTransportUdp, 5005, 49171, "\x81\xc8rtcp"), "IP UDP RTCP");
  // Every channel gets both rules.
  EXPECT_TRUE(TakeLearnt(kServer, 5004, kH323Signalling));
  EXPECT_TRUE(TakeLearnt(kServer, 5005, kH323Media));
}

TEST_F(H323Test, NetMeetingConnectionsTeachNetMeetingChannels) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 1720);
  w->Send(0, SetupMessage("NetMeeting"));
  w->Send(1, Connect(kServerBytes, 1234));
  DeliverPendingEvents();
  EXPECT_FALSE(TakeLearnt(kServer, 1234, kH323Signalling));
  EXPECT_EQ(Open(kTransportUdp, 1234, 49170, "media"), "IP UDP RTP NETMEETG");
  EXPECT_EQ(Open(kTransportTcp, 1234, 40003, TerminalCapabilitySet()), "IP TCP H323 H245 NETMEETG");
  EXPECT_EQ(Open(kTransportTcp, 1234, 40004, SetupMessage("NetMeeting")), "IP TCP H323 H225 NETMEETG");
}

TEST_F(H323Test, WhatTeachesNothing) {
  const struct {
    const char* what;
    uint8_t proto;
    std::string message;  // sent by the server after a first message of the client
  } cases[] = {
      {"the sender's own port", kTransportTcp, Connect(kServerBytes, 1720)},
      {"port 0", kTransportTcp, Connect(kServerBytes, 0)},
      {"another host's address", kTransportTcp, Connect(V4(192, 0, 2, 9), 1234)},
      {"no zero byte before the address", kTransportTcp,
       Tpkt(std::string("\x22\xc0\x01", 3) + kServerBytes + Be16(1234))},
      {"the address in the first two bytes", kTransportTcp, kServerBytes.substr(2) + Be16(1234) + "xx"},
      {"the port cut off", kTransportTcp, Tpkt(std::string("\x22\xc0\x00", 3) + kServerBytes + "\x04")},
      {"port 0 on UDP", kTransportUdp, GatekeeperRequest(kServerBytes + Be16(0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lyx::intrusive_ptr<Wire> w = FlowTo(c.proto, c.proto == kTransportTcp ? 1720 : 1719);
    w->Send(0, c.proto == kTransportTcp ? SetupMessage() : GatekeeperRequest());
    w->Send(1, c.message);
    DeliverPendingEvents();
    EXPECT_EQ(rig.ports->RuleCount(), 2u);
  }
}

TEST_F(H323Test, RasNeedsNoZeroByte) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 1719);
  w->Send(0, GatekeeperRequest());
  w->Send(1, GatekeeperRequest("\x01" + kServerBytes + Be16(1720)));
  DeliverPendingEvents();
  EXPECT_TRUE(TakeLearnt(kServer, 1720, kH323Signalling));
  EXPECT_TRUE(TakeLearnt(kServer, 1720, kH323Media));
}

TEST_F(H323Test, AnIpv6SenderTeachesNothing) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 1720);
  w->tuple.v6 = true;  // the same address value, as ::192.0.2.1
  w->Send(0, SetupMessage());
  w->Send(1, Connect(kServerBytes, 1234));
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
}

TEST_F(H323Test, WithoutFollowingNothingIsLearnt) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 1719);
  w->flags &= ~uint32_t{ConnFlags::Follow};
  w->Send(1, GatekeeperRequest(Channel(kServerBytes, 1234)));
  DeliverPendingEvents();
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
}

TEST_F(H323Test, AChannelIsAnnouncedOncePerConnection) {
  RecordEvents();
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 1720);
  w->Send(0, SetupMessage());
  w->Send(1, Connect(kServerBytes, 1234) + Connect(kServerBytes, 1234));
  w->Send(1, Connect(kServerBytes, 1234));
  DeliverPendingEvents();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].kind, kH323Signalling);
  EXPECT_EQ(recorded[0].endpoint.transport, kTransportTcp);
  EXPECT_EQ(recorded[1].kind, kH323Media);
  EXPECT_EQ(recorded[1].endpoint.transport, kTransportUdp);
  for (const H323EndpointEvent& e : recorded) {
    EXPECT_EQ(e.endpoint.address, kServer);
    EXPECT_EQ(e.endpoint.port, 1234);
  }
  // The other side announces its own.
  w->Send(0, Connect(V4(10, 0, 0, 1), 1234));
  DeliverPendingEvents();
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_EQ(recorded[2].endpoint.address, kClient);
}

TEST_F(H323Test, OnePacketAndOneConnectionAnnounceBoundedNumbers) {
  RecordEvents();
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 1720);
  w->Send(0, SetupMessage());
  auto Channels = [](uint16_t first, uint16_t count) {
    std::string body("\x22\xc0", 2);
    for (uint16_t i = 0; i < count; ++i) body += Channel(kServerBytes, static_cast<uint16_t>(first + i));
    return Tpkt(body);
  };
  w->Send(1, Channels(5000, 100));
  DeliverPendingEvents();
  EXPECT_EQ(recorded.size(), 2 * H323Follower::kChannelsPerPacket);
  for (uint16_t p = 6000; p < 6100; p += 2) w->Send(1, Channels(p, 2));
  DeliverPendingEvents();
  EXPECT_EQ(recorded.size(), 2 * H323Follower::kChannelsPerDirection);
}

// The follower on a buffer that keeps its bytes: each call searches only
// what came since the last, a channel across the boundary included.
TEST_F(H323Test, HeldBytesAreNotSearchedAgain) {
  RecordEvents();
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 1719);
  w->direction = 1;
  lyx::intrusive_ptr<H323Follower> follower(new (kLocalPool) H323Follower(h323()));
  const Tuple from_server = w->tuple.Reversed();
  const std::string first = "abc" + kServerBytes + Be16(1234) + "x" + kServerBytes.substr(0, 3);
  const std::string rest = kServerBytes.substr(3) + Be16(1236) + "yz";
  ASSERT_TRUE(w->buffers[1].Append(first.data(), first.size()));
  follower->LearnEndpoints(*w, from_server);
  ASSERT_TRUE(w->buffers[1].Append(rest.data(), rest.size()));
  follower->LearnEndpoints(*w, from_server);
  follower->LearnEndpoints(*w, from_server);
  DeliverPendingEvents();
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_EQ(recorded[0].endpoint.port, 1234);
  EXPECT_EQ(recorded[2].endpoint.port, 1236);
}

TEST_F(H323Test, TheHandlerChecksWhatItIsGiven) {
  H323EndpointEvent e;
  e.endpoint.address = kServer;
  e.endpoint.port = 1234;
  e.endpoint.transport = kTransportTcp;
  e.kind = kH323Signalling;
  struct Case {
    const char* what;
    H323EndpointEvent event;
    uint32_t size;
  };
  H323EndpointEvent udp_signalling = e;
  udp_signalling.endpoint.transport = kTransportUdp;
  H323EndpointEvent kind_4 = e;
  kind_4.kind = 4;
  H323EndpointEvent any_address = e;
  any_address.endpoint.address = IpAddr();
  H323EndpointEvent any_port = e;
  any_port.endpoint.port = 0;
  const Case cases[] = {
      {"short", e, sizeof e - 1},
      {"a TCP kind on UDP", udp_signalling, sizeof e},
      {"kind 4", kind_4, sizeof e},
      {"the unspecified address", any_address, sizeof e},
      {"port 0", any_port, sizeof e},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h323()->OnEndpointEvent(&c.event, c.size);
    EXPECT_EQ(rig.ports->RuleCount(), 2u);
  }
  h323()->OnEndpointEvent(nullptr, sizeof e);
  h323()->OnEndpointEvent(&e, sizeof e);
  EXPECT_TRUE(TakeLearnt(kServer, 1234, kH323Signalling));
}

}  // namespace
}  // namespace zorv::testing
