// The pcoip plug-in: the header words of a flow's first packets, the
// priorities of a recognised flow and the certificate rule.
#include <gtest/gtest.h>

#include <string>

#include "pcoip_inspector.h"
#include "testkit/attribute_subscriptions.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"
#include "testkit/web_test_support.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

using pcoip::PcoipInspector;
using pcoip::ReadPriorities;

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>(v & 0xFF)};
}

std::string Header(uint32_t w0, uint32_t w1, uint32_t w2, const std::string& rest = "payload") {
  return Be32(w0) + Be32(w1) + Be32(w2) + rest;
}

class PcoipTest : public ::testing::Test {
 protected:
  // A flow to 4172; metadata wanted when asked.
  lyx::intrusive_ptr<Wire> Open(bool metadata = false) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, PcoipInspector::kPcoipPort);
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }
  void Subscribe() {
    subscriptions.Add({"pcoip.session_priority", "pcoip.packet_priority"});
    rig.own()->ExitThread();
    rig.own()->Initialize();
  }
  PortRuleRig<PcoipInspector> rig{&PcoipInspector::InitPlugin};
  AttributeLog log;
  AttributeSubscriptions subscriptions;
};

TEST_F(PcoipTest, TheHeaderFields) {
  struct Case {
    uint16_t x;
    bool reported;
    int session;
    int packet;
  } cases[] = {
      {0x8600, true, 3, 0}, {0x81C0, true, 0, 7}, {0x8000, true, 0, 0},
      {0xE600, false, 3, 0}, {0x0600, false, 3, 0}, {0xA000, false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto p = ReadPriorities(c.x);
    EXPECT_EQ(p.reported, c.reported) << std::hex << c.x;
    EXPECT_EQ(p.session, c.session) << std::hex << c.x;
    EXPECT_EQ(p.packet, c.packet) << std::hex << c.x;
  }
}

TEST_F(PcoipTest, TheFirstPacketWaits) {
  ExpectFirstPieces(kTransportUdp, 4172,
                    {
                        {"twelve bytes", Header(1, 2, 3, ""), kMoreData, "IP UDP"},
                        {"eleven bytes", Header(1, 2, 3, "").substr(0, 11), kNoMatch, "IP UDP"},
                    });
}

TEST_F(PcoipTest, SequenceWordsOfTheSecondPacket) {
  struct Case {
    const char* what;
    std::string second;
    const char* names;
  } cases[] = {
      {"w1 advanced by 3", Header(0x11110000, 103, 7), "IP UDP PCOIP"},
      {"w1 advanced by 5", Header(0x11110000, 105, 7), "IP UDP PCOIP"},
      {"w1 advanced by 6", Header(0x11110000, 106, 7), "IP UDP"},
      {"w1 unchanged, w2 advanced by 1", Header(0x22220000, 100, 8), "IP UDP PCOIP"},
      {"w1 unchanged, w2 advanced by 6", Header(0x22220000, 100, 13), "IP UDP"},
      {"w0 and w1 unchanged, w2 behind", Header(0x11110000, 100, 6), "IP UDP"},
      {"eleven bytes", Header(0x11110000, 103, 7, "").substr(0, 11), "IP UDP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Open();
    EXPECT_EQ(w->Send(0, Header(0x11110000, 100, 7)), kMoreData) << c.what;
    w->Send(0, c.second);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.what;
  }
}

TEST_F(PcoipTest, EachDirectionIsComparedWithItsOwnFirstPacket) {
  lyx::intrusive_ptr<Wire> w = Open();
  EXPECT_EQ(w->Send(0, Header(5, 100, 7)), kMoreData);
  EXPECT_EQ(w->Send(1, Header(9, 500, 1)), kMoreData);
  w->Send(1, Header(9, 502, 1));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP PCOIP");
}

TEST_F(PcoipTest, WithoutSubscribersNothingIsDispatched) {
  lyx::intrusive_ptr<Wire> w = Open(true);
  w->Send(0, Header(0x86000000, 100, 7));
  EXPECT_EQ(w->Send(0, Header(0x86000000, 100, 8)), kDone);
  EXPECT_TRUE(log.values.empty());
}

TEST_F(PcoipTest, PrioritiesOfARecognisedFlow) {
  Subscribe();
  lyx::intrusive_ptr<Wire> w = Open(true);
  w->Send(0, Header(0x86000000, 100, 7));
  w->Send(0, Header(0x86000000, 100, 8));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP PCOIP");
  // Later packets of both directions; one without a report.
  w->Send(1, Header(0x81C00000, 1, 1));
  w->Send(0, Header(0xE6000000, 100, 9));
  w->Send(0, Header(0x82400000, 100, 10));
  EXPECT_EQ(ValuesOf(log, "pcoip.session_priority"),
            (std::vector<std::string>{"\x03", std::string(1, '\0'), "\x01"}));
  EXPECT_EQ(ValuesOf(log, "pcoip.packet_priority"),
            (std::vector<std::string>{std::string(1, '\0'), "\x07", "\x01"}));
}

TEST_F(PcoipTest, NoMetadataNoPriorities) {
  Subscribe();
  lyx::intrusive_ptr<Wire> w = Open(false);
  w->Send(0, Header(0x86000000, 100, 7));
  w->Send(0, Header(0x86000000, 100, 8));
  w->Send(0, Header(0x86000000, 100, 9));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP PCOIP");
  EXPECT_TRUE(log.values.empty());
}

TEST_F(PcoipTest, TheCertificateRuleWantsTheHostsPort) {
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  tuple.sport = 443;
  EXPECT_EQ(rig.own()->ClassifyTls(nullptr, packet, tuple, conn), kNoMatch);
  tuple.sport = 4172;
  EXPECT_EQ(rig.own()->ClassifyTls(nullptr, packet, tuple, conn), kDone);
  EXPECT_TRUE(conn->app_stack.Contains(rig.own()->protocol_id()));
}

TEST_F(PcoipTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 1u); }

TEST_F(PcoipTest, MutatedFlowsAreReadSafely) {
  Subscribe();
  const Session flow = {{0, Header(0x86000000, 100, 7)}, {1, Header(0x81C00000, 5, 5)}, {0, Header(0x86000000, 100, 8)},
                        {1, Header(0x81C00000, 5, 6)}, {0, Header(0x82400000, 100, 9)}};
  EXPECT_GT(ForEachMutation(flow,
                            [&](const Session& s) {
                              lyx::intrusive_ptr<Wire> w = Open(true);
                              for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
                            }),
            0u);
}

}  // namespace
}  // namespace zorv::testing
