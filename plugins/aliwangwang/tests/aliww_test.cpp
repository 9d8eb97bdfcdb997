// The aliwangwang plug-in on the test thread, bound against rule stores of
// the test's own: the tagged packets, the '~' UDP conversations, the
// User-Agent callback's Host suffixes, and the rules bind installs.
#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/http_rig.h"
#include "testkit/first_data_sweeps.h"
#include "aliww_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

struct Piece {
  uint8_t direction;
  std::string bytes;
};

void PutU16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}
void PutU32(std::string& s, size_t at, uint32_t v) {
  PutU16(s, at, v >> 16);
  PutU16(s, at + 2, v & 0xFFFF);
}

// A tagged packet of `total` bytes with a consistent length field.
std::string Tagged(uint8_t tag, size_t total) {
  std::string s(total, '\x01');
  s[0] = static_cast<char>(tag);
  if (tag == 0x33) {
    s[1] = s[2] = '\x01';
    PutU16(s, 6, static_cast<uint32_t>(total - 16));
  } else if (tag == 0x88) {
    s[1] = '\x06';
    s[2] = '\0';
    PutU16(s, 14, static_cast<uint32_t>(total - 24));
  } else {
    s[1] = s[2] = '\x01';
    PutU16(s, 17, static_cast<uint32_t>(total - 24));
  }
  return s;
}

// A '~' conversation datagram.
std::string Tilde(uint32_t sender, uint32_t receiver, uint16_t conversation, size_t total = 32) {
  std::string s(total, '\0');
  s[0] = '~';
  PutU32(s, 4, sender);
  PutU32(s, 8, receiver);
  PutU16(s, 20, conversation);
  return s;
}

class AliwwTest : public ::testing::Test {
 protected:
  AliwwInspector* ww() const { return rig_.own(); }

  std::string Run(uint8_t proto, uint16_t port, const std::vector<Piece>& pieces) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, port);
    for (const Piece& p : pieces) w->Send(p.direction, p.bytes);
    return ProtocolNames(w->app_stack);
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  struct Published {
    explicit Published(KeyValueRuleStore* http) {
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http));
    }
  } published_{http_.get()};
  PortRuleRig<AliwwInspector> rig_{&AliwwInspector::InitPlugin};

  void TearDown() override {
    PluginEntries<AliwwInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
  }
};

TEST_F(AliwwTest, TaggedPackets) {
  struct Case {
    const char* what;
    uint8_t proto;
    uint16_t port;
    std::vector<Piece> pieces;
    bool named;
  };
  std::string flag2 = Tagged(0x88, 40);
  flag2[16] = '\x02';
  std::string long_by_one = Tagged(0x8F, 30);
  long_by_one.push_back('\0');
  const Case cases[] = {
      {"0x33 on TCP 16000", kTransportTcp, 16000, {{0, Tagged(0x33, 40)}, {1, Tagged(0x33, 16)}}, true},
      {"0x33 on TCP 443", kTransportTcp, 443, {{0, Tagged(0x33, 40)}, {0, Tagged(0x33, 20)}}, true},
      {"0x33 on UDP 19000", kTransportUdp, 19000, {{0, Tagged(0x33, 40)}, {1, Tagged(0x33, 40)}}, false},
      {"0x88 on UDP 19000", kTransportUdp, 19000, {{0, Tagged(0x88, 40)}, {1, Tagged(0x88, 24)}}, true},
      {"0x88 with byte 16 = 2", kTransportUdp, 19000, {{0, flag2}, {1, flag2}}, false},
      {"0x8F on any UDP port", kTransportUdp, 23456, {{0, Tagged(0x8F, 30)}, {1, Tagged(0x8F, 60)}}, true},
      {"0x8F on any TCP port", kTransportTcp, 23456, {{0, Tagged(0x8F, 30)}, {1, Tagged(0x8F, 60)}}, true},
      {"one packet only", kTransportTcp, 16000, {{0, Tagged(0x8F, 30)}}, false},
      {"a second packet of another framing", kTransportTcp, 16000,
       {{0, Tagged(0x8F, 30)}, {1, "\x8F\x01\x01garbage"}}, false},
      {"a length one short", kTransportTcp, 16000, {{0, long_by_one}, {1, Tagged(0x8F, 30)}}, false},
      {"below the header size", kTransportTcp, 16000,
       {{0, Tagged(0x33, 16).substr(0, 15)}, {1, Tagged(0x33, 16)}}, false},
      {"another tag", kTransportTcp, 16000, {{0, std::string(40, '\x34')}, {1, Tagged(0x33, 16)}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.proto, c.port, c.pieces),
              std::string(c.proto == kTransportTcp ? "IP TCP" : "IP UDP") + (c.named ? " ALIWW" : ""));
  }
}

