// The irc plug-in on the test thread (bound against an IP and port store of
// the test's own) and on two worker threads: first lines, the port and
// any-port rules, the line reader's attributes, DCC learning.
#include <atomic>
#include <string>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/worker_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "irc_inspector.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "framework/sync_serializers.h"

namespace zorv::testing {
namespace {

class IrcTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : subscribed_) UnsubscribeAttribute(name);
  }

  IrcInspector* irc() const { return rig_.own(); }
  bool HasIrc(const Conn& c) const { return c.app_stack.Contains(irc()->ProtocolId()); }

  // Subscribes the names; the instance is unbound and set up again.
  void Subscribe(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ASSERT_TRUE(SubscribeAttribute(name)) << name;
      subscribed_.push_back(name);
    }
    irc()->ExitThread();
    ASSERT_TRUE(irc()->InitThread());
    irc()->Initialize();
  }
  // The learnt rule for address:port (taken out of the store).
  bool TakeLearnt(uint32_t address, uint16_t port) {
    IpAddr a(0, address), b(0, address);
    InspectorCallback cb = InspectorCallback::Bind<&IrcInspector::PushProtocolId>(irc());
    uint8_t proto = 6;
    return rig_.ports->RemoveRule(proto, cb, port, port, a, b);
  }
  static std::vector<std::string> Values(const AttributeLog& log, const std::string& name) {
    std::vector<std::string> out;
    for (const AttributeLog::Value& v : log.Named(name)) out.push_back(v.value);
    return out;
  }

  // Events are delivered on this thread from before the instance exists
  // until after it is gone.
  EventDelivery delivery_;
  PortRuleRig<IrcInspector> rig_{&IrcInspector::InitPlugin};
  std::vector<const char*> subscribed_;
};

TEST_F(IrcTest, FirstLineWords) {
  struct Case {
    const char* text;
    bool passes;
  };
  const Case cases[] = {
      {"NICK alice\r\n", true},
      {"NICKNAME alice\r\n", true},  // a prefix test
      {"PASS secret\r\n", true},
      {"CAP LS 302\r\n", true},
      {"USER a 0 * :A\r\n", true},
      {":irc.example.net NOTICE * :*** hello\r\n", true},
      {":irc.example.net 001 alice :Welcome\r\n", false},
      {":no-blank-after-prefix", false},
      {"JOIN #zorv\r\n", false},
      {"GET / HTTP/1.1\r\n", false},
      {"NIC", false},
      {"", false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.text, std::string(c.text).size()));
    EXPECT_EQ(IrcInspector::PassesFirstLine(b), c.passes) << c.text;
  }
}

TEST_F(IrcTest, NamesOfTheTwoFamiliesAreLowerCaseLettersAndDigits) {
  EXPECT_TRUE(IrcInspector::ValidateName("irc.request.privmsg"));
  EXPECT_TRUE(IrcInspector::ValidateName("irc.response.001"));
  EXPECT_FALSE(IrcInspector::ValidateName("irc.request."));
  EXPECT_FALSE(IrcInspector::ValidateName("irc.response."));
  EXPECT_FALSE(IrcInspector::ValidateName("irc.request.PRIVMSG"));
  EXPECT_FALSE(IrcInspector::ValidateName("irc.request.priv-msg"));
}

TEST_F(IrcTest, BindAddsEightPortRulesAndOneMatcherEntryPerServerRow) {
  EXPECT_EQ(rig_.ports->RuleCount(), 8u);
  // The TLS store is not published here: no matchers.
  EXPECT_EQ(irc()->MatcherCount(), 0u);
  uint64_t rows = 0, per_port[3] = {0, 0, 0};
  uint16_t last = 0;
  for (const IrcServerRow* row = kIrcServers; row->pattern; ++row, ++rows) {
    EXPECT_GE(row->port, last) << "rows are sorted by port";
    last = row->port;
    per_port[row->port == 994 ? 0 : row->port == 6697 ? 1 : 2]++;
  }
  EXPECT_EQ(rows, 169u);
  EXPECT_EQ(per_port[0], 5u);
  EXPECT_EQ(per_port[1], 131u);
  EXPECT_EQ(per_port[2], 33u);
  // Teardown removes exactly the rules bind added, also when the store
  // has gone first.
  ExpectTeardownAfterTheStoreEnded<IrcInspector>(rig_.ports.get(), 8);
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  ASSERT_TRUE(PluginEntries<IrcInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<IrcInspector>::BindInstance());
}

