// The sina plug-in on the test thread: the two datagram signatures at
// their edges and on flows of the port rules, the portal's web rules, the
// media clients' header, and that teardown removes every rule.
#include <gtest/gtest.h>

#include <string>

#include "testkit/classifier_rig.h"
#include "testkit/packet_view_support.h"
#include "pktbuild/raw_bytes.h"
#include "testkit/mutation_support.h"
#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "sina_inspector.h"

namespace zorv::testing {
namespace {

using pktbuild::RawString;

using Datagram = SinaInspector::Datagram;

// 00 00, the length, two kind bytes, sixteen non-zero bytes, a free byte,
// byte 23 and a tail that makes up the length.
std::string AnyPort(size_t length, int kind_high = 0x00, int kind_low = 0x17, int at23 = 0, char run = 'r') {
  const int high = static_cast<int>(length >> 8);
  const int low = static_cast<int>(length & 0xFF);
  std::string d = RawString({0, 0, high, low, kind_high, kind_low});
  d += std::string(16, run);
  d += "x";
  d += static_cast<char>(at23);
  d.resize(length, 't');
  return d;
}

Datagram AnyPortVerdict(const std::string& d) {
  FlowBuffer b;
  return SinaInspector::ClassifyAnyPortDatagram(ViewOf(b, d, 0, 1));
}

TEST(SinaDatagrams, TheAnyPortShape) {
  struct Case {
    const char* what;
    std::string d;
    Datagram verdict;
  };
  std::string bad_length = AnyPort(24);
  bad_length[3] = 25;
  std::string not_zero = AnyPort(24);
  not_zero[1] = 1;
  std::string zero_in_run = AnyPort(24);
  zero_in_run[21] = 0;
  const Case cases[] = {
      {"24 bytes", AnyPort(24, 0xAB, 0xCD), Datagram::kYes},
      {"23 bytes", AnyPort(23), Datagram::kNo},
      {"the length field one more", bad_length, Datagram::kNo},
      {"byte 1 not zero", not_zero, Datagram::kNo},
      {"a zero at 21", zero_in_run, Datagram::kNo},
      {"byte 23 not zero", AnyPort(24, 0, 0x17, 1), Datagram::kNo},
      {"34 bytes, kind 00 17", AnyPort(34, 0x00, 0x17), Datagram::kYes},
      {"34 bytes, kind 01 16", AnyPort(34, 0x01, 0x16), Datagram::kYes},
      {"34 bytes, kind 01 17", AnyPort(34, 0x01, 0x17), Datagram::kNo},
      {"35 bytes, any kind", AnyPort(35, 0x01, 0x17), Datagram::kYes},
      {"1062 bytes, kind 02 00", AnyPort(1062, 0x02, 0x00), Datagram::kNo},
      {"1062 bytes, kind 01 16", AnyPort(1062, 0x01, 0x16), Datagram::kYes},
  };
  for (const Case& c : cases) EXPECT_EQ(AnyPortVerdict(c.d), c.verdict) << c.what;
}

TEST(SinaDatagrams, TheMediaPortShapes) {
  const std::string opening_final = RawString({0x0A, 0xE1, 0x0B, 1, 2, 3, 4, 5, 6, 0, 0});
  const std::string opening_wait = RawString({0x09, 0xE1, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8});
  const std::string keep_alive = RawString({0x34, 0xE1, 0x0B, 9, 9, 0, 0}) + std::string(33, 'k');
  const std::string answer = RawString({0x35, 0x00, 0x0B}) + std::string(15, 'a');
  struct Case {
    const char* what;
    std::string earlier;  // bytes of the direction before this datagram
    std::string d;
    uint32_t direction;
    uint64_t packets;
    Datagram verdict;
  };
  const Case cases[] = {
      {"the final opening", "", opening_final, 0, 1, Datagram::kYes},
      {"the final opening with 01 at 10", "", opening_final.substr(0, 10) + "\x01", 0, 1, Datagram::kNo},
      {"the waiting opening", "", opening_wait, 0, 1, Datagram::kWait},
      {"an opening without E1 0B", "", RawString({0x0A, 0xE1, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0}), 0, 1, Datagram::kNo},
      {"the final opening as a later datagram", "ab", opening_final, 0, 2, Datagram::kNo},
      {"a keep-alive", opening_wait, keep_alive, 0, 2, Datagram::kWait},
      {"a keep-alive as the fifth datagram", opening_wait, keep_alive, 0, 5, Datagram::kNo},
      {"a keep-alive of 41 bytes", opening_wait, keep_alive + "k", 0, 2, Datagram::kNo},
      {"the answer of 18 bytes", "", answer, 1, 1, Datagram::kYes},
      {"the answer of 17 bytes", "", answer.substr(0, 17), 1, 1, Datagram::kNo},
      {"the answer with 0C third", "", RawString({0x35, 0, 0x0C}) + std::string(15, 'a'), 1, 1, Datagram::kNo},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    if (!c.earlier.empty()) ASSERT_TRUE(b.Append(c.earlier.data(), c.earlier.size()));
    EXPECT_EQ(SinaInspector::ClassifyMediaPortDatagram(ViewOf(b, c.d, c.direction, c.packets)), c.verdict) << c.what;
  }
}

class SinaTest : public ::testing::Test {
 protected:
  PublishedPortStore store;
  ClassifierRig<SinaInspector> rig;
  SinaInspector* own() const { return ThreadInstance<SinaInspector>(); }
  bool Video(Wire& w) const { return w.app_stack.Contains(own()->video_id()); }
};

TEST_F(SinaTest, AMediaPortOpeningThatWaitsThenTheServersAnswer) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 50001);
  EXPECT_EQ(w->Send(0, RawString({0x09, 0xE1, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8})) & kMoreData, kMoreData);
  EXPECT_FALSE(Video(*w));
  w->Send(0, RawString({0x34, 0xE1, 0x0B, 9, 9, 0, 0}) + std::string(33, 'k'));
  EXPECT_FALSE(Video(*w));
  w->Send(1, RawString({0x35, 0x00, 0x0B}) + std::string(15, 'a'));
  EXPECT_TRUE(Video(*w));
  // Not on another port.
  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportUdp, 50003);
  other->Send(0, RawString({0x0A, 0xE1, 0x0B, 1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_FALSE(Video(*other));
  // The any-port shape on any port.
  lyx::intrusive_ptr<Wire> any = FlowTo(kTransportUdp, 7000);
  any->Send(0, AnyPort(24));
  EXPECT_TRUE(Video(*any));
}

TEST_F(SinaTest, ThePortalsRulesAndTheMediaHeader) {
  rig.ExpectHeaders({
      {"Host", "news.sina.com.cn", "HTTP SINA"},
      {"Host", "sina.com.cn", "HTTP SINA"},
      {"Host", "n.sinaimg.cn", "HTTP SINA"},
      {"Host", "sina.net", "HTTP"},
      {"Host", "notsina.com", "HTTP"},
      {"Referer", "http://www.sina.com.cn/", "HTTP SINA"},
      {"Referer", "http://www.sina.com.cn/news", "HTTP"},
      {"Referer", "http://music.sina.com.cn/yueku/", "HTTP SINA"},
      {"X-Requester", "iPhone-client", "HTTP SINA SINAVID"},
  });
  EXPECT_EQ(rig.NamedByServerName("login.sina.com.cn"), "SSL SINA");
  EXPECT_EQ(rig.NamedByServerName("login.sina.com"), "SSL");
  // SINA on top already: the media header adds nothing.
  EXPECT_EQ(rig.NamedByHeader("X-Requester", "x", "SINA"), "SINA");
}

TEST_F(SinaTest, HostileVariantsOfTheMediaFlows) {
  const Session media = {{0, RawString({0x09, 0xE1, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8})},
                         {0, RawString({0x34, 0xE1, 0x0B, 9, 9, 0, 0}) + std::string(33, 'k')},
                         {1, RawString({0x35, 0x00, 0x0B}) + std::string(15, 'a')}};
  const Session any = {{0, AnyPort(34, 0x01, 0x16)}, {1, AnyPort(24)}};
  uint64_t fed = 0;
  for (uint16_t port : {uint16_t{50001}, uint16_t{7000}}) {
    for (const Session* s : {&media, &any}) {
      fed += ForEachMutation(*s, [&](const Session& variant) {
        lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, port);
        for (const SessionStep& step : variant) w->Send(step.direction, step.bytes);
      }, 100);
    }
  }
  EXPECT_GT(fed, 0u);
}

TEST_F(SinaTest, TeardownRemovesEveryRule) {
  EXPECT_EQ(store.ports->RuleCount(), 3u);
  EXPECT_EQ(rig.http->RuleCount(), 20u);
  EXPECT_EQ(rig.tls.rules.size(), 1u);
  rig.Destroy();
  EXPECT_EQ(store.ports->RuleCount(), 0u);
  EXPECT_EQ(rig.http->RuleCount(), 0u);
  EXPECT_TRUE(rig.tls.rules.empty());
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(SinaInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<SinaInspector>({std::string(
      "\x00\x00\x00\x18\x00\x17\x61\x62\x63\x64\x65\x66\x67\x68\x69\x6a\x6b\x6c\x6d\x6e\x6f\x70\x71\x00", 24)});
}

}  // namespace
}  // namespace zorv::testing
