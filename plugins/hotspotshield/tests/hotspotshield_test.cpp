// The hotspotshield plug-in's payload checks, its IKE check and its web
// and TLS names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotspotshield_inspector.h"
#include "pktbuild/leading_bytes.h"
#include "stack_names.h"
#include "testkit/classifier_rig.h"
#include "testkit/fake_web_parent.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/first_data_sweeps.h"

namespace zorv::hotspotshield {
namespace {

using testing::FlowTo;
using testing::ProtocolNames;

using pktbuild::LeadingBytes;

std::string Framed(const std::string& p) {
  return std::string(1, static_cast<char>(p.size() >> 8)) + static_cast<char>(p.size() & 0xFF) + p;
}

// A 14-byte control packet: opcode 8 (0x40), no acknowledgement, message id `id`.
std::string Control(int id, int opcode_byte = 0x40) { return LeadingBytes({opcode_byte, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, id}, 14); }

class HotspotTest : public ::testing::Test {
 protected:
  testing::PortRuleRig<HotspotShieldInspector> rig{&HotspotShieldInspector::InitPlugin};
};

TEST_F(HotspotTest, TheFirstDataOfBothSides) {
  // The client's 40 bytes: 0x8000 at 32, 8 at 34 (40 - 32).
  const std::string client = LeadingBytes({}, 32) + LeadingBytes({0x80, 0, 0, 8}, 8);
  const std::string server = LeadingBytes({0, 0, 0, 6}, 10);
  lyx::intrusive_ptr<testing::Wire> wire = FlowTo(kTransportTcp, 990);
  EXPECT_EQ(wire->Send(0, client), kMoreData);
  EXPECT_EQ(wire->Send(1, server), kDone);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP TCP HOTSPTSH");
  // The answer alone is not enough.
  wire = FlowTo(kTransportTcp, 990);
  EXPECT_EQ(wire->Send(1, server), kDone);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP TCP");
  // Nor a client length that is not the rest.
  wire = FlowTo(kTransportTcp, 990);
  EXPECT_EQ(wire->Send(0, LeadingBytes({}, 32) + LeadingBytes({0x80, 0, 0, 9}, 8)), kDone);
}

TEST_F(HotspotTest, UdpControlPacketsOverTwoPackets) {
  lyx::intrusive_ptr<testing::Wire> wire = FlowTo(kTransportUdp, 30000);
  EXPECT_EQ(wire->Send(0, Control(2)), kMoreData);
  EXPECT_EQ(wire->Send(1, Control(1)), kDone);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP HOTSPTSH");
  struct Case {
    const char* what;
    std::string first;
  };
  const Case refused[] = {
      {"opcode 7", Control(0, 0x38)},
      {"message id 3", Control(3)},
      {"a first packet longer than 14 bytes", Control(0) + "x"},
  };
  for (const Case& c : refused) {
    wire = FlowTo(kTransportUdp, 30000);
    wire->Send(0, c.first);
    wire->Send(1, Control(1));
    EXPECT_EQ(ProtocolNames(wire->app_stack), "IP UDP") << c.what;
  }
  // On TCP, behind the length.
  wire = FlowTo(kTransportTcp, 443);
  EXPECT_EQ(wire->Send(0, Framed(Control(0))), kMoreData);
  EXPECT_EQ(wire->Send(1, Framed(Control(0))), kDone);
  EXPECT_EQ(ProtocolNames(wire->app_stack), "IP TCP HOTSPTSH");
}

TEST(HotspotChecks, TheControlPacketAndThePattern) {
  const auto view = [](const std::string& bytes, FlowBuffer& b) {
    EXPECT_TRUE(b.Append(bytes.data(), bytes.size()));
    PacketView v;
    v.data = &b;
    v.start = b.Begin();
    v.size = bytes.size();
    return v;
  };
  {
    // Two acknowledgements need 18 + 8 bytes.
    FlowBuffer b;
    const std::string p = LeadingBytes({0x28, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 26);
    EXPECT_EQ(IsHotspotControlPacket(view(p, b), 0, 2, p.size()), Control::kControl);
    FlowBuffer c;
    EXPECT_EQ(IsHotspotControlPacket(view(p.substr(0, 25), c), 0, 2, 25), Control::kNot);
  }
  {
    // The pattern: b = c at 10 and 11, the answer repeats b at 12 and 13
    // but not at 8 and 14.
    FlowBuffer b;
    const std::string opener = LeadingBytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x42, 0, 0, 0}, 15);
    EXPECT_EQ(MatchHotspotPattern(view(opener, b), 0, 0, 15), Pattern::kWait);
    FlowBuffer c;
    const std::string answer = LeadingBytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x41, 0x41, 0x41, 0x41, 2}, 15);
    EXPECT_EQ(MatchHotspotPattern(view(answer, c), 0, 1, 15), Pattern::kMatch);
    FlowBuffer d;
    std::string same_at_14 = answer;
    same_at_14[14] = 0x41;
    EXPECT_EQ(MatchHotspotPattern(view(same_at_14, d), 0, 1, 15), Pattern::kNot);
    FlowBuffer e;
    EXPECT_EQ(MatchHotspotPattern(view(LeadingBytes({}, 15), e), 0, 0, 15), Pattern::kNot);  // both zero
    FlowBuffer f;
    EXPECT_EQ(MatchHotspotPattern(view(opener.substr(0, 14), f), 0, 0, 14), Pattern::kNot);
  }
}

