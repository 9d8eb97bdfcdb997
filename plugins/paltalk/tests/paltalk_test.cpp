// The paltalk plug-in on the test thread, bound against an IP and port
// store of the test's own: the four probes on first packets and on openings
// that arrive in pieces, the marks, the learnt chat server, the replicated
// payload, and the rules that bind adds and teardown removes.
#include <string>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recording_tls_names.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "paltalk_inspector.h"
#include "zorv/conn.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

enum Sub { kNone, kChat, kVoice, kVideo, kFile };

std::string Raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct Piece {
  uint8_t direction;
  std::string bytes;
};

class PaltalkTest : public ::testing::Test {
 protected:
  PaltalkInspector* pt() const { return rig_.own(); }
  // Which sub-protocol the connection is marked with (PT current, the
  // sub-protocol the top).
  Sub MarkOf(const Conn& c) const {
    if (c.app_stack.Current() != pt()->ProtocolId()) return kNone;
    const int32_t top = c.app_stack.Top();
    if (top == pt()->ChatId()) return kChat;
    if (top == pt()->VoiceId()) return kVoice;
    if (top == pt()->VideoId()) return kVideo;
    if (top == pt()->FileId()) return kFile;
    return kNone;
  }
  Sub After(const std::vector<Piece>& pieces, uint16_t port = 15000) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    for (const Piece& p : pieces) w->Send(p.direction, p.bytes);
    return MarkOf(*w);
  }

  EventDelivery delivery_;
  PortRuleRig<PaltalkInspector> rig_{&PaltalkInspector::InitPlugin};
};

const std::string kVoiceOpening =
    Raw({1, 2, 3, 9, 7, 8, 9, 10, 11, 12, 13, 14, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x02, 0xA6});
const std::string kAnnouncement = Raw({0xFF, 0x89, 0x00, 0x00, 0x00, 0x06, 0x0A, 0x00, 0x00, 0x01, 0x13, 0x88});
const std::string kGreeting = Raw({0, 1, 0, 0, 0, 0x12}) + "Hello-From:PaLTALK";

TEST_F(PaltalkTest, FirstPackets) {
  struct Case {
    const char* what;
    Piece piece;
    Sub expected;
  };
  const Case cases[] = {
      {"voice trailer", {0, kVoiceOpening}, kVoice},
      {"voice trailer from the responder", {1, kVoiceOpening}, kNone},
      {"voice trailer in 21 bytes", {0, kVoiceOpening + "x"}, kNone},
      {"voice codec 05 92", {0, Raw({1, 2, 3, 4, 0x05, 0x92, 0, 0})}, kVoice},
      {"voice codec 04 94", {0, Raw({1, 2, 3, 4, 0x04, 0x94, 0, 0, 9})}, kVoice},
      {"voice codec 04 93", {0, Raw({1, 2, 3, 4, 0x04, 0x93, 0, 0})}, kNone},
      {"video mark 1", {0, Raw({0, 9, 0x24, 0xB8, 0xE8, 0x0C})}, kVideo},
      {"video mark 2", {0, Raw({0, 9, 0x24, 0xC2, 0xE8, 0x0B, 1, 2})}, kVideo},
      {"video mark from the responder", {1, Raw({0, 9, 0x24, 0xB8, 0xE8, 0x0C})}, kNone},
      {"announcement", {0, kAnnouncement}, kChat},
      {"announcement from the responder", {1, kAnnouncement}, kChat},
      {"announcement with one byte more", {1, kAnnouncement + "x"}, kNone},
      {"greeting", {0, kGreeting}, kChat},
      {"greeting with one byte more", {0, kGreeting + "x"}, kNone},
      {"greeting in lower case", {0, Raw({0, 1, 0, 0, 0, 0x12}) + "hello-from:paltalk"}, kNone},
      {"INTRO first", {0, "INTRO 1\r\n"}, kNone},
      {"seven bytes from 12 34", {0, Raw({0x12, 0x34, 0, 0, 0, 0, 0})}, kNone},
      {"a web request", {0, "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n"}, kNone},
  };
  uint16_t port = 15000;
  for (const Case& c : cases) EXPECT_EQ(After({c.piece}, port++), c.expected) << c.what;
}

