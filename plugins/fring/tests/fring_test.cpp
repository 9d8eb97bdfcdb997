// The fring plug-in: the TCP opening, the UDP message table over size,
// first bytes, direction and counts, the echo and repeat tests on kept
// datagrams, the template URLs, flows through the port rules, and the
// rule table's shape.
#include <string>
#include <vector>

#include "testkit/app_stack_support.h"
#include "testkit/packet_view_support.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "fring_inspector.h"
#include "zorv/flow_buffer.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

std::string Sized(const std::string& head, size_t size, char fill = '\x11') {
  std::string s = head;
  s.resize(size, fill);
  return s;
}

// Byte 6 set, the rest filler.
std::string WithByte6(const std::string& head, size_t size, char six) {
  std::string s = Sized(head, size);
  s[6] = six;
  return s;
}

const std::string kOpening("\x01\x00\x05\x02", 4);
const std::string kProbe = "PL" + std::string("0123456789");  // 12 bytes

TEST(FringTcp, OpeningMessage) {
  struct Case {
    const char* what;
    std::string data;
    uint32_t direction;
    FringVerdict verdict;
  } cases[] = {
      {"27 bytes from the opener", Sized(kOpening, 27), 0, FringVerdict::Fring},
      {"28 bytes", Sized(kOpening, 28), 0, FringVerdict::Refuse},
      {"from the responder", Sized(kOpening, 27), 1, FringVerdict::Refuse},
      {"other value", Sized(std::string("\x01\x00\x05\x03", 4), 27), 0, FringVerdict::Refuse},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    EXPECT_EQ(JudgeFringTcp(ViewOf(b, c.data, c.direction, 1)), c.verdict) << c.what;
  }
}

TEST(FringUdp, MessageTable) {
  struct Case {
    const char* what;
    std::string data;
    uint32_t direction;
    uint64_t mine;
    FringVerdict verdict;
  } cases[] = {
      {"P from the opener", "P", 0, 1, FringVerdict::Wait},
      {"E from the responder", "E", 1, 1, FringVerdict::Wait},
      {"E from the opener", "E", 0, 1, FringVerdict::Refuse},
      {"P as second packet", "P", 0, 2, FringVerdict::Refuse},
      {"PP", "PP", 0, 1, FringVerdict::Wait},
      {"PP from the responder", "PP", 1, 1, FringVerdict::Refuse},
      {"58-byte A, second packet", WithByte6("A", 58, 4), 0, 2, FringVerdict::FringMedia},
      {"58-byte A, first packet", WithByte6("A", 58, 4), 0, 1, FringVerdict::Refuse},
      {"58-byte A, byte 6 = 5", WithByte6("A", 58, 5), 0, 2, FringVerdict::Refuse},
      {"58-byte P", WithByte6("P", 58, 4), 0, 2, FringVerdict::Refuse},
      {"134 bytes 41 98", WithByte6("\x41\x98", 134, 0x3C), 0, 1, FringVerdict::FringMedia},
      {"134 bytes 41 18", WithByte6("\x41\x18", 134, 0x3C), 0, 5, FringVerdict::FringMedia},
      {"134 bytes 41 19", WithByte6("\x41\x19", 134, 0x3C), 0, 1, FringVerdict::Refuse},
      {"134 bytes from the responder", WithByte6("\x41\x98", 134, 0x3C), 1, 1, FringVerdict::Refuse},
      {"PL kept", kProbe, 0, 1, FringVerdict::Keep},
      {"PL from the responder kept", kProbe, 1, 1, FringVerdict::Keep},
      {"18-byte PL", Sized("PL", 18), 0, 1, FringVerdict::Refuse},
      {"PL as third packet", kProbe, 0, 3, FringVerdict::Refuse},
      {"PX", "PX0123", 0, 1, FringVerdict::Refuse},
      {"first byte X", "XL0123", 0, 1, FringVerdict::Refuse},
      {"empty", "", 0, 1, FringVerdict::Refuse},
  };
  for (const Case& c : cases) {
    FlowBuffer mine, other;
    EXPECT_EQ(JudgeFringUdp(ViewOf(mine, c.data, c.direction, c.mine), mine, other), c.verdict) << c.what;
  }
}

// A second datagram judged against a kept first one (`kept` in this
// direction's buffer, `other` in the opposite one).
FringVerdict Second(const std::string& kept, const std::string& data, uint32_t direction, const std::string& other) {
  FlowBuffer mine, theirs;
  if (!kept.empty()) mine.Append(kept.data(), kept.size());
  if (!other.empty()) theirs.Append(other.data(), other.size());
  return JudgeFringUdp(ViewOf(mine, data, direction, kept.empty() ? 1 : 2), mine, theirs);
}

