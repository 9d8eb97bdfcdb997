// The nateon plug-in on the test thread, bound against rule stores of the
// test's own: the command, remote-control and voice checks over short
// conversations, and the rules bind installs and teardown removes.
#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/recording_tls_names.h"
#include "nateon_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "framework/module_ids.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

struct Piece {
  uint8_t direction;
  std::string bytes;
};

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A remote-control client frame: u32 LE length of what follows the first
// `header` bytes, then zeros.
std::string Frame(uint32_t header, uint32_t total) {
  std::string s(total, '\0');
  const uint32_t length = total - header;
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(length >> (8 * i));
  return s;
}

// A voice frame of `total` bytes of kind `kind`.
std::string Voice(uint32_t total, uint8_t kind) {
  std::string s(total, '\x55');
  s[0] = '\x1A';
  s[1] = '\xBC';
  s[2] = static_cast<char>((total - 4) & 0xFF);
  s[3] = static_cast<char>((total - 4) >> 8);
  s[5] = static_cast<char>(kind);
  return s;
}

class NateonTest : public ::testing::Test {
 protected:
  NateonInspector* nateon() const { return rig_.own(); }

  // The pieces in order on a new flow; the names the flow ends with and
  // the last state word.
  std::string Run(uint8_t proto, uint16_t port, const std::vector<Piece>& pieces, uint32_t* last = nullptr) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, port);
    uint32_t r = 0;
    for (const Piece& p : pieces) r = w->Send(p.direction, p.bytes);
    if (last) *last = r;
    const char* current = GetProtocolName(w->app_stack.Current());
    return ProtocolNames(w->app_stack) + " / " + (current ? current : "?");
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
  struct Published {
    Published(KeyValueRuleStore* http, RecordingTlsNames* tls) {
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules,
                                                     static_cast<tls::IRegisterTlsEvent*>(tls)));
    }
  } published_{http_.get(), &tls_};
  PortRuleRig<NateonInspector> rig_{&NateonInspector::InitPlugin};

  void TearDown() override {
    PluginEntries<NateonInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
  }
};

TEST_F(NateonTest, CommandLines) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    const char* names;
  };
  const Case cases[] = {
      {"a version command and its reply", {{0, "PVER 1 3.615 3.0\r\n"}, {1, "PVER 1 3.615\r\n"}},
       "IP TCP NATEON / NATEON"},
      {"lower case", {{0, "pver 1 3.615\r\n"}, {1, "pver 1 3.615\r\n"}}, "IP TCP NATEON / NATEON"},
      {"a letter after the command", {{0, "PVER x 3.615\r\n"}, {1, "PVER 1 3.615\r\n"}}, "IP TCP / TCP"},
      {"no space after the letters", {{0, "PVER1 3.615\r\n"}, {1, "PVER 1\r\n"}}, "IP TCP / TCP"},
      {"five bytes, nothing after", {{0, "PVER "}, {1, "PVER 1\r\n"}}, "IP TCP / TCP"},
      {"a file-transfer reply", {{0, "REQS 7 DPLNATEON\r\n"}, {1, "FRIN 7 ok\r\n"}},
       "IP TCP NATEON NATEFILE / NATEON"},
      {"two client commands before the reply",
       {{0, "LSIN 2 alice\r\n"}, {0, "USER 3 alice\r\n"}, {1, "LSIN 2 ok\r\n"}}, "IP TCP NATEON / NATEON"},
      {"a reply that is no command", {{0, "PVER 1 3.615\r\n"}, {1, "+OK ready\r\n"}}, "IP TCP / TCP"},
      {"the server speaks first", {{1, "PVER 1 3.615\r\n"}}, "IP TCP / TCP"},
      {"a client command after the reply",
       {{0, "PVER 1 3.615\r\n"}, {1, "XXXX 1\r\n"}, {0, "PVER 2 x\r\n"}}, "IP TCP / TCP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(6, 5004, c.pieces), c.names);
    EXPECT_EQ(Run(6, 31000, c.pieces), c.names);
  }
}

TEST_F(NateonTest, TheClientsCommandWaitsForTheReply) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 5004);
  EXPECT_EQ(w->Send(0, "PVER 1 3.615\r\n") & kMoreData, kMoreData);
  EXPECT_EQ(w->Send(0, "USER 2 a\r\n") & kMoreData, kMoreData);
  EXPECT_EQ(w->Send(1, "PVER 1 3.615\r\n") & kMoreData, 0u);
  EXPECT_TRUE(w->app_stack.Contains(nateon()->ProtocolId()));
}