TEST_F(HotspotTest, IkeCountsItsLengthFromTheIkeHeader) {
  // Message id 0 at 20, the length at 24; on 4500 after four marker bytes.
  const std::string ike = LeadingBytes({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x20, 0x22, 0x08,
                                 0, 0, 0, 0, 0, 0, 0, 40}, 40);
  const auto check = [&](uint16_t port, const std::string& bytes) {
    lyx::intrusive_ptr<testing::Wire> wire = FlowTo(kTransportUdp, port);
    wire->direction = 0;
    wire->DirectionBuffer().Append(bytes.data(), bytes.size());
    PktInfo p;
    Tuple t = wire->tuple;
    lyx::intrusive_ptr<Conn> conn(wire.get());
    return rig.own()->CheckIke(nullptr, p, t, conn);
  };
  EXPECT_EQ(check(500, ike), kDone);
  EXPECT_EQ(check(4500, ike), kNoMatch);
  EXPECT_EQ(check(4500, std::string(4, '\0') + ike), kDone);
  std::string second = ike;
  second[23] = 1;  // a later message
  EXPECT_EQ(check(500, second), kNoMatch);
  EXPECT_EQ(check(500, ike.substr(0, 27)), kNoMatch);
}

TEST(HotspotNames, TheServicesWebAndTlsNames) {
  testing::ClassifierRig<HotspotShieldInspector> rig;
  EXPECT_EQ(rig.NamedByHost("www.hotspotshield.com"), "HTTP HOTSPTSH");
  EXPECT_EQ(rig.NamedByHost("anchorfree.net"), "HTTP HOTSPTSH");
  EXPECT_EQ(rig.NamedByHost("hotspotshield.com.example"), "HTTP");
  EXPECT_EQ(rig.NamedByServerName("api.hotspotshield.com"), "SSL HOTSPTSH");
  EXPECT_EQ(rig.NamedByServerName("anchorfree.net"), "SSL");
}

TEST(HotspotDelivery, ADeliveryRequestNeedsTheEliteParameterOrTheSitesName) {
  testing::ClassifierRig<HotspotShieldInspector> rig;
  const auto named = [](const std::string& uri) {
    testing::FakeWebParent web;
    web.buffer.Append(uri.data(), uri.size());
    web.headers.push_back({"GET", web.Window(web.buffer.Begin(), uri.size())});
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    PktInfo p;
    Tuple t;
    return ThreadInstance<HotspotShieldInspector>()->CheckDeliveryUrl(&web, p, t, conn) == kDone;
  };
  EXPECT_TRUE(named("/delivery/ads?id=1&elite=0"));
  EXPECT_TRUE(named("/delivery/x?ref=hotspotshield.com"));
  EXPECT_FALSE(named("/delivery/x?id=1"));
}

TEST_F(HotspotTest, RulesLeaveWithTheInstance) { testing::ExpectRulesLeaveWithTheInstance(rig, 6); }

}  // namespace
}  // namespace zorv::hotspotshield

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(HotspotShieldInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<hotspotshield::HotspotShieldInspector>(
      {std::string("\x00\x0e\x20\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x00\x00", 16),
       std::string(32, '\x00') + std::string("\x80\x00\x00\x10", 4) + std::string(16, '\x01')});
}

}  // namespace
}  // namespace zorv::testing
