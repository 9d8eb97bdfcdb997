// The ftp plug-in on the test thread, bound against an IP and port store of
// the test's own: the endpoint parsers, the classifier, the attributes and
// the learnt data-connection rules.
#include <string>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "ftp_inspector.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/future_flow.h"
#include "framework/sync_serializers.h"

namespace zorv::testing {
namespace {

// The text held in a buffer of two segments, so reads cross a boundary.
struct Held {
  explicit Held(const std::string& text) {
    const size_t cut = text.size() / 2;
    EXPECT_TRUE(b.Append(text.data(), cut));
    EXPECT_TRUE(b.Append(text.data() + cut, text.size() - cut));
  }
  FlowBuffer b;
};

TEST(FtpEndpoints, HostPort) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t address;
    uint16_t port;
  };
  const Case cases[] = {
      {" 10,0,0,5,4,1\r\n", true, 0x0A000005, 1025},
      {" (192,168,1,2,19,137).\r\n", true, 0xC0A80102, 5001},
      {" 255,255,255,254,255,255", true, 0xFFFFFFFE, 65535},
      {" 10,0,0,5,0,0\r\n", false, 0, 0},      // port 0
      {" 10,0,0,5, 4,1\r\n", false, 0, 0},     // a blank after a comma
      // Numbers above 255 spill into their neighbour's bits.
      {" (192,0,2,300,19,139)\r\n", true, 0xC000032C, 5003},
      {" 10,0,0,261,4,1\r\n", true, 0x0A000105, 1025},
      {" 10,0,0,7,4,300\r\n", true, 0x0A000007, 1324},
      {" 10,0,0,5,300,1\r\n", true, 0x0A000005, 0x2C01},
      {" 10,0,0,5,256,0\r\n", false, 0, 0},     // port 0 once cut to 16 bits
      {" 999,999,999,999,999,999", true, 0xE7E7E7E7, 0xE7E7},
      {" 10,0,0,0005,4,1\r\n", true, 0x0A000000, 1025},  // the first three digits
      {" 10,0,0,5,4,1000\r\n", true, 0x0A000005, 1124},
      {" 10,0,0,5,4", false, 0, 0},            // five numbers
      {" 10,0,0,5,4,", false, 0, 0},
      {" none\r\n", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Held h(std::string("PORT") + c.text);
    IpAddr a;
    uint16_t port = 0;
    EXPECT_EQ(ParseHostPort(h.b, 4, a, port), c.ok);
    if (c.ok) {
      EXPECT_EQ(a, IpAddr(0, c.address));
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST(FtpEndpoints, ExtendedActiveAndPassive) {
  struct Case {
    const char* text;
    bool ok;
    IpAddr address;
    uint16_t port;
  };
  const Case eprt[] = {
      {"|1|10.0.0.5|6275|\r\n", true, IpAddr(0, 0x0A000005), 6275},
      {"|2|2001:db8::7|5282|\r\n", true, IpAddr(0x20010DB800000000, 7), 5282},
      {"!1!10.0.0.5!6275!\r\n", true, IpAddr(0, 0x0A000005), 6275},
      {"|3|10.0.0.5|6275|\r\n", false, {}, 0},  // family 3
      {"|1|10.0.0.5|0|\r\n", false, {}, 0},
      {"|1|10.0.0.5|70000|\r\n", false, {}, 0},
      {"|1|10.0.0.256|6275|\r\n", false, {}, 0},
      {"|1|10.0.0.5|6275\r\n", false, {}, 0},  // no closing delimiter
      {"|1|10.0.0.5", false, {}, 0},
      {" 1 10.0.0.5 6275 ", false, {}, 0},      // a blank is no delimiter
  };
  for (const Case& c : eprt) {
    SCOPED_TRACE(c.text);
    Held h(std::string("EPRT ") + c.text);
    IpAddr a;
    uint16_t port = 0;
    EXPECT_EQ(ParseEprtArgument(h.b, 5, a, port), c.ok);
    if (c.ok) {
      EXPECT_EQ(a, c.address);
      EXPECT_EQ(port, c.port);
    }
  }
  const Case epsv[] = {
      {"|||6446|)\r\n", true, {}, 6446},
      {"!!!6446!)", true, {}, 6446},
      {"|||0|)", false, {}, 0},
      {"|||6446)", false, {}, 0},
      {"||", false, {}, 0},
  };
  for (const Case& c : epsv) {
    SCOPED_TRACE(c.text);
    Held h(std::string("229 (") + c.text);
    uint16_t port = 0;
    EXPECT_EQ(ParseEpsvPort(h.b, 5, port), c.ok);
    if (c.ok) EXPECT_EQ(port, c.port);
  }
}

TEST(FtpEndpoints, WildcardsAreNotLearnable) {
  EXPECT_TRUE(IsLearnableDataEndpoint(IpAddr(0, 0x0A000005), 1025));
  EXPECT_FALSE(IsLearnableDataEndpoint(IpAddr(0, 0), 1025));
  EXPECT_FALSE(IsLearnableDataEndpoint(IpAddr(0, 0x0A000005), 0));
  EXPECT_FALSE(IsLearnableDataEndpoint(IpAddr(0, 0xE0000001), 1025));  // 224.0.0.1
  EXPECT_FALSE(IsLearnableDataEndpoint(IpAddr(0, 0xFFFFFFFF), 1025));
  EXPECT_FALSE(IsLearnableDataEndpoint(IpAddr(0xFF02000000000000, 1), 1025));
}

TEST(FtpNames, CommandTableAndFamilyNames) {
  uint32_t rows = 0;
  for (const char* const* row = kFtpCommandTable; *row; ++row, ++rows) EXPECT_EQ(std::string(*row).size(), 4u);
  EXPECT_EQ(rows, 52u);
  for (const char* word : {"USER", "user", "CWD ", "Retr"}) {
    Held h(word);
    EXPECT_TRUE(IsFtpCommand(h.b, 0)) << word;
  }
  for (const char* word : {"CWD/", "EHLO", "GET ", "US"}) {
    Held h(word);
    EXPECT_FALSE(IsFtpCommand(h.b, 0)) << word;
  }
  EXPECT_TRUE(IsCommandAttributeName("ftp.command.USER"));
  EXPECT_FALSE(IsCommandAttributeName("ftp.command."));
  EXPECT_FALSE(IsCommandAttributeName("ftp.command. USER"));
}

class FtpTest : public ::testing::Test {
 protected:
  void SetUp() override { FutureFlow::Clear(); }
  void TearDown() override {
    for (const char* name : subscribed_) UnsubscribeAttribute(name);
    FutureFlow::Clear();
  }

  FtpInspector* ftp() const { return rig_.own(); }
  bool IsControl(Conn& c) const {
    return c.app_stack.Current() == ftp()->FtpId() && c.app_stack.Contains(ftp()->ControlId());
  }
  void Subscribe(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ASSERT_TRUE(SubscribeAttribute(name)) << name;
      subscribed_.push_back(name);
    }
    ftp()->ExitThread();
    ASSERT_TRUE(ftp()->InitThread());
    ftp()->Initialize();
  }
  static std::vector<std::string> Values(const AttributeLog& log, const std::string& name) {
    std::vector<std::string> out;
    for (const AttributeLog::Value& v : log.Named(name)) out.push_back(v.value);
    return out;
  }
  // A control connection that got past its greeting and first command.
  lyx::intrusive_ptr<Wire> Session(uint16_t client_port = 40000) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, 21, client_port);
    w->flags |= ConnFlags::Metadata;
    w->Send(1, "220 ready\r\n");
    w->Send(0, "USER anonymous\r\n");
    EXPECT_TRUE(IsControl(*w));
    return w;
  }
  // The learnt data rule of address:port, taken out of the store.
  bool TakeLearnt(uint32_t address, uint16_t port) {
    IpAddr a(0, address), b(0, address);
    InspectorCallback cb = InspectorCallback::Bind<&FtpInspector::ClassifyDataChannel>(ftp());
    uint8_t proto = 6;
    return rig_.ports->RemoveRule(proto, cb, port, port, a, b);
  }

  EventDelivery delivery_;
  PortRuleRig<FtpInspector> rig_{&FtpInspector::InitPlugin};
  std::vector<const char*> subscribed_;
};

TEST_F(FtpTest, BindAddsTheTwoPortRulesAndTeardownTakesThemOut) {
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  ExpectTeardownAfterTheStoreEnded<FtpInspector>(rig_.ports.get(), 2);
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  ASSERT_TRUE(PluginEntries<FtpInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<FtpInspector>::BindInstance());
}

TEST_F(FtpTest, GreetingsAndFirstCommands) {
  struct Case {
    const char* greeting;
    const char* command;
    bool named;
  };
  const Case cases[] = {
      {"220 ready\r\n", "USER a\r\n", true},
      {"220-first line\r\n", "user a\r\n", true},
      {"120 soon\r\n", "FEAT\r\n", true},
      {"230 hello\r\n", "USER a\r\n", false},
      {"220_x\r\n", "USER a\r\n", false},
      {"abc \r\n", "USER a\r\n", false},
      {"220 ready\r\n", "EHLO x\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.greeting) + c.command);
    lyx::intrusive_ptr<Wire> w = FlowTo(6, 2121);
    w->Send(1, c.greeting);
    w->Send(0, c.command);
    EXPECT_EQ(IsControl(*w), c.named);
  }
}

TEST_F(FtpTest, AClientThatSpeaksFirstIsRefusedAndAGuessWithdrawn) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 21);
  const int32_t tcp = w->app_stack.Current();
  w->app_stack.SetCurrent(ftp()->FtpId());  // a port-number guess
  w->Send(0, "USER a\r\n");
  EXPECT_EQ(w->app_stack.Current(), tcp);
  EXPECT_FALSE(w->app_stack.Contains(ftp()->ControlId()));
}