TEST_F(NateonTest, RemoteControlFraming) {
  const std::string hello = Frame(8, 20);
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    const char* names;
  };
  const Case cases[] = {
      {"first frame and a length-prefixed reply", {{0, hello}, {1, Frame(4, 16)}}, "IP TCP NATEON NATERMT / NATEON"},
      {"the fixed 12-byte greeting", {{0, hello}, {1, Bytes({4, 0, 0, 0, 0xB9, 0x9C, 0, 1, 2, 3, 4, 5})}},
       "IP TCP NATEON NATERMT / NATEON"},
      {"the greeting one byte longer", {{0, hello}, {1, Bytes({4, 0, 0, 0, 0xB9, 0x9C, 0, 1, 2, 3, 4, 5, 6})}},
       "IP TCP / TCP"},
      {"three client frames, then the reply",
       {{0, hello}, {0, Frame(4, 9)}, {0, Frame(4, 30)}, {1, Frame(4, 5)}}, "IP TCP NATEON NATERMT / NATEON"},
      {"a fourth client frame", {{0, hello}, {0, Frame(4, 9)}, {0, Frame(4, 30)}, {0, Frame(4, 8)}, {1, Frame(4, 5)}},
       "IP TCP / TCP"},
      {"a first frame whose length byte 1 is set", {{0, Frame(8, 20).replace(1, 1, "\x01")}, {1, Frame(4, 16)}},
       "IP TCP / TCP"},
      {"a first frame with a u16 at 6", {{0, Frame(8, 20).replace(6, 1, "\x02")}, {1, Frame(4, 16)}},
       "IP TCP / TCP"},
      {"a reply whose length is wrong", {{0, hello}, {1, Frame(4, 16).replace(0, 1, "\x0D")}}, "IP TCP / TCP"},
      {"the server first", {{1, Frame(4, 16)}}, "IP TCP / TCP"},
      {"a short first frame", {{0, Bytes({0, 0, 0, 0, 0, 0, 0})}, {1, Frame(4, 16)}}, "IP TCP / TCP"},
  };
  for (uint16_t port : {5004, 9500, 40100}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(port));
      EXPECT_EQ(Run(6, port, c.pieces), c.names);
    }
  }
}

TEST_F(NateonTest, VoiceFraming) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    const char* names;
  };
  const Case cases[] = {
      {"two audio frames", {{0, Voice(40, 0x10)}, {0, Voice(44, 0x10)}}, "NATEON NATEPHN / NATEON"},
      {"a control frame answered", {{0, Voice(12, 0x20)}, {1, Voice(6, 0x20)}}, "NATEON NATEPHN / NATEON"},
      {"kind 0x30", {{0, Voice(40, 0x30)}, {0, Voice(40, 0x30)}}, "/"},
      {"the second frame of kind 0x30", {{0, Voice(40, 0x10)}, {0, Voice(40, 0x30)}}, "/"},
      {"a wrong length", {{0, Voice(40, 0x10).replace(2, 1, "\x25")}, {0, Voice(40, 0x10)}}, "/"},
      {"five bytes", {{0, Bytes({0x1A, 0xBC, 1, 0, 0})}, {0, Voice(40, 0x10)}}, "/"},
      {"another magic", {{0, Voice(40, 0x10).replace(1, 1, "\xBD")}, {0, Voice(40, 0x10)}}, "/"},
  };
  for (uint8_t proto : {6, 17}) {
    const std::string transport = proto == 6 ? "IP TCP" : "IP UDP";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::string names = c.names;
      const std::string expected = names == "/" ? transport + " / " + transport.substr(3)
                                                : transport + " " + names;
      EXPECT_EQ(Run(proto, 7000, c.pieces), expected);
    }
  }
  uint32_t first = 0;
  Run(17, 7000, {{0, Voice(40, 0x10)}}, &first);
  EXPECT_EQ(first & kMoreData, kMoreData);
}

TEST_F(NateonTest, BindInstallsEveryRuleAndTeardownRemovesThem) {
  // No SIP header store is published here: the other rules are all there.
  EXPECT_EQ(rig_.ports->RuleCount(), 7u);
  EXPECT_EQ(http_->RuleCount(), 27u);
  EXPECT_EQ(tls_.Patterns(), (std::vector<std::string>{"*.nate.com", "*.cyworld.com"}));
  PluginEntries<NateonInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.rules.empty());
}

TEST_F(NateonTest, WithTheSipStoreTheMessengersUserAgentIsARule) {
  lyx::intrusive_ptr<KeyValueRuleStore> sip(new (kLocalPool) KeyValueRuleStore(SyncEventId::None));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleSip, kIfaceKeyValueRules, sip.get()));
  nateon()->ExitThread();
  nateon()->Initialize();
  EXPECT_EQ(sip->RuleCount(), 1u);
  EXPECT_EQ(http_->RuleCount(), 27u);
  nateon()->ExitThread();
  EXPECT_EQ(sip->RuleCount(), 0u);
  InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceKeyValueRules, sip.get());
}

TEST_F(NateonTest, PushCallbacks) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 80);
  lyx::intrusive_ptr<Conn> c(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  nateon()->PushNateon(nullptr, p, w->tuple, c);
  nateon()->PushNateon(nullptr, p, w->tuple, c);
  nateon()->PushNate(nullptr, p, w->tuple, c);
  nateon()->PushNate(nullptr, p, w->tuple, c);
  nateon()->PushNateVideo(nullptr, p, w->tuple, c);
  nateon()->PushCyworld(nullptr, p, w->tuple, c);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP NATEON NATE NATE NATE NATEVID CYWORLD");
  EXPECT_EQ(w->app_stack.Current(), nateon()->cyworld_id());
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// Wherever a rule's first-data test refuses, the first call answers no
// match; the bodies are each framing's first messages.
TEST(NateonFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<NateonInspector> rig{&NateonInspector::InitPlugin};
  FirstDataSweep commands;
  commands.bodies = {"NCPT 1 x\r\n", "lsin 22 a b\r\n"};
  EXPECT_GT(rig.SweepRow(1, commands), 0u);
  FirstDataSweep remote;
  remote.bodies = {Frame(8, 20), Frame(8, 263)};
  EXPECT_GT(rig.SweepRow(4, remote), 0u);
  FirstDataSweep voice;
  voice.bodies = {Voice(40, 0x10), Voice(6, 0x20)};
  EXPECT_GT(rig.SweepRow(5, voice), 0u);
  EXPECT_GT(rig.SweepRow(6, voice), 0u);
}

}  // namespace
}  // namespace zorv::testing
