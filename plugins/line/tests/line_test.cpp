// The line plug-in: the payload heuristics as tables over the packet's
// bytes, direction and packet counts, the call watch with its attributes,
// and the rule table's shape.
#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "line_inspector.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

std::string Sized(const char* head, size_t n, size_t size) {
  std::string s(head, n);
  s.resize(size, '\x11');
  return s;
}

struct Case {
  const char* what;
  std::string data;
  uint32_t direction;
  uint64_t mine;
  uint64_t theirs;
  LineVerdict verdict;
};

void Check(LineVerdict (*judge)(const LinePacket&), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(c.data.empty() || b.Append(c.data.data(), c.data.size()));
    LinePacket p;
    p.data = &b;
    p.size = c.data.size();
    p.direction = c.direction;
    p.mine = c.mine;
    p.theirs = c.theirs;
    EXPECT_EQ(judge(p), c.verdict) << c.what;
  }
}

const std::string kRequest = Sized("\xA7\xD7\x01\x82" "5", 5, 40);

TEST(LineHeuristics, CallRequestAndAnswer) {
  Check(&JudgeCallUdp, {
      {"first request", kRequest, 0, 1, 0, LineVerdict::Wait},
      {"second request, no answer", kRequest, 0, 2, 0, LineVerdict::LineCall},
      {"request with a letter", Sized("\xA7\xD7\x01\x82" "a", 5, 40), 0, 1, 0, LineVerdict::Refuse},
      {"request of 4 bytes", std::string("\xA7\xD7\x01\x82", 4), 0, 1, 0, LineVerdict::Refuse},
      {"request from the responder", kRequest, 1, 1, 0, LineVerdict::Refuse},
      {"answer", Sized("\xA7\xD7\x01\x82\xBA\x46", 6, 40), 1, 1, 1, LineVerdict::LineCall},
      {"answer that is a request", kRequest, 1, 1, 1, LineVerdict::Refuse},
      {"third packet", kRequest, 0, 3, 0, LineVerdict::Refuse},
  });
}

TEST(LineHeuristics, MediaHelloAndAnswerByExactSize) {
  Check(&JudgeMediaUdp, {
      {"73-byte hello", Sized("\xB6\x01\x00\x45", 4, 73), 0, 1, 0, LineVerdict::Wait},
      {"16-byte hello, second", Sized("\xB6\x09\x00\x0C", 4, 16), 0, 2, 0, LineVerdict::Wait},
      {"74-byte hello", Sized("\xB6\x01\x00\x45", 4, 74), 0, 1, 0, LineVerdict::Refuse},
      {"34-byte answer", Sized("\xB6\x02\x00\x05", 4, 34), 1, 1, 1, LineVerdict::LineMediaCall},
      {"23-byte answer", Sized("\xB6\x0A\x00\x13", 4, 23), 1, 1, 2, LineVerdict::LineMediaCall},
      {"35-byte answer", Sized("\xB6\x02\x00\x05", 4, 35), 1, 1, 1, LineVerdict::Refuse},
      {"answer after three hellos", Sized("\xB6\x02\x00\x05", 4, 34), 1, 1, 3, LineVerdict::Refuse},
      {"other lead byte", Sized("\xB7\x01\x00\x45", 4, 73), 0, 1, 0, LineVerdict::Refuse},
  });
}

TEST(LineHeuristics, RtpLikeMediaAtTheSecondPacket) {
  const std::string media = Sized("\x80\x78\x00\x01\x00\x00\x00\x40", 8, 60);
  Check(&JudgeRtpUdp, {
      {"first packet", media, 0, 1, 0, LineVerdict::Wait},
      {"second packet, other direction", media, 1, 1, 1, LineVerdict::LineMedia},
      {"second packet, same direction", media, 0, 2, 0, LineVerdict::LineMedia},
      {"byte 7 = 0x41", Sized("\x80\x78\x00\x01\x00\x00\x00\x41", 8, 60), 0, 1, 0, LineVerdict::Refuse},
      {"timestamp above 16 bits", Sized("\x80\x78\x00\x01\x00\x01\x00\x40", 8, 60), 0, 1, 0, LineVerdict::Refuse},
      {"7 bytes", Sized("\x80\x78\x00\x01\x00\x00\x00", 7, 7), 0, 1, 0, LineVerdict::Refuse},
  });
}