TEST_F(AliwwTest, TildeConversations) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    bool named;
  };
  const Case cases[] = {
      {"opened, answered, confirmed", {{0, Tilde(11, 0, 7)}, {1, Tilde(22, 11, 7)}, {0, Tilde(11, 22, 7)}}, true},
      {"confirmed by the responder", {{0, Tilde(11, 0, 7)}, {1, Tilde(22, 11, 7)}, {1, Tilde(22, 11, 7)}}, true},
      {"the opening repeated first",
       {{0, Tilde(11, 0, 7)}, {0, Tilde(11, 0, 7)}, {1, Tilde(22, 11, 7)}, {0, Tilde(11, 22, 7)}}, true},
      {"a fifth datagram before confirmation",
       {{0, Tilde(11, 0, 7)}, {0, Tilde(11, 0, 7)}, {0, Tilde(11, 0, 7)}, {0, Tilde(11, 0, 7)},
        {1, Tilde(22, 11, 7)}, {0, Tilde(11, 22, 7)}},
       false},
      {"an opening that names a receiver", {{0, Tilde(11, 5, 7)}, {1, Tilde(22, 11, 7)}, {0, Tilde(11, 22, 7)}}, false},
      {"a reply with another conversation", {{0, Tilde(11, 0, 7)}, {1, Tilde(22, 11, 8)}, {0, Tilde(11, 22, 7)}}, false},
      {"a zero conversation", {{0, Tilde(11, 0, 0)}, {1, Tilde(22, 11, 0)}, {0, Tilde(11, 22, 0)}}, false},
      {"a zero session", {{0, Tilde(0, 0, 7)}, {1, Tilde(22, 0, 7)}, {0, Tilde(0, 22, 7)}}, false},
      {"a reply without session", {{0, Tilde(11, 0, 7)}, {1, Tilde(0, 11, 7)}, {0, Tilde(11, 0, 7)}}, false},
      {"the confirmation names another peer", {{0, Tilde(11, 0, 7)}, {1, Tilde(22, 11, 7)}, {0, Tilde(11, 23, 7)}}, false},
      {"a 23-byte datagram", {{0, Tilde(11, 0, 7, 23)}, {1, Tilde(22, 11, 7)}, {0, Tilde(11, 22, 7)}}, false},
      {"the responder first", {{1, Tilde(22, 0, 7)}, {0, Tilde(11, 22, 7)}, {1, Tilde(22, 11, 7)}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(kTransportUdp, 34567, c.pieces), std::string("IP UDP") + (c.named ? " ALIWW" : ""));
  }
  EXPECT_EQ(ww()->ConnectionCount(), 0u);
}

TEST_F(AliwwTest, UserAgentRulesLookAtTheHost) {
  struct Case {
    const char* host;  // null: no Host header
    const char* names;
  };
  const Case cases[] = {
      {"www.taobao.com", "TAOBAO ALIWW"},    {"img01.taobaocdn.com", "TAOBAO ALIWW"},
      {"detail.TMALL.com:8080", "TAOBAO ALIWW"}, {"china.alibaba.com", "ALIBABA ALIWW"},
      {"s.1688.com", "ALIBABA ALIWW"},       {"taobao.com", "ALIWW"},
      {"nottaobao.com", "ALIWW"},            {"www.example.com", "ALIWW"},
      {nullptr, "ALIWW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host ? c.host : "no Host");
    FakeWebParent web;
    if (c.host) {
      const std::string host = c.host;
      ASSERT_TRUE(web.buffer.Append(host.data(), host.size()));
      web.headers.push_back({"Host", web.Window(0, host.size())});
    }
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 80);
    w->app_stack.clear();
    lyx::intrusive_ptr<Conn> conn(w.get());
    PktInfo p(nullptr, 0, 0, nullptr);
    EXPECT_EQ(ww()->InspectUserAgent(&web, p, w->tuple, conn), kDone);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names);
    EXPECT_EQ(w->app_stack.Current(), ww()->aliww_id());
  }
}

TEST_F(AliwwTest, BindInstallsEveryRuleAndTeardownRemovesThem) {
  EXPECT_EQ(rig_.ports->RuleCount(), 6u);
  EXPECT_EQ(http_->RuleCount(), 9u);
  PluginEntries<AliwwInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_EQ(http_->RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.  The zeros, ones and noise of the sweep make the data: the
// tests are sizes and first bytes alone.
TEST(AliwwInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<AliwwInspector>({});
}

}  // namespace
}  // namespace zorv::testing