TEST_F(PaltalkTest, OpeningsInPieces) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    Sub expected;
  };
  const Case cases[] = {
      {"voice: 00 00 waits", {{0, Raw({0, 0, 0, 0x10})}, {0, Raw({0x05, 0x94, 0, 0})}}, kVoice},
      {"voice: FF FF waits", {{0, Raw({0xFF, 0xFF})}, {0, Raw({1, 2})}, {0, Raw({0x04, 0x92, 0, 0})}}, kVoice},
      {"voice: 12 34 does not", {{0, Raw({0x12, 0x34, 0, 0x10})}, {0, Raw({0x05, 0x94, 0, 0})}}, kNone},
      {"voice: one byte does not", {{0, Raw({0})}, {0, Raw({0, 0, 0, 0x05, 0x94, 0, 0})}}, kNone},
      {"video: 00 00 waits", {{0, Raw({0, 0, 0x24})}, {0, Raw({0xB8, 0xE8, 0x0C})}}, kVideo},
      {"video: 00 01 does not", {{0, Raw({0, 1, 0x24})}, {0, Raw({0xB8, 0xE8, 0x0C})}}, kNone},
      {"file", {{1, "CONNECT 1\r\n"}, {0, "INTRO 77\r\n"}}, kFile},
      {"file: INTRO from the responder", {{1, "CONNECT 1\r\n"}, {1, "INTRO 77\r\n"}}, kNone},
      {"file: CONNECT from the initiator", {{0, "CONNECT 1\r\n"}, {0, "INTRO 77\r\n"}}, kNone},
      {"file: a short CONNECT", {{1, "CONNEC"}, {0, "INTRO 77\r\n"}}, kNone},
  };
  uint16_t port = 16000;
  for (const Case& c : cases) EXPECT_EQ(After(c.pieces, port++), c.expected) << c.what;
}

TEST_F(PaltalkTest, MarksPushOnlyWhatIsMissing) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 15000);
  lyx::intrusive_ptr<Conn> conn(w.get());
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  // A web rule first: PT is the top, so the mark appends only the chat id.
  EXPECT_EQ(pt()->PushService(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(pt()->PushService(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(pt()->MarkChat(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(pt()->MarkChat(nullptr, packet, tuple, conn), kDone);
  std::vector<int32_t> stack;
  for (int32_t id : w->app_stack) stack.push_back(id);
  EXPECT_EQ(stack, (std::vector<int32_t>{GetProtocolId("IP"), GetProtocolId("TCP"), pt()->ProtocolId(),
                                         pt()->ChatId()}));
  // Another sub-protocol on top of a sub-protocol: PT again, then it.
  EXPECT_EQ(pt()->MarkVoice(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(w->app_stack.size(), 6u);
  EXPECT_EQ(MarkOf(*w), kVoice);
}

TEST_F(PaltalkTest, TheAnnouncedChatServerIsLearntOnlyWhenFollowed) {
  struct Case {
    const char* what;
    std::string announcement;
    bool follow;
    bool learnt;
  };
  const Case cases[] = {
      {"without the follow flag", kAnnouncement, false, false},
      {"of 0.0.0.0", Raw({0xFF, 0x89, 0, 0, 0, 6, 0, 0, 0, 0, 0x13, 0x88}), true, false},
      {"of port 0", Raw({0xFF, 0x89, 0, 0, 0, 6, 0x0A, 0, 0, 1, 0, 0}), true, false},
      {"with it", kAnnouncement, true, true},  // last: the learnt rule stays
  };
  uint16_t port = 17000;
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port++);
    if (!c.follow) w->flags &= ~ConnFlags::Follow;
    w->Send(1, c.announcement);
    EXPECT_EQ(MarkOf(*w), kChat) << c.what;
    DeliverPendingEvents();
    EXPECT_EQ(rig_.ports->RuleCount(), c.learnt ? 5u : 4u) << c.what;
    if (!c.learnt) continue;
    // A connection to 10.0.0.1:5000, whatever it carries, is chat.
    lyx::intrusive_ptr<Wire> chat = FlowTo(kTransportTcp, 5000);
    chat->tuple.src = IpAddr(0, 0x0A000009);
    chat->tuple.dst = IpAddr(0, 0x0A000001);
    chat->Send(0, "xyz");
    EXPECT_EQ(MarkOf(*chat), kChat);
  }
}

TEST_F(PaltalkTest, TheReplicatedPayloadIsSizeChecked) {
  Endpoint server;
  server.address = IpAddr(0, 0x0A000001);
  server.port = 5000;
  EXPECT_FALSE(pt()->OnSyncEvent(&server, sizeof server - 1));
  EXPECT_FALSE(pt()->OnSyncEvent(&server, sizeof server + 1));
  EXPECT_FALSE(pt()->OnSyncEvent(nullptr, sizeof server));
  Endpoint any = server;
  any.address = IpAddr();
  EXPECT_FALSE(pt()->OnSyncEvent(&any, sizeof any));
  Endpoint no_port = server;
  no_port.port = 0;
  EXPECT_FALSE(pt()->OnSyncEvent(&no_port, sizeof no_port));
  EXPECT_EQ(rig_.ports->RuleCount(), 4u);
  // The transport byte is not read: the rule is TCP.
  server.transport = kTransportUdp;
  EXPECT_TRUE(pt()->OnSyncEvent(&server, sizeof server));
  IpAddr a(0, 0x0A000001), b(0, 0x0A000001);
  uint8_t tcp = kTransportTcp;
  uint16_t p = 5000;
  InspectorCallback mark = InspectorCallback::Bind<&PaltalkInspector::MarkChat>(pt());
  EXPECT_TRUE(rig_.ports->RemoveRule(tcp, mark, p, p, a, b));
}

TEST_F(PaltalkTest, TeardownRemovesExactlyTheBoundRules) {
  lyx::intrusive_ptr<KeyValueRuleStore> http(new (kLocalPool) KeyValueRuleStore(SyncEventId::None));
  lyx::intrusive_ptr<KeyValueRuleStore> rtmp(new (kLocalPool) KeyValueRuleStore(SyncEventId::None));
  RecordingTlsNames tls;
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get()));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceKeyValueRules, rtmp.get()));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, &tls));
  PluginEntries<PaltalkInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  ASSERT_TRUE(PluginEntries<PaltalkInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<PaltalkInspector>::BindInstance());
  EXPECT_EQ(rig_.ports->RuleCount(), 4u);
  EXPECT_EQ(http->RuleCount(), 1u);
  EXPECT_EQ(rtmp->RuleCount(), 1u);
  ASSERT_EQ(tls.rules.size(), 1u);
  EXPECT_EQ(tls.rules[0].pattern, "*.paltalk.com");
  PluginEntries<PaltalkInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_EQ(http->RuleCount(), 0u);
  EXPECT_EQ(rtmp->RuleCount(), 0u);
  EXPECT_TRUE(tls.rules.empty());
  InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http.get());
  InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceKeyValueRules, rtmp.get());
  InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, &tls);
  ASSERT_TRUE(PluginEntries<PaltalkInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<PaltalkInspector>::BindInstance());
}

TEST_F(PaltalkTest, TeardownAfterTheStoreEnded) { ExpectTeardownAfterTheStoreEnded<PaltalkInspector>(rig_.ports.get(), 4); }

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(PaltalkInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<PaltalkInspector>(
      {std::string("\xff\x89\x00\x00\x00\x06\xc0\x00\x02\x01\x13\x88", 12), "012345Hello-From:PaLTALK", "CONNECT 1 2",
       "INTRO 1"});
}

}  // namespace
}  // namespace zorv::testing