TEST(LineHeuristics, TcpHelloAndFixedSizes) {
  Check(&JudgeTcpHello, {
      {"hello 0100", std::string("\x80\x02\x00\x01\x00", 5), 0, 1, 0, LineVerdict::Wait},
      {"hello 0600", std::string("\x80\x02\x00\x06\x00", 5), 0, 1, 0, LineVerdict::Wait},
      {"hello 0200", std::string("\x80\x02\x00\x02\x00", 5), 0, 1, 0, LineVerdict::Refuse},
      {"second packet", std::string("\x78\xBB\xDF\xA2\x51", 5), 0, 2, 0, LineVerdict::Line},
      {"answer", std::string("\x80\x02\x00\x04\x01\x00", 6), 1, 1, 1, LineVerdict::Line},
      {"answer of 5 bytes", std::string("\x80\x02\x00\x04\x01", 5), 1, 1, 1, LineVerdict::Refuse},
  });
  Check(&JudgeTcpFixed, {
      {"85-byte hello", Sized("\x5D\x00\x00\x51", 4, 85), 0, 1, 0, LineVerdict::Wait},
      {"69-byte hello", Sized("\x59\x00\x00\x41", 4, 69), 0, 1, 0, LineVerdict::Wait},
      {"101-byte answer", Sized("\x59\x00\x00\x61", 4, 101), 1, 1, 1, LineVerdict::Line},
      {"100-byte answer", Sized("\x59\x00\x00\x61", 4, 100), 1, 1, 1, LineVerdict::Refuse},
      {"hello from the responder", Sized("\x5D\x00\x00\x51", 4, 85), 1, 1, 0, LineVerdict::Refuse},
  });
}

TEST(LineRules, SixtyThreeRowsWithTheirStores) {
  uint32_t rows = 0, tls = 0, weak = 0;
  for (const ServiceRule<LineInspector>* r = LineInspector::kServiceRules; r->key; ++r) {
    ++rows;
    tls += (r->stores & StoreTls) != 0;
    weak += r->priority == kPriorityWeak;
  }
  EXPECT_EQ(rows, 63u);
  EXPECT_EQ(tls, 3u);    // rows 4, 5 and 11
  EXPECT_EQ(weak, 46u);  // 2 user agents, 12 download paths, 32 game agents
  EXPECT_EQ(std::string(LineInspector::kGameDownloadHost).size(), 18u);
}

class LineCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {LineInspector::kAttemptAttr, LineInspector::kRingingAttr, LineInspector::kSuccessAttr})
      ASSERT_TRUE(SubscribeAttribute(name)) << name;
    line()->ExitThread();
    line()->Initialize();
  }
  void TearDown() override {
    for (const char* name : {LineInspector::kAttemptAttr, LineInspector::kRingingAttr, LineInspector::kSuccessAttr})
      UnsubscribeAttribute(name);
  }
  LineInspector* line() const { return rig_.own(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const AttributeLog::Value& v : log_.values) out.push_back(v.name);
    return out;
  }

  PortRuleRig<LineInspector> rig_{&LineInspector::InitPlugin};
  AttributeLog log_;
};

TEST_F(LineCallTest, RingingKeepsWatchingAndSuccessEndsTheWatch) {
  lyx::intrusive_ptr<Wire> w = FlowTo(17, 30100);
  w->flags |= ConnFlags::Metadata;
  EXPECT_EQ(w->Send(0, Sized("\xB6\x01\x00\x45", 4, 73)), uint32_t{kMoreData});
  EXPECT_EQ(w->Send(1, Sized("\xB6\x02\x00\x05", 4, 34)) & kKeepAttributes, kKeepAttributes);
  EXPECT_EQ(w->app_stack.Current(), line()->linemdia_id());
  w->Send(1, Sized("\xB6\x07\x00\x08", 4, 12));
  w->Send(1, Sized("\xB6\x07\x00\x08", 4, 12));
  w->Send(0, Sized("\xB6\x06\x00\x08", 4, 12));
  w->Send(1, Sized("\xB6\x07\x00\x08", 4, 12));  // nobody watches any more
  w->Send(0, Sized("\xB6\x06\x00\x08", 4, 12));
  EXPECT_EQ(Names(), (std::vector<std::string>{"line.call.ringing", "line.call.ringing", "line.call.success"}));
}

TEST_F(LineCallTest, AttemptOnlyWhenAttributesAreWanted) {
  lyx::intrusive_ptr<Wire> quiet = FlowTo(17, 29070);
  quiet->Send(0, kRequest);
  quiet->Send(0, kRequest);
  EXPECT_EQ(quiet->app_stack.Current(), line()->line_id());
  EXPECT_TRUE(log_.values.empty());

  lyx::intrusive_ptr<Wire> w = FlowTo(17, 29070, 40001);
  w->flags |= ConnFlags::Metadata;
  w->Send(0, kRequest);
  w->Send(1, Sized("\xA7\xD7\x01\x82\xBA\x46", 6, 40));
  EXPECT_EQ(Names(), (std::vector<std::string>{"line.call.attempt"}));
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(LineInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<LineInspector>(
      {std::string("\xa7\xd7\x01\x82", 4) + "5abcdef", std::string("\xb6\x09\x00\x0c", 4) + std::string(12, '\x01'),
       std::string("\x80\x78\x00\x01\x00\x00\x00\x00", 8), std::string("\x80\x02\x00\x01\x00", 5),
       std::string("\x59\x00\x00\x41", 4) + std::string(65, '\x02')});
}

}  // namespace
}  // namespace zorv::testing