TEST_F(IrcTest, WellKnownPortTakesTheFirstLine) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 6667);
  w->Send(0, "NICK alice\r\nUSER alice 0 * :Alice\r\n");
  EXPECT_TRUE(HasIrc(*w));
  EXPECT_EQ(w->app_stack.Current(), irc()->ProtocolId());

  lyx::intrusive_ptr<Wire> web = FlowTo(6, 6667, 40001);
  web->Send(0, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_FALSE(HasIrc(*web));
}

TEST_F(IrcTest, AnyPortNamesAtTheSecondPacketOfTheDirection) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 7000);
  EXPECT_EQ(w->Send(0, "NICK carol\r\n") & kMoreData, kMoreData);
  EXPECT_FALSE(HasIrc(*w));
  w->Send(0, "anything at all\r\n");
  EXPECT_TRUE(HasIrc(*w));

  lyx::intrusive_ptr<Wire> other = FlowTo(6, 7000, 40001);
  other->Send(0, "HELLO\r\n");
  other->Send(0, "NICK carol\r\n");
  EXPECT_FALSE(HasIrc(*other));
}

// Pieces of the client's stream at their stream offsets, in the order
// given: a later piece that comes first is held until the gap before it
// fills, so the first call already counts both packets.
uint32_t SendAt(Wire& w, const std::vector<std::pair<uint64_t, std::string>>& pieces) {
  uint32_t state = 0;
  w.direction = 0;
  for (const auto& [offset, bytes] : pieces) {
    PktInfo p(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0, nullptr);
    lyx::intrusive_ptr<Conn> c(&w);
    state = w.ProcessSegment(p, w.tuple, c, offset, static_cast<uint32_t>(bytes.size()));
  }
  return state;
}

TEST_F(IrcTest, AnyPortOpeningOutOfOrderNeedsItsFirstLine) {
  // The second segment first: the first call sees two packets at once.
  lyx::intrusive_ptr<Wire> plain = FlowTo(6, 7000);
  SendAt(*plain, {{10, "at all\r\n"}, {0, "anything, "}});
  EXPECT_FALSE(HasIrc(*plain));

  lyx::intrusive_ptr<Wire> irc = FlowTo(6, 7000, 40001);
  SendAt(*irc, {{12, "USER c 0 * :C\r\n"}, {0, "NICK carol\r\n"}});
  EXPECT_TRUE(HasIrc(*irc));
}