TEST(FringUdp, RepeatAndEchoOfTheKeptProbe) {
  EXPECT_EQ(Second(kProbe, kProbe, 0, ""), FringVerdict::FringMedia);
  EXPECT_EQ(Second(kProbe, "PL012345678X", 0, ""), FringVerdict::Refuse);
  EXPECT_EQ(Second(kProbe, "PL01234", 0, ""), FringVerdict::Refuse);
  // Nothing kept before: the datagram is not compared with itself.
  EXPECT_EQ(Second("P", kProbe, 0, ""), FringVerdict::Refuse);
  EXPECT_EQ(Second("", "EL0123456789", 1, kProbe), FringVerdict::FringMedia);
  EXPECT_EQ(Second("", "EL0123456780", 1, kProbe), FringVerdict::Refuse);
  EXPECT_EQ(Second("", "EL012345678", 1, kProbe), FringVerdict::Refuse);
  EXPECT_EQ(Second("", "EL0123456789", 1, ""), FringVerdict::Refuse);
  EXPECT_EQ(Second("", "EL0123456789", 0, kProbe), FringVerdict::Refuse);  // EL from the opener
}

TEST(FringWeb, TemplateUrls) {
  const std::string prefix = "/skypePTT/template/";
  const std::string server_list =
      prefix + "genGetPCServerA11.xml?imeiPar=" + std::string(15, '3') + "&versionPar=1";  // 77
  struct Case {
    const char* what;
    std::string url;
    FringVerdict verdict;
  } cases[] = {
      {"registration, 77 bytes", prefix + "regUserReqEnE.xml?data=" + std::string(35, 'q'), FringVerdict::Fring},
      {"registration, 76 bytes", prefix + "regUserReqEnE.xml?data=" + std::string(34, 'q'), FringVerdict::Refuse},
      {"server list", server_list, FringVerdict::Fring},
      {"server list, version one byte late",
       prefix + "genGetPCServerA11.xml?imeiPar=" + std::string(16, '3') + "&versionPar=", FringVerdict::Refuse},
      {"other template", prefix + std::string(60, 'z'), FringVerdict::Refuse},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.url.data(), c.url.size()));
    EXPECT_EQ(JudgeTemplateUrl(FlowString(&b, 0, c.url.size())), c.verdict) << c.what;
  }
  EXPECT_EQ(server_list.size(), 77u);
}

TEST(FringRules, SixRowsWithTheirStores) {
  uint32_t http = 0, tls = 0;
  for (const ServiceRule<FringInspector>* r = FringInspector::kServiceRules; r->key; ++r) {
    http += (r->stores & StoreHttp) != 0;
    tls += (r->stores & StoreTls) != 0;
    EXPECT_EQ(r->priority, kPriorityDefault) << r->value;
  }
  EXPECT_EQ(http, 5u);
  EXPECT_EQ(tls, 1u);
}

class FringFlowTest : public ::testing::Test {
 protected:
  FringInspector* fring() const { return rig_.own(); }
  PortRuleRig<FringInspector> rig_{&FringInspector::InitPlugin};
};

TEST_F(FringFlowTest, PortRulesAndTeardown) {
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  ExpectTeardownAfterTheStoreEnded<FringInspector>(rig_.ports.get(), 2);
}

TEST_F(FringFlowTest, ProbesThenAnnounceGivesServiceAndMedia) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 5060);
  EXPECT_EQ(w->Send(0, "P"), uint32_t{kMoreData});
  EXPECT_EQ(w->Send(1, "E"), uint32_t{kMoreData});
  EXPECT_EQ(w->Send(0, WithByte6("A", 58, 4)) & kDone, uint32_t{kDone});
  EXPECT_EQ(w->app_stack.Current(), fring()->fring_id());
  const std::vector<int32_t> stack = Entries(w->app_stack);
  ASSERT_GE(stack.size(), 2u);
  EXPECT_EQ(stack[stack.size() - 2], fring()->fring_id());
  EXPECT_EQ(stack.back(), fring()->fringav_id());
}

TEST_F(FringFlowTest, KeptProbeRepeatedAndEchoed) {
  lyx::intrusive_ptr<Wire> repeat = FlowTo(kTransportUdp, 7000);
  EXPECT_EQ(repeat->Send(0, kProbe), uint32_t{kMoreData});
  EXPECT_EQ(repeat->Send(0, kProbe) & kDone, uint32_t{kDone});
  EXPECT_EQ(Entries(repeat->app_stack).back(), fring()->fringav_id());

  lyx::intrusive_ptr<Wire> echo = FlowTo(kTransportUdp, 7000, 40001);
  EXPECT_EQ(echo->Send(0, kProbe), uint32_t{kMoreData});
  EXPECT_EQ(echo->Send(1, "EL0123456789") & kDone, uint32_t{kDone});
  EXPECT_EQ(Entries(echo->app_stack).back(), fring()->fringav_id());

  lyx::intrusive_ptr<Wire> changed = FlowTo(kTransportUdp, 7000, 40002);
  EXPECT_EQ(changed->Send(0, kProbe), uint32_t{kMoreData});
  changed->Send(0, "PL012345678X");
  EXPECT_NE(changed->app_stack.Current(), fring()->fring_id());
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// First data a rule's test refuses is refused by its first call; the
// bodies are the TCP opening, the probes and the media datagram.
TEST(FringFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<FringInspector> rig{&FringInspector::InitPlugin};
  std::string media(134, 'm');
  media.replace(0, 2, "\x41\x98");
  media[6] = 0x3C;
  EXPECT_GT(rig.SweepRefusals({.bodies = {std::string("\x01\x00\x05\x02", 4) + std::string(23, 'o'), "PP", "PLxyz",
                                          "ELxyz", media}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing
