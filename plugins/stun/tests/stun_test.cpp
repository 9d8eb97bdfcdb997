// The stun plug-in: the three message forms, the key and IP-and-port rule
// stores, TURN relay unwrapping into the child classifier, teardown.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "testkit/port_rule_rig.h"
#include "stun_dpi.h"
#include "stun_inspector.h"
#include "stack_names.h"
#include "stun_wire.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/stun/stun_parent.h"
#include "framework/stun/stun_rules.h"
#include "zorv/sync_event.h"

namespace zorv::testing {
namespace {

using namespace stunwire;

// A rule of the key or IP-and-port store: records what it is shown and
// answers `answer`.
struct Recorder : Inspector {
  explicit Recorder(uint32_t a) : answer(a) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    IStunParent* stun = StunParentOf(parent);
    stun_parent = stun != nullptr;
    lengths.push_back(packet.Remaining());
    if (stun && conn) {
      FlowBuffer& b = conn->DirectionBuffer();
      uint64_t offset = 0, length = 0;
      if (stun->FindAttribute(b, 0x8070, offset, length)) {
        version.assign(length, '\0');
        b.Copy(&version[0], b.LastDeliveredOffset() + offset, length);
      }
    }
    return answer;
  }
  uint32_t answer;
  int calls = 0;
  bool stun_parent = false;
  std::vector<uint32_t> lengths;
  std::string version;
};

// A stand-in media recogniser of the test's own, on any UDP port: names
// version-2 RTP headers "RTP" and records every payload length it sees.
struct MediaRule : Inspector {
  uint32_t Inspect(ParentDpi*, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    lengths.push_back(packet.Remaining());
    if (!conn || packet.Remaining() < 12 || (packet.data[packet.offset] >> 6) != 2) return answer_other;
    conn->app_stack.Push(GetProtocolId("RTP"), true);
    return kDone;
  }
  uint32_t answer_other = kNoMatch;
  std::vector<uint32_t> lengths;
};

class StunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RegisterProtocol("RTP")); }

  StunInspector* stun() const { return rig.own(); }
  lyx::intrusive_ptr<Wire> Flow(uint16_t port = 3478) { return FlowTo(kTransportUdp, port); }
  static StunDpi* DpiOf(Wire& w, uint8_t d) {
    return static_cast<StunDpi*>(w.pending_callback(d).object());
  }
  // The media rule in the store every classifier, the child's too, builds
  // its chain from.
  void AddMediaRule(MediaRule* rule) { ASSERT_TRUE(AddPortRule(rig.ports.get(), 17, rule, 0)); }
  void RemoveMediaRule(MediaRule* rule) { EXPECT_TRUE(RemovePortRule(rig.ports.get(), 17, rule, 0)); }

  PortRuleRig<StunInspector> rig{&StunInspector::InitPlugin};
};

TEST_F(StunTest, TheThreeMessageFormsAreNamedAndNothingElse) {
  const std::string binding = Message(0x0001, "");
  struct Case {
    const char* what;
    std::string bytes;
    bool named;
  } cases[] = {
      {"20-byte Binding request with the cookie", binding, true},
      {"length 4 with only the header present", binding.substr(0, 2) + U16(4) + binding.substr(4), false},
      {"length 4 with its attribute", Message(0x0001, Attr(0x0024, U32(7))), true},
      {"top type bits set", Message(0x4001, ""), false},
      {"cookie, length not a multiple of 4, unknown type", Message(0x0004, "ab"), false},
      {"classic Binding error response", Classic(0x0111, ""), true},
      {"classic Shared Secret request", Classic(0x0002, ""), true},
      {"classic type not in the list", Classic(0x0004, ""), false},
      {"early TURN Allocate request", Classic(0x0003, ""), true},
      {"early TURN Allocate response", Classic(0x0103, ""), true},
      {"19 bytes", binding.substr(0, 19), false},
      {"one byte past the length", binding + "x", false},
      {"text", "GET / HTTP/1.0\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Flow(40001);
    const uint32_t state = w->Send(0, c.bytes);
    EXPECT_EQ(ProtocolNames(w->app_stack) == "IP UDP STUN", c.named) << c.what << ": " << ProtocolNames(w->app_stack);
    EXPECT_EQ(state == kKeep, c.named) << c.what << ": state " << state;
  }
}

// Wherever the first-data test refuses, the first call answers no match
// and attaches nothing; the bodies are messages of each form.
TEST(StunFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<StunInspector> rig{&StunInspector::InitPlugin};
  FirstDataSweep sweep;
  sweep.bodies = {Message(0x0001, XorMapped() + Software("x")), Classic(0x0101, ""), Classic(0x0003, Username("u"))};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

// The sweep has teeth: a test that would refuse what the code names (here
// every type of the 0x00 high byte) is reported.
TEST(StunFirstData, ATestWiderThanTheCodeIsReported) {
  FirstCallRig<StunInspector> rig{&StunInspector::InitPlugin};
  FirstDataSweep sweep;
  sweep.bodies = {Message(0x0001, "")};
  const FirstDataTest too_wide = FirstDataTest::Sizes(20).FirstByteRange(0x01, 0x3F);
  EXPECT_NONFATAL_FAILURE(rig.SweepRow(1, too_wide, sweep), "yet the first call answered");
}

TEST_F(StunTest, ANamedFlowIsWatchedInBothDirections) {
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, Message(0x0001, "")), kKeep);
  EXPECT_NE(DpiOf(*w, 0), nullptr);
  EXPECT_EQ(DpiOf(*w, 0), DpiOf(*w, 1));
  EXPECT_EQ(DpiOf(*w, 0)->GetProtocolId(), stun()->stun_id());
  EXPECT_EQ(w->Send(1, Message(0x0101, XorMapped())), kKeep);
  EXPECT_EQ(w->Send(0, Message(0x0001, "")), kKeep);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP STUN");
}

TEST_F(StunTest, KeyRulesSeeTheAttributesAndTheStunParent) {
  KeyValueRuleStore* keys = StunKeyRules();
  ASSERT_EQ(keys, stun()->key_store());
  lyx::intrusive_ptr<Recorder> user(new (kLocalPool) Recorder(kDone));
  ASSERT_TRUE(AddStunKeyRule(kStunUsernameKey, "alice:*", InspectorCallback(user.get())));

  // USERNAME of length 0: not offered.
  lyx::intrusive_ptr<Wire> w = Flow(40002);
  EXPECT_EQ(w->Send(0, Message(0x0001, Username(""))), kKeep);
  EXPECT_EQ(user->calls, 0);
  // Another name: no match, still watched.
  EXPECT_EQ(w->Send(0, Message(0x0001, Username("bob:alice"))), kKeep);
  EXPECT_EQ(user->calls, 0);
  // The matching name claims the flow; the callback reads 0x8070.
  EXPECT_EQ(w->Send(0, Message(0x0001, Username("alice:bob") + Attr(0x8070, "v4.2"))), kDone);
  EXPECT_EQ(user->calls, 1);
  EXPECT_TRUE(user->stun_parent);
  EXPECT_EQ(user->version, "v4.2");
  EXPECT_TRUE(RemoveStunKeyRule(kStunUsernameKey, "alice:*", InspectorCallback(user.get())));
}

TEST_F(StunTest, VendorAttributesAndEarlyTurnUsernamesAreOffered) {
  lyx::intrusive_ptr<Recorder> candidate(new (kLocalPool) Recorder(kMoreData));
  lyx::intrusive_ptr<Recorder> user(new (kLocalPool) Recorder(kDone));
  ASSERT_TRUE(AddStunKeyRule(kStunCandidateIdentifierKey, "cand*", InspectorCallback(candidate.get())));
  ASSERT_TRUE(AddStunKeyRule(kStunUsernameKey, "turnuser", InspectorCallback(user.get())));

  lyx::intrusive_ptr<Wire> w = Flow(40003);
  EXPECT_EQ(w->Send(0, Message(0x0001, Attr(0x8054, "candidate-7"))), kKeep);
  EXPECT_EQ(candidate->calls, 1);
  // Early TURN Allocate request: the USERNAME rule claims and the flow is
  // no longer watched.
  lyx::intrusive_ptr<Wire> old = Flow(40004);
  EXPECT_EQ(old->Send(0, Classic(0x0003, Username("turnuser"))), kDone);
  EXPECT_EQ(user->calls, 1);
  EXPECT_EQ(DpiOf(*old, 0), nullptr);
  EXPECT_EQ(DpiOf(*old, 1), nullptr);
  // A value that runs past the datagram is never offered.
  lyx::intrusive_ptr<Wire> cut = Flow(40005);
  EXPECT_EQ(cut->Send(0, Message(0x0001, U16(0x8054) + U16(0x0100) + "cand")), kKeep);
  EXPECT_EQ(candidate->calls, 1);
  RemoveStunKeyRule(kStunCandidateIdentifierKey, "cand*", InspectorCallback(candidate.get()));
  RemoveStunKeyRule(kStunUsernameKey, "turnuser", InspectorCallback(user.get()));
}

TEST_F(StunTest, PortRulesSeeStunMessagesOnly) {
  IpPortRuleStore* ports = StunPortRules();
  ASSERT_EQ(ports, stun()->port_store());
  lyx::intrusive_ptr<Recorder> rule(new (kLocalPool) Recorder(kDone));
  ASSERT_TRUE(AddPortRule(ports, 17, rule.get(), 3478));
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, Message(0x0001, "")), kDone);
  EXPECT_EQ(rule->calls, 1);
  EXPECT_TRUE(rule->stun_parent);
  EXPECT_TRUE(RemovePortRule(ports, 17, rule.get(), 3478));
}

TEST_F(StunTest, ChannelDataOnTheBoundChannelReachesTheChild) {
  lyx::intrusive_ptr<MediaRule> media(new (kLocalPool) MediaRule);
  media->answer_other = kMoreData;
  AddMediaRule(media.get());
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, Message(0x0009, ChannelNumber(0x4001))), kKeep);
  EXPECT_EQ(DpiOf(*w, 0)->channel(), 0x4001);
  // 12 bytes on the channel, 4 bytes of padding after them.
  EXPECT_EQ(w->Send(0, ChannelData(0x4001, std::string(12, 'x')) + std::string(4, '\0')), kKeep);
  // Another channel number, and a length past the datagram: not handed on.
  EXPECT_EQ(w->Send(0, ChannelData(0x4002, std::string(12, 'x'))), kKeep);
  EXPECT_EQ(w->Send(0, U16(0x4001) + U16(40) + std::string(12, 'x')), kKeep);
  EXPECT_EQ(media->lengths, std::vector<uint32_t>{12});
  // A second ChannelBind never replaces the channel.
  EXPECT_EQ(w->Send(0, Message(0x0009, ChannelNumber(0x4005))), kKeep);
  EXPECT_EQ(DpiOf(*w, 0)->channel(), 0x4001);
  RemoveMediaRule(media.get());
}

TEST_F(StunTest, WithoutAValidChannelEveryOtherDatagramGoesWhole) {
  lyx::intrusive_ptr<MediaRule> media(new (kLocalPool) MediaRule);
  media->answer_other = kMoreData;
  AddMediaRule(media.get());
  struct Case {
    const char* what;
    std::string bind;
  } cases[] = {
      {"channel 0x8000 is outside the channel range", Message(0x0009, ChannelNumber(0x8000))},
      {"CHANNEL-NUMBER of length 8", Message(0x0009, Attr(0x000C, U32(0x40010000) + U32(0)))},
      {"CHANNEL-NUMBER value past the message", Message(0x0009, Attr(0x0020, U32(1)) + U16(0x000C) + U16(4))},
  };
  for (const Case& c : cases) {
    media->lengths.clear();
    lyx::intrusive_ptr<Wire> w = Flow(40010);
    w->Send(0, Message(0x0001, ""));
    w->Send(0, c.bind);
    StunDpi* dpi = DpiOf(*w, 0);
    ASSERT_NE(dpi, nullptr) << c.what;
    EXPECT_EQ(dpi->channel(), 0) << c.what;
    EXPECT_EQ(w->Send(0, ChannelData(0x4001, std::string(12, 'x'))), kKeep) << c.what;
    EXPECT_EQ(media->lengths, std::vector<uint32_t>{16}) << c.what;
  }
  RemoveMediaRule(media.get());
}

TEST_F(StunTest, RelayedRtpIsNamedOnTheSameConnection) {
  lyx::intrusive_ptr<MediaRule> media(new (kLocalPool) MediaRule);
  AddMediaRule(media.get());
  // In a Send indication.
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, Message(0x0003, Attr(0x0019, U32(0x11000000)))), kKeep);
  EXPECT_EQ(w->Send(1, Message(0x0103, XorMapped())), kKeep);
  EXPECT_EQ(w->Send(0, Message(0x0016, XorMapped() + DataAttr(Rtp(1, 160)))), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP STUN RTP");
  EXPECT_EQ(w->app_stack.Current(), GetProtocolId("RTP"));
  EXPECT_EQ(media->lengths.back(), Rtp(1, 160).size());
  // In ChannelData, from the server.
  lyx::intrusive_ptr<Wire> c = Flow();
  c->Send(0, Message(0x0009, ChannelNumber(0x7FFE)));
  EXPECT_EQ(c->Send(1, ChannelData(0x7FFE, Rtp(9, 900))), kDone);
  EXPECT_EQ(ProtocolNames(c->app_stack), "IP UDP STUN RTP");
  // An empty DATA attribute hands nothing on.
  lyx::intrusive_ptr<Wire> e = Flow();
  e->Send(0, Message(0x0001, ""));
  media->lengths.clear();
  EXPECT_EQ(e->Send(0, Message(0x0017, DataAttr(""))), kKeep);
  EXPECT_TRUE(media->lengths.empty());
  RemoveMediaRule(media.get());
}

TEST_F(StunTest, NestedIndicationsAreUnwrappedOnlyAFewLevelsDeep) {
  // A datagram of 200 Send indications nested in each other.
  std::string message = Message(0x0001, "");
  for (int i = 0; i < 200; ++i) message = Message(0x0016, DataAttr(message));
  lyx::intrusive_ptr<Wire> w = Flow();
  w->Send(0, Message(0x0001, ""));
  EXPECT_EQ(w->Send(0, message), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP STUN STUN STUN STUN STUN");
}

TEST_F(StunTest, UnclassifiedRelayedDataEndsTheWatch) {
  lyx::intrusive_ptr<Wire> w = Flow(40020);
  w->Send(0, Message(0x0001, ""));
  EXPECT_EQ(w->Send(0, "nothing anybody knows"), kDone);
  EXPECT_EQ(DpiOf(*w, 0), nullptr);
  EXPECT_EQ(DpiOf(*w, 1), nullptr);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP STUN");
}

TEST_F(StunTest, AFlowOutlivesItsThreadInstance) {
  lyx::intrusive_ptr<Recorder> user(new (kLocalPool) Recorder(kMoreData));
  ASSERT_TRUE(AddStunKeyRule(kStunUsernameKey, "*", InspectorCallback(user.get())));
  lyx::intrusive_ptr<Wire> w = Flow();
  w->Send(0, Message(0x0001, ""));
  PluginEntries<StunInspector>::DestroyInstance();
  // The flow's parent still holds the stores it matches against.
  EXPECT_EQ(w->Send(1, Message(0x0101, Username("late"))), kKeep);
  EXPECT_EQ(user->calls, 1);
  w.reset();
  user.reset();
  ASSERT_TRUE(PluginEntries<StunInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<StunInspector>::RegisterInterfaces());
  ASSERT_TRUE(PluginEntries<StunInspector>::BindInstance());
}

TEST_F(StunTest, RuleEventsWithCutPayloadsChangeNothing) {
  SyncEventQueue* queue = SyncEventQueue::Instance();
  ASSERT_NE(queue, nullptr);
  const auto& keys = queue->handlers[static_cast<uint32_t>(kStunKeyRulesEvent)];
  const auto& ports = queue->handlers[static_cast<uint32_t>(kStunPortRulesEvent)];
  EXPECT_EQ(keys.first, stun()->key_store());
  EXPECT_EQ(ports.first, stun()->port_store());
  lyx::intrusive_ptr<Recorder> rule(new (kLocalPool) Recorder(kMoreData));
  ASSERT_TRUE(stun()->key_store()->AddRule("Username", "x*", InspectorCallback(rule.get()), kPriorityDefault,
                                           kStunKeyRulesEvent, 60, kExpirySingleUse));
  uint32_t tag = static_cast<uint32_t>(kStunKeyRulesEvent);
  std::string payload(reinterpret_cast<const char*>(&tag), 4);
  payload += std::string("Username\0x*", 11);  // the pattern's NUL is missing
  keys.second(keys.first, payload.data(), static_cast<uint32_t>(payload.size()));
  EXPECT_EQ(stun()->key_store()->RuleCount(), 1u);
  keys.second(keys.first, payload.data(), 3);
  EXPECT_EQ(stun()->key_store()->RuleCount(), 1u);
  const uint8_t short_port_event[10] = {0, 0, 0, 72};
  ports.second(ports.first, short_port_event, sizeof short_port_event);
  // The whole record: a single-use rule ends on every thread.
  payload += '\0';
  keys.second(keys.first, payload.data(), static_cast<uint32_t>(payload.size()));
  EXPECT_EQ(stun()->key_store()->RuleCount(), 0u);
}

TEST_F(StunTest, TeardownAfterTheIpStoreEnded) {
  ExpectTeardownAfterTheStoreEnded<StunInspector>(rig.ports.get(), 2);
}

}  // namespace
}  // namespace zorv::testing