TEST_F(IrcTest, LinesArePublishedOnceWholeByTheirDirection) {
  Subscribe({"irc.request.privmsg", "irc.request.nick", "irc.response.001", "irc.response.privmsg"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 6667);
  w->Send(0, "NICK alice\r\n\r\nPRIVMSG #a :hel");
  w->Send(0, "lo");
  w->Send(0, " there\r\nprivmsg #b :x\r\n");
  w->Send(1, ":srv 001 alice :Welcome\r\n:bob!b@h PRIVMSG alice :hi\n");
  EXPECT_EQ(Values(log, "irc.request.nick"), (std::vector<std::string>{"NICK alice"}));
  EXPECT_EQ(Values(log, "irc.request.privmsg"), (std::vector<std::string>{"PRIVMSG #a :hello there", "privmsg #b :x"}));
  EXPECT_EQ(Values(log, "irc.response.001"), (std::vector<std::string>{":srv 001 alice :Welcome"}));
  EXPECT_EQ(Values(log, "irc.response.privmsg"), (std::vector<std::string>{":bob!b@h PRIVMSG alice :hi"}));
}

TEST_F(IrcTest, AnUnterminatedLineIsKeptOnlyUpToTheLineSize) {
  Subscribe({"irc.request.privmsg"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 6667);
  w->Send(0, "NICK a\r\n");
  const std::string big = "PRIVMSG #a :" + std::string(IrcInspector::kMaxLine, 'x');
  w->Send(0, big.substr(0, 300));
  EXPECT_TRUE(Values(log, "irc.request.privmsg").empty());
  w->Send(0, big.substr(300));
  // Past the line size it is read as it stands and not kept.
  EXPECT_EQ(Values(log, "irc.request.privmsg"), (std::vector<std::string>{big}));
  EXPECT_LT(w->DirectionBuffer().End() - w->DirectionBuffer().Begin(), IrcInspector::kMaxLine);
}

TEST_F(IrcTest, WithoutFollowingNoLineIsRead) {
  Subscribe({"irc.request.nick"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 6667);
  w->flags &= ~uint32_t{ConnFlags::Follow};
  w->Send(0, "NICK alice\r\nPRIVMSG bob :\x01" "DCC SEND f 167968770 5000\x01\r\n");
  EXPECT_TRUE(HasIrc(*w));
  EXPECT_TRUE(log.Named("irc.request.nick").empty());
  DeliverPendingEvents();
  EXPECT_FALSE(TakeLearnt(0x0A030002, 5000));
}

TEST_F(IrcTest, DccOfferPublishesAndLearnsItsEndpoint) {
  Subscribe({"irc.dcc.filename", "irc.dcc.sender", "irc.dcc.receiver"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 6667);
  w->Send(1, ":irc.example.net NOTICE * :hi\r\n");
  w->Send(1, ":alice!a@h PRIVMSG bob :\x01" "DCC SEND \"my file.txt\" 3232235777 5000 1024\x01\r\n");
  EXPECT_EQ(Values(log, "irc.dcc.filename"), (std::vector<std::string>{"my file.txt"}));
  EXPECT_EQ(Values(log, "irc.dcc.sender"), (std::vector<std::string>{"alice!a@h"}));
  EXPECT_EQ(Values(log, "irc.dcc.receiver"), (std::vector<std::string>{"bob"}));
  DeliverPendingEvents();
  EXPECT_TRUE(TakeLearnt(0xC0A80101, 5000));  // 192.168.1.1
}

TEST_F(IrcTest, OffersThatWouldMeanAnyEndpointOrRunPastTheTextLearnNothing) {
  Subscribe({"irc.dcc.filename", "irc.dcc.receiver"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 6667);
  w->Send(0, "NICK a\r\n");
  w->Send(0, "PRIVMSG bob :\x01" "DCC SEND a.txt 0 5000\x01\r\n"
             "PRIVMSG bob :\x01" "DCC SEND b.txt 3232235777 70000\x01\r\n"
             "PRIVMSG bob :\x01" "DCC CHAT chat :: 5004\x01\r\n"
             "PRIVMSG bob :\x01" "DCC SEND \"c.txt 3232235777 5001\x01\r\n"
             "PRIVMSG bob :\x01" "DCC SEND d.txt 3232235777 5002\r\n"
             "PRIVMSG bob :DCC SEND e.txt 3232235777 5003\x01\r\n");
  // A file name read before the fault is still published.
  EXPECT_EQ(Values(log, "irc.dcc.filename"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(log.Named("irc.dcc.receiver").empty());
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 8u);
}

TEST_F(IrcTest, ReplicatedPayloadsAreSizeChecked) {
  Endpoint e;
  e.address = IpAddr(0, 0xC0A80101);
  e.port = 5000;
  irc()->OnSyncEvent(&e, sizeof e - 1);
  irc()->OnSyncEvent(nullptr, 0);
  Endpoint any;
  any.port = 5000;
  irc()->OnSyncEvent(&any, sizeof any);
  EXPECT_EQ(rig_.ports->RuleCount(), 8u);
  irc()->OnSyncEvent(&e, sizeof e);
  EXPECT_TRUE(TakeLearnt(0xC0A80101, 5000));
}

// The offer is read on one worker; the transfer connection, on the other
// worker, is IRC from its first packet.
TEST(IrcWorkers, TheTransferIsNamedOnTheOtherWorker) {
  WorkerRig<IrcInspector> rig(&IrcInspector::InitPlugin);
  ASSERT_TRUE(rig.ready());
  rig.RunOn(0, [&] {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, 6667);
    w->Send(0, "NICK alice\r\n");
    w->Send(0, "PRIVMSG bob :\x01" "DCC SEND f.bin 167968770 5000 99\x01\r\n");
  });
  rig.Settle();
  std::atomic<bool> named{false};
  rig.RunOn(1, [&] {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = IpAddr(0, 0xC0000244);
    w->tuple.dst = IpAddr(0, 0x0A030002);
    w->tuple.sport = 50100;
    w->tuple.dport = 5000;
    w->tuple.proto = 6;
    w->Send(1, std::string("\x89PNG\r\n\x1a\n", 8));
    named = w->app_stack.Contains(GetProtocolId("IRC"));
  });
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data test of the any-port row: wherever it refuses a
// connection's first data, the first call refuses it too and changes
// nothing; the port table's ports keep entries without it.
TEST(IrcInspectorFirstData, TheAnyPortRowRefusesOnlyWhatTheFirstCallRefuses) {
  ExpectAnyPortRowTestedBesideThePortTable<IrcInspector>(
      {"NICK carol\r\nUSER c 0 * :C\r\n", ":irc.example.net NOTICE * :hello\r\n"}, {194, 994});
}

}  // namespace
}  // namespace zorv::testing
