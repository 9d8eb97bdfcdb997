// The wechat plug-in: the message header, heartbeat and media tests as
// tables, and the pushes that keep WECHAT current.
#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "wechat_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Message(uint32_t length, uint32_t command, uint32_t mark) {
  return Be32(length) + Be32(0x00100001) + Be32(command) + Be32(mark);
}
const std::string kHeartbeat("\x73\xEA\x68\xFB\x03\x04\x00\x00", 8);

struct Case {
  const char* what;
  std::string data;
  uint32_t direction;
  uint64_t start;  // stream offset of the unread data
  uint64_t theirs;
  WechatVerdict verdict;
};

void Check(WechatVerdict (*judge)(const WechatPacket&), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FlowBuffer b;
    // Earlier (consumed) data of the stream comes before the packet.
    const std::string earlier(c.start, '\0');
    ASSERT_TRUE((earlier + c.data).empty() || b.Append((earlier + c.data).data(), c.start + c.data.size()));
    WechatPacket p;
    p.data = &b;
    p.start = c.start;
    p.size = c.data.size();
    p.direction = c.direction;
    p.theirs = c.theirs;
    EXPECT_EQ(judge(p), c.verdict) << c.what;
  }
}

TEST(WechatPackets, MessageHeader) {
  Check(&JudgeMessage, {
      {"log-in", Message(16, 6, 0x7FFFFFFF), 0, 0, 0, WechatVerdict::Login},
      {"first message, not a log-in", Message(16, 6, 0), 0, 0, 0, WechatVerdict::Wait},
      {"a later message", Message(16, 6, 0), 0, 16, 0, WechatVerdict::Message},
      {"length 17 in 16 bytes", Message(17, 6, 0x7FFFFFFF), 0, 0, 0, WechatVerdict::Refuse},
      {"command 256", Message(16, 0x100, 0x7FFFFFFF), 0, 0, 0, WechatVerdict::Refuse},
      {"other magic", Be32(16) + Be32(0x00100002) + Be32(6) + Be32(0x7FFFFFFF), 0, 0, 0, WechatVerdict::Refuse},
      {"15 bytes", Message(15, 6, 0).substr(0, 15), 0, 0, 0, WechatVerdict::Refuse},
      {"answer before the initiator", Message(16, 0x3B9ACA01, 0), 1, 0, 0, WechatVerdict::Refuse},
      {"answer", Message(16, 0x3B9ACA01, 0), 1, 0, 1, WechatVerdict::Message},
      {"answer with another command", Message(16, 0x3B9ACB01, 0), 1, 0, 1, WechatVerdict::Refuse},
  });
}

TEST(WechatPackets, HeartbeatIsExactlyEightBytes) {
  Check(&JudgeHeartbeat, {
      {"heartbeat", kHeartbeat, 0, 0, 0, WechatVerdict::Heartbeat},
      {"from the responder", kHeartbeat, 1, 0, 1, WechatVerdict::Heartbeat},
      {"9 bytes", kHeartbeat + "x", 0, 0, 0, WechatVerdict::Refuse},
      {"7 bytes", kHeartbeat.substr(0, 7), 0, 0, 0, WechatVerdict::Refuse},
  });
}

TEST(WechatPackets, MediaFormsFromTheInitiator) {
  const std::string first("\xD0\x0A\x00\x0A\x06\x08\x02\x10", 8);
  Check(&JudgeMedia, {
      {"first form", first, 0, 0, 0, WechatVerdict::Media},
      {"first form, D1", std::string("\xD1\x0A\x7F\x0A\x06\x08\x02\x10", 8), 0, 0, 0, WechatVerdict::Media},
      {"first form from the responder", first, 1, 0, 1, WechatVerdict::Refuse},
      {"first form cut to 7 bytes", first.substr(0, 7), 0, 0, 0, WechatVerdict::Refuse},
      {"second form", std::string("\xA1\x08\x01\x02\xC6\x8A\x0E", 7), 0, 0, 0, WechatVerdict::Media},
      {"second form, A0 E0", std::string("\xA0\x08\x01\x02\xE0\x8A\x0E", 7), 0, 0, 0, WechatVerdict::Media},
      {"second form, byte 4 C7", std::string("\xA1\x08\x01\x02\xC7\x8A\x0E", 7), 0, 0, 0, WechatVerdict::Refuse},
      {"second form cut to 6 bytes", std::string("\xA1\x08\x01\x02\xC6\x8A", 6), 0, 0, 0, WechatVerdict::Refuse},
  });
}

TEST(WechatInspectorTest, WechatStaysCurrentBehindEverySubType) {
  PortRuleRig<WechatInspector> rig{&WechatInspector::InitPlugin};
  const int32_t wechat = rig.own()->wechat_id();
  struct Flow {
    uint8_t proto;
    uint16_t port;
    std::string first;
    const char* sub;
  };
  const Flow flows[] = {
      {6, 8080, Message(16, 6, 0x7FFFFFFF), "WC_LOGIN"},
      {6, 14000, kHeartbeat, "WC_HRTBT"},
      {17, 16285, std::string("\xA1\x08\x01\x02\xC0\x8A\x0E", 7), "WC_MEDIA"},
  };
  uint16_t client = 41000;
  for (const Flow& f : flows) {
    lyx::intrusive_ptr<Wire> w = FlowTo(f.proto, f.port, client++);
    w->Send(0, f.first);
    EXPECT_EQ(w->app_stack.Current(), wechat) << f.sub;
    ASSERT_FALSE(w->app_stack.empty());
    EXPECT_EQ(*w->app_stack.back(), GetProtocolId(f.sub)) << f.sub;
  }
  // A message that waits: the next one of the direction is WC_MESG.
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 14001, client++);
  EXPECT_EQ(w->Send(0, Message(16, 6, 0)), uint32_t{kMoreData});
  w->Send(0, Message(16, 6, 1));
  EXPECT_EQ(w->app_stack.Current(), wechat);
  EXPECT_EQ(*w->app_stack.back(), GetProtocolId("WC_MESG"));
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(WechatInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<WechatInspector>(
      {std::string("\x00\x00\x00\x10\x00\x10\x00\x01\x00\x00\x00\x01\x7f\xff\xff\xff", 16),
       std::string("\x73\xea\x68\xfb\x03\x04\x00\x00", 8), std::string("\xd0\x0a\x00\x0a\x06\x08\x02\x10", 8)});
}

}  // namespace
}  // namespace zorv::testing