TEST_F(FtpTest, CommandsRepliesAndFileNames) {
  Subscribe({"ftp.command", "ftp.command.USER", "ftp.command.PASS", "ftp.filename", "ftp.reply"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Session();
  w->Send(1, "331 Password please\r\n");
  w->Send(0, "PASS s3cret\r\n");
  w->Send(0, "RETR report.txt\r\n");
  w->Send(0, "STOR no-line-end.txt");
  w->Send(0, "USER bob\r\nPASS hunter2\r\n");
  EXPECT_EQ(Values(log, "ftp.command.USER"), (std::vector<std::string>{"anonymous", "bob"}));
  EXPECT_EQ(Values(log, "ftp.filename"), (std::vector<std::string>{"report.txt"}));
  EXPECT_EQ(Values(log, "ftp.reply"), (std::vector<std::string>{"331 Password please"}));
  const std::vector<std::string> commands = Values(log, "ftp.command");
  EXPECT_EQ(commands, (std::vector<std::string>{"USER anonymous", "PASS", "RETR report.txt",
                                                "STOR no-line-end.txt", "USER bob", "PASS"}));
  // The password reaches no attribute at all.
  for (const AttributeLog::Value& v : log.values) {
    EXPECT_EQ(v.value.find("s3cret"), std::string::npos) << v.name;
    EXPECT_EQ(v.value.find("hunter2"), std::string::npos) << v.name;
  }
  EXPECT_TRUE(log.Named("ftp.command.PASS").empty());
}

TEST_F(FtpTest, NegotiatedEndpointsBecomeSingleUseRules) {
  lyx::intrusive_ptr<Wire> w = Session();
  w->Send(0, "PORT 10,0,0,5,4,1\r\n");
  w->Send(1, "227 Entering Passive Mode (192,168,1,2,19,137)\r\n");
  w->Send(1, "229 Entering Extended Passive Mode (|||6446|)\r\n");
  w->Send(0, "EPRT |1|10.0.0.5|6275|\r\n");
  w->Send(1, "229 no parenthesis\r\n");
  w->Send(0, "EPRT |3|10.0.0.5|6276|\r\n");
  // Taught nothing: the unspecified address, port 0.
  w->Send(0, "PORT 0,0,0,0,19,140\r\n");
  w->Send(1, "227 Entering Passive Mode (0,0,0,0,19,141)\r\n");
  w->Send(0, "PORT 10,0,0,5,0,0\r\n");
  DeliverPendingEvents();
  EXPECT_TRUE(TakeLearnt(0x0A000005, 1025));
  EXPECT_TRUE(TakeLearnt(0xC0A80102, 5001));
  EXPECT_TRUE(TakeLearnt(0xC0000201, 6446));  // the server that answered
  EXPECT_TRUE(TakeLearnt(0x0A000005, 6275));
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  EXPECT_EQ(FutureFlow::Pending(), 4u);
}

TEST_F(FtpTest, AnAnnouncementWaitsForTheLineEnd) {
  lyx::intrusive_ptr<Wire> w = Session();
  w->Send(0, "PORT 10,0,0,");
  w->Send(0, "5,4,1\r\n");
  w->Send(1, "227 Entering Passive Mode (192,168,");
  w->Send(1, "1,2,19,137)\r\n");
  DeliverPendingEvents();
  EXPECT_TRUE(TakeLearnt(0x0A000005, 1025));
  EXPECT_TRUE(TakeLearnt(0xC0A80102, 5001));
}

TEST_F(FtpTest, TheDataConnectionIsNamedFromItsFirstPacketOnce) {
  lyx::intrusive_ptr<Wire> w = Session();
  w->Send(1, "227 Entering Passive Mode (192,0,2,1,19,137)\r\n");
  DeliverPendingEvents();
  FutureFlow::Clear();  // only the replicated rule names it here
  lyx::intrusive_ptr<Wire> data = FlowTo(6, 5001, 40100);
  data->Send(1, "file contents");
  EXPECT_EQ(data->app_stack.Current(), ftp()->FtpId());
  EXPECT_EQ(data->app_stack.Top(), ftp()->DataId());
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> again = FlowTo(6, 5001, 40101);
  again->Send(1, "file contents");
  EXPECT_FALSE(again->app_stack.Contains(ftp()->DataId()));
}

TEST_F(FtpTest, ReplicatedPayloadsAreChecked) {
  Endpoint e;
  e.address = IpAddr(0, 0x0A000005);
  e.port = 1025;
  ftp()->OnSyncEvent(&e, sizeof e - 1);
  ftp()->OnSyncEvent(nullptr, 0);
  Endpoint any;
  any.port = 1025;
  ftp()->OnSyncEvent(&any, sizeof any);
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  ftp()->OnSyncEvent(&e, sizeof e);
  EXPECT_TRUE(TakeLearnt(0x0A000005, 1025));
}

TEST_F(FtpTest, WithoutFollowingNothingIsLearnt) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 21);
  w->flags &= ~uint32_t{ConnFlags::Follow | ConnFlags::Metadata};
  w->Send(1, "220 ready\r\n");
  w->Send(0, "USER a\r\n");
  EXPECT_TRUE(IsControl(*w));
  w->Send(0, "PORT 10,0,0,5,4,1\r\n");
  DeliverPendingEvents();
  EXPECT_FALSE(TakeLearnt(0x0A000005, 1025));
}

}  // namespace
}  // namespace zorv::testing
