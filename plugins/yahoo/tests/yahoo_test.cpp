// The yahoo plug-in on the test thread: YMSG framing and pairs, the
// service dispatch, the web readers and token encoding, the relay host
// check, the file-transfer announcements and sessions, and the voice
// relays learnt from event 89.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "yahoo_inspector.h"
#include "yahoo_json.h"
#include "yahoo_ymsg.h"
#include "ymsg_wire.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/broker.h"
#include "zorv/key_value_rule_store.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

namespace yw = ymsgwire;

std::string Str(const FlowString& s) {
  std::string out(s.length, '\0');
  if (s.length) s.Copy(&out[0], 0, s.length);
  return out;
}

struct Text {
  explicit Text(const std::string& bytes) { EXPECT_TRUE(b.Append(bytes.data(), bytes.size())); }
  FlowString All() { return FlowString(&b, b.Begin(), b.End() - b.Begin()); }
  FlowBuffer b;
};

TEST(YmsgPairs, Table) {
  struct Case {
    std::string payload;
    bool ok;
    std::vector<std::pair<uint32_t, std::string>> pairs;
  };
  const std::vector<Case> cases = {
      {"1\xC0\x80" "alice\xC0\x80" "5\xC0\x80" "bob\xC0\x80", true, {{1, "alice"}, {5, "bob"}}},
      {"1\xC0\x80\xC0\x80", true, {{1, ""}}},                   // an empty value
      {"1\xC0\x80" "a\xC0\x80" "x", true, {{1, "a"}}},          // one stray last byte
      {"", true, {}},
      {"1x\xC0\x80" "a\xC0\x80", false, {}},                     // the key is no number
      {"4294967296\xC0\x80" "a\xC0\x80", false, {}},             // wider than 32 bits
      {"1\xC0\x80" "abc", false, {}},                            // no separator after the value
      {"12", false, {}},                                         // no separator after the key
  };
  for (const Case& c : cases) {
    Text t(c.payload);
    YmsgPairs pairs;
    uint64_t pos = t.b.Begin();
    EXPECT_EQ(ParseYmsgPairs(t.b, &pos, t.b.End(), 0xC0, 0x80, &pairs), c.ok) << c.payload;
    if (!c.ok) continue;
    EXPECT_EQ(pos, t.b.End());
    ASSERT_EQ(pairs.size(), c.pairs.size()) << c.payload;
    size_t i = 0;
    for (const YmsgPair& p : pairs) {
      EXPECT_EQ(p.key, c.pairs[i].first);
      EXPECT_EQ(Str(p.value), c.pairs[i].second);
      ++i;
    }
  }
}

TEST(YmsgHeaders, BinaryAndXml) {
  Text bin(yw::Binary(6, 0xA1B2C3D4u, "1\xC0\x80x\xC0\x80", 5));
  uint64_t pos = bin.b.Begin();
  YmsgHeader h;
  ASSERT_TRUE(ParseBinaryHeader(bin.b, &pos, &h));
  EXPECT_EQ(pos, 20u);
  EXPECT_EQ(h.service, 6);
  EXPECT_EQ(h.length, 6);
  EXPECT_EQ(h.status, 5u);
  EXPECT_EQ(h.sessionId, 0xA1B2C3D4u);
  Text short_header(std::string("YMSG\0\x10", 6));
  pos = 0;
  EXPECT_FALSE(ParseBinaryHeader(short_header.b, &pos, &h));

  struct Case {
    std::string text;
    bool ok;
    uint16_t service;
  };
  const std::vector<Case> cases = {
      {yw::Xml(746, 9, {{1, "a"}}), true, 746},
      {std::string(10, ' ') + "<Ymsg Command=\"6\">1^$a^$</Ymsg>", true, 6},
      {std::string(32, ' ') + "<Ymsg Command=\"6\">1^$a^$</Ymsg>", false, 0},     // beyond the window
      {"<Ymsg Command=\"6\" Colour=\"red\">1^$a^$</Ymsg>", false, 0},              // an unknown attribute
      {"<Ymsg CommandX=\"6\">1^$a^$</Ymsg>", true, 6},                              // names match by prefix
      {"<Ymsg StatusCode=\"1\" Command=\"6\">1^$a^$</Ymsg>", true, 6},
      {"<Ymsg Comman=\"6\">1^$a^$</Ymsg>", false, 0},                               // shorter than a name
      {"<Ymsg Command=\"70000\" Status=\"1\">1^$a^$</Ymsg>", true, 0},             // out of range: unchanged
      {"<Ymsg Command=6 >1^$a^$</Ymsg>", true, 6},                                 // a bare value
      {"<Ymsg Command=\"6\"", false, 0},                                           // the data ends first
  };
  for (const Case& c : cases) {
    Text t(c.text);
    uint64_t p = t.b.Begin();
    uint64_t end = 0;
    YmsgHeader x;
    EXPECT_EQ(ParseXmlHeader(t.b, &p, &x, &end), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(x.service, c.service) << c.text;
  }
}

TEST(YahooWeb, SplitPathAndQuery) {
  struct Case {
    std::string uri;
    bool path_ok;
    std::vector<std::string> components;
    bool query_ok;
    size_t pairs;
  };
  const std::vector<Case> cases = {
      {"/v1/message/sms", true, {"v1", "message", "sms"}, true, 0},
      {"/v1/pushchannel/alice?sid=abc&seq=2", true, {"v1", "pushchannel", "alice"}, true, 2},
      {"/v1", true, {"v1"}, true, 0},
      {"v1/message", false, {}, true, 0},
      {"/v1/x?sid=1&broken", true, {"v1", "x"}, false, 0},
      // A name runs to the next '=': "flag&x" is one name.
      {"/v1/x?flag&x=1", true, {"v1", "x"}, true, 1},
      {"/v1/x?sid=1&flag&seq=2", true, {"v1", "x"}, true, 2},
      {"/v1/x?flag", true, {"v1", "x"}, false, 0},
  };
  for (const Case& c : cases) {
    Text t(c.uri);
    PathComponents path;
    EXPECT_EQ(SplitPath(t.All(), &path), c.path_ok) << c.uri;
    if (c.path_ok) {
      ASSERT_EQ(path.size(), c.components.size()) << c.uri;
      for (size_t i = 0; i < path.size(); ++i) EXPECT_EQ(Str(path[i]), c.components[i]);
    }
    QueryPairs query;
    EXPECT_EQ(ParseQuery(t.All(), &query), c.query_ok) << c.uri;
    if (c.query_ok) EXPECT_EQ(query.size(), c.pairs) << c.uri;
  }
}

TEST(YahooWeb, EncodeToken) {
  struct Case {
    std::string json;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"a b-c", "a+b-c"},
      {"\\u00e9", "%e9"},
      {"\\u20ACx", "%20%ACx"},
      {"x\\u12", "x%5cu12"},           // a short escape is copied as it stands
      {"\\u12zz", "%5cu12zz"},         // so is one whose digits are no hex digits
      {"\\u", "%5cu"},
      {"\\\"\\/\\\\", "%22%2f%5c"},
      {"\\n\\t", "%0a%09"},
      {"A.z_~9", "A.z_~9"},
      {"a\\", "a%5c"},
  };
  for (const Case& c : cases) {
    Text t(c.json);
    EXPECT_EQ(std::string(EncodeToken(t.All()).c_str()), c.encoded) << c.json;
  }
}

TEST(YahooWeb, JsonObject) {
  Text t("  {\"fileName\": \"a \\\"b\\\".txt\", \"size\" : 12, \"x\":\"\"}rest");
  uint64_t pos = t.b.Begin();
  JsonMembers members;
  ASSERT_TRUE(ReadJsonObject(t.b, &pos, t.b.End(), &members));
  ASSERT_EQ(members.size(), 3u);
  auto it = members.begin();
  EXPECT_EQ(Str(it->value), "a \\\"b\\\".txt");
  ++it;
  EXPECT_EQ(Str(it->value), "12");
  ++it;
  EXPECT_EQ(Str(it->value), "");
  EXPECT_EQ(t.b.At(pos), 'r');
  for (const std::string bad : {"{\"a\" 1}", "{\"\":1}", "[1]", "{\"a\":\"open}"}) {
    Text b(bad);
    uint64_t p = 0;
    JsonMembers m;
    EXPECT_FALSE(ReadJsonObject(b.b, &p, b.b.End(), &m)) << bad;
  }
}

TEST(YahooRelayHost, AnyTextButAWildcardOrANul) {
  struct Case {
    std::string host;
    bool ok;
  };
  const Case cases[] = {
      {"relay.msg.yahoo.com", true}, {"192.0.2.70", true},         {"192.0.2.70:443", true},
      {"relay_fs.example.com", true}, {"[2001:db8::1]:443", true},  {"2001:db8::1", true},
      {"0.0.0.0", true},             {"1.2.3.4:0", true},          {"1.2.3.400", true},
      {".example.com", true},        {std::string(300, 'a'), true}, {"a b", true},
      {"*", false},                  {"1.2.3.4*", false},          {"*.yahoo.com", false},
      {"", false},                   {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsRelayHostName(lyx::string(c.host.data(), c.host.size())), c.ok) << c.host.substr(0, 40);
}

TEST(YahooAnnouncement, RoundTripAndSizeChecks) {
  FileAnnouncement a;
  a.create = true;
  a.key = "0000beef";
  a.transferId = "ft-1";
  a.relayHost = "192.0.2.70";
  a.token = "tok";
  a.fileName = "f.zip";
  lyx::string wire;
  ASSERT_TRUE(EncodeAnnouncement(a, &wire));
  EXPECT_EQ(wire.size(), 11u + 8 + 4 + 10 + 3 + 5);
  FileAnnouncement b;
  ASSERT_TRUE(DecodeAnnouncement(wire.c_str(), static_cast<uint32_t>(wire.size()), &b));
  EXPECT_TRUE(b.create);
  EXPECT_FALSE(b.remove);
  EXPECT_TRUE(b.fileName == "f.zip");
  EXPECT_TRUE(b.relayHost == "192.0.2.70");
  // A record shorter or longer than its lengths say is ignored.
  EXPECT_FALSE(DecodeAnnouncement(wire.c_str(), static_cast<uint32_t>(wire.size() - 1), &b));
  lyx::string longer = wire;
  longer.push_back('x');
  EXPECT_FALSE(DecodeAnnouncement(longer.c_str(), static_cast<uint32_t>(longer.size()), &b));
  EXPECT_FALSE(DecodeAnnouncement(wire.c_str(), 10, &b));
}

class YahooTest : public ::testing::Test {
 protected:
  YahooInspector* yahoo() const { return rig_.own(); }
  int32_t Id(const char* name) const { return GetProtocolId(name); }
  std::vector<int32_t> Stack(const Conn& c) const {
    std::vector<int32_t> ids;
    for (int32_t id : c.app_stack) ids.push_back(id);
    return ids;
  }
  bool Has(const Conn& c, const char* name) const { return c.app_stack.Contains(Id(name)); }

  EventDelivery delivery_;
  PortRuleRig<YahooInspector> rig_{&YahooInspector::InitPlugin};
};

TEST_F(YahooTest, PortRulesOn5050AndAnyPort) {
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  for (uint16_t port : {uint16_t{5050}, uint16_t{8001}}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    w->Send(0, yw::Binary(6, 1, {{1, "alice"}, {14, "hi"}}));
    EXPECT_TRUE(Has(*w, "YMSG")) << port;
    EXPECT_TRUE(Has(*w, "YMSGCHAT")) << port;
  }
  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportTcp, 5050);
  other->Send(0, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_FALSE(Has(*other, "YMSG"));
}

TEST_F(YahooTest, ServiceDispatch) {
  struct Case {
    std::string bytes;
    uint32_t flags;
    const char* sub;  // appended after YMSG, or null
  };
  const uint32_t all = Conn::kDefaultPolicy;
  const uint32_t follow_only = all & ~ConnFlags::Subclassify;
  const std::vector<Case> cases = {
      {yw::Binary(6, 1, {{14, "hi"}}), all, "YMSGCHAT"},
      {yw::Binary(251, 1, {{14, "hi"}}), all, "YMSGCHAT"},
      {yw::Binary(746, 1, {{14, "hi"}}), all, "YMSGSMS"},
      {yw::Binary(251, 1, {{14, "hi"}}), follow_only, nullptr},  // no sub-classification wanted
      {yw::Binary(87, 1, {{1, "alice"}}), all, nullptr},         // nobody listens to 87
      {yw::Binary(6, 1, "1x\xC0\x80" "a\xC0\x80"), all, nullptr},  // pairs that do not parse
      {yw::Xml(746, 1, {{14, "hi"}}), all, "YMSGSMS"},
      // A malformed message first: the pass ends there.
      {"YMSGxx" + yw::Binary(6, 1, {{14, "hi"}}), all, nullptr},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5050);
    w->flags = c.flags;
    w->Send(0, c.bytes);
    ASSERT_TRUE(Has(*w, "YMSG")) << c.bytes;
    const std::vector<int32_t> s = Stack(*w);
    if (c.sub) {
      ASSERT_GE(s.size(), 2u);
      EXPECT_EQ(s.back(), Id(c.sub)) << c.bytes;
      EXPECT_EQ(s[s.size() - 2], Id("YMSG"));
    } else {
      EXPECT_EQ(s.back(), Id("YMSG")) << c.bytes;
    }
  }
}

TEST_F(YahooTest, SecondPassClassifiesAfresh) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5050);
  w->Send(0, yw::Binary(6, 1, {{14, "hi"}}));
  w->Send(0, yw::Binary(746, 1, {{14, "hi"}}));
  const std::vector<int32_t> s = Stack(*w);
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s.back(), Id("YMSGSMS"));
  EXPECT_FALSE(Has(*w, "YMSGCHAT"));
}

TEST_F(YahooTest, SplitMessageIsKeptOnlyWhenFollowed) {
  const std::string m = yw::Binary(6, 1, {{14, "hello"}});
  lyx::intrusive_ptr<Wire> kept = FlowTo(kTransportTcp, 5050);
  kept->Send(0, m.substr(0, 24));
  EXPECT_FALSE(Has(*kept, "YMSGCHAT"));
  kept->Send(0, m.substr(24));
  EXPECT_TRUE(Has(*kept, "YMSGCHAT"));

  lyx::intrusive_ptr<Wire> dropped = FlowTo(kTransportTcp, 5050);
  dropped->flags = Conn::kDefaultPolicy & ~(ConnFlags::Subclassify | ConnFlags::Follow);
  dropped->Send(0, m.substr(0, 24));
  dropped->Send(0, m.substr(24));
  EXPECT_FALSE(Has(*dropped, "YMSGCHAT"));
}

TEST_F(YahooTest, RegistryOrderAndNames) {
  YahooServiceRegistry r;
  struct Recorder : IYahooService {
    explicit Recorder(std::vector<int>* log, int id) : log_(log), id_(id) {}
    void Initialize() override {}
    void ExitThread() override {}
    void HandleYmsg(const YmsgHeader&, const YmsgPairs&, lyx::intrusive_ptr<Conn>&) override { log_->push_back(id_); }
    void HandleWebRequest(ParentDpi*, lyx::intrusive_ptr<Conn>&, const PathComponents&, const QueryPairs&) override {}
    void HandleJson(FlowBuffer&, uint64_t*, uint64_t, lyx::intrusive_ptr<Conn>&, const lyx::string&, bool) override {}
    std::vector<int>* log_;
    int id_;
  };
  std::vector<int> log;
  Recorder a(&log, 1), b(&log, 2);
  EXPECT_TRUE(r.RegisterService(&a, 6));
  EXPECT_TRUE(r.RegisterService(&b, 6));
  YmsgPairs none;
  lyx::intrusive_ptr<Conn> conn;
  for (IYahooService* s : *r.FindServices(6)) s->HandleYmsg(YmsgHeader(), none, conn);
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  r.UnregisterService(&a, 6);
  r.UnregisterService(&b, 6);
  EXPECT_EQ(r.FindServices(6), nullptr);

  EXPECT_TRUE(r.RegisterWebName(&a, "message"));
  EXPECT_FALSE(r.RegisterWebName(&b, "message"));  // the first keeps the name
  // A text matches a name it begins with.
  Text exact("message"), longer("messages"), shorter("messag");
  EXPECT_EQ(r.FindWebName(exact.All()), &a);
  EXPECT_EQ(r.FindWebName(longer.All()), &a);
  EXPECT_EQ(r.FindWebName(shorter.All()), nullptr);
  r.UnregisterWebName(&b, "message");  // not its name: stays
  EXPECT_EQ(r.FindWebName(exact.All()), &a);
  r.UnregisterWebName(&a, "message");
  EXPECT_TRUE(r.Empty());
}

TEST_F(YahooTest, RelayAddressesFromEvent89) {
  const uint64_t before = rig_.ports->RuleCount();
  const IpAddr relays[] = {IpAddr(0, 0xC0000249), IpAddr(), IpAddr(0, 0xC000024A)};
  yahoo()->OnSyncEvent(relays, sizeof relays + 7);  // trailing bytes are ignored
  // TCP and UDP for each address; none for the unspecified one.
  EXPECT_EQ(rig_.ports->RuleCount(), before + 4);
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 3478);
  w->tuple.dst = IpAddr(0, 0xC0000249);
  w->Send(0, std::string(20, '\x17'));
  EXPECT_TRUE(Has(*w, "YMSG"));
  EXPECT_TRUE(Has(*w, "YAHOO"));
}

class FileXferTest : public YahooTest {
 protected:
  YahooService_FileXfer& xfer() { return *fx_; }
  void SetUp() override {
    // The service as the inspector holds it, fed directly.
    fx_ = new (kLocalPool) YahooService_FileXfer();
    hold_ = lyx::intrusive_ptr<YahooService_FileXfer>(fx_);
  }
  FileAnnouncement A(const char* key, const char* id, const char* relay, const char* token, const char* file,
                     bool create, bool remove) {
    FileAnnouncement a;
    a.key = key;
    a.transferId = id;
    a.relayHost = relay;
    a.token = token;
    a.fileName = file;
    a.create = create;
    a.remove = remove;
    return a;
  }
  uint64_t Pending() {
    uint64_t n = 0;
    for (auto it = xfer().Sessions().begin(); it != xfer().Sessions().end(); ++it) n += it->second->pushers.size();
    return n;
  }
  YahooService_FileXfer* fx_ = nullptr;
  lyx::intrusive_ptr<YahooService_FileXfer> hold_;
};

TEST_F(FileXferTest, SessionsPendingAndComplete) {
  // All four at once: no pending transfer.
  xfer().UpdateSession(A("k1", "t1", "relay.example.com", "tok", "f", true, false), 1000);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(xfer().Sessions().size(), 0u);
  // Without the token, then completed by the receiver's announcement.
  xfer().UpdateSession(A("k2", "t2", "relay.example.com", "", "f", true, false), 1000);
  EXPECT_EQ(Pending(), 1u);
  xfer().UpdateSession(A("k2", "t2", "", "tok", "", false, true), 2000);
  EXPECT_EQ(Pending(), 0u);
  // A remove for an unknown session creates nothing; nor does a missing id.
  xfer().UpdateSession(A("k3", "t3", "", "tok", "", false, true), 2000);
  xfer().UpdateSession(A("k4", "", "h", "tok", "f", true, false), 2000);
  EXPECT_EQ(xfer().Sessions().size(), 0u);
}

// A JSON member is the first of the known names that its name begins with.
TEST_F(FileXferTest, JsonMembersMatchByPrefix) {
  ASSERT_TRUE(RegisterSyncHandler(YahooService_FileXfer::kEvent, fx_));  // the announcement comes back here
  Text body(
      "{\"actionType\":\"sendFile\", \"fileNameUtf8\":\"f.zip\", \"relayIPv4\":\"relay.example.net\", "
      "\"ftSessionIdentifier\":\"t1\", \"sizeBytes\":\"12\"}");
  uint64_t position = body.b.Begin();
  lyx::intrusive_ptr<Conn> conn;
  xfer().HandleJson(body.b, &position, body.b.End(), conn, lyx::string("k1"), false);
  DeliverPendingEvents();
  ClearSyncHandler(YahooService_FileXfer::kEvent, fx_);
  ASSERT_EQ(Pending(), 1u);  // no token yet
  const auto& pusher = *xfer().Sessions().begin()->second->pushers.begin();
  EXPECT_TRUE(pusher->transferId == "t1");
  EXPECT_TRUE(pusher->fileName == "f.zip");
  EXPECT_TRUE(pusher->relayHost == "relay.example.net");
}

TEST_F(FileXferTest, PurgeAfter900Seconds) {
  xfer().UpdateSession(A("old", "t1", "h", "", "f", true, false), 0);
  xfer().UpdateSession(A("new", "t2", "h", "", "f", true, false), 100000);
  xfer().UpdateSession(A("x", "t3", "h", "", "f", true, false), 900999);  // old is 900 s old: kept
  EXPECT_EQ(xfer().Sessions().size(), 3u);
  xfer().UpdateSession(A("x", "t3", "", "", "", true, false), 901000);  // 901 s: purged
  EXPECT_EQ(xfer().Sessions().size(), 2u);
}

TEST_F(FileXferTest, TablesAreBounded) {
  const uint64_t evicted = TotalTableEvictions();
  for (uint64_t i = 0; i < YahooService_FileXfer::kMaxSessions + 10; ++i)
    xfer().UpdateSession(A(std::to_string(i).c_str(), "t", "h", "", "f", true, false), 1000);
  EXPECT_EQ(xfer().Sessions().size(), YahooService_FileXfer::kMaxSessions);
  EXPECT_EQ(TotalTableEvictions() - evicted, 10u);
  for (uint64_t i = 0; i < YahooService_FileXfer::kMaxPushers + 5; ++i)
    xfer().UpdateSession(A("one", std::to_string(i).c_str(), "h", "", "f", true, false), 1000);
  EXPECT_EQ(xfer().Sessions().size(), YahooService_FileXfer::kMaxSessions);
  uint64_t in_one = 0;
  for (auto it = xfer().Sessions().begin(); it != xfer().Sessions().end(); ++it)
    if (it->first == "one") in_one = it->second->pushers.size();
  EXPECT_EQ(in_one, YahooService_FileXfer::kMaxPushers);
}

// The session table on a thread with an HTTP header store: what a
// complete transfer's relay host and texts become.
class FileXferRuleTest : public FileXferTest {
 protected:
  void SetUp() override {
    FileXferTest::SetUp();
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
  }
  void TearDown() override { InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()); }
  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
};

TEST_F(FileXferRuleTest, EveryRelayHostButAWildcardBecomesTheRule) {
  struct Case {
    std::string relay;
    bool rule;
  };
  const Case cases[] = {
      {"relay.msg.yahoo.com", true},   {"192.0.2.70:8080", true},    {"relay_fs.example.com", true},
      {"[2001:db8::70]:443", true},    {"2001:db8::70", true},       {"0.0.0.0", true},
      {"fs." + std::string(300, 'r') + ".example", true},            {"*", false},
      {"*.example.com", false},        {std::string("relay\0.example.com", 19), false},
  };
  uint64_t rules = http_->RuleCount();
  for (const Case& c : cases) {
    FileAnnouncement a = A("k", "t", "", "tok", "f.zip", true, false);
    a.relayHost = lyx::string(c.relay.data(), c.relay.size());
    xfer().UpdateSession(a, 1000);
    if (c.rule) ++rules;
    EXPECT_EQ(http_->RuleCount(), rules) << c.relay.substr(0, 40);
  }
  EXPECT_EQ(xfer().Sessions().size(), 0u);
}

TEST_F(FileXferRuleTest, LongTextsOfAnAnnouncementAreKeptWhole) {
  // A file name, transfer id and token of thousands of bytes, announced in
  // a JSON body: pending without the token, then complete, each text whole.
  const std::string file(5000, 'f');
  const std::string id(2000, 'i');
  const std::string token(3000, 't');
  const lyx::string key("k1");
  ASSERT_TRUE(RegisterSyncHandler(YahooService_FileXfer::kEvent, fx_));
  auto announce = [&](const std::string& members) {
    Text body("{\"action\":\"send\", " + members + "}");
    uint64_t position = body.b.Begin();
    lyx::intrusive_ptr<Conn> conn;
    xfer().HandleJson(body.b, &position, body.b.End(), conn, key, false);
    DeliverPendingEvents();
  };
  announce("\"fileName\":\"" + file + "\", \"relayIP\":\"relay.example.com\", \"sessionId\":\"" + id + "\"");
  ASSERT_EQ(Pending(), 1u);
  const auto& pusher = *xfer().Sessions().begin()->second->pushers.begin();
  EXPECT_EQ(pusher->fileName.size(), file.size());
  EXPECT_EQ(pusher->transferId.size(), id.size());
  EXPECT_EQ(xfer().HeldBytes(), key.size() + id.size() + file.size() + 17);
  const uint64_t rules = http_->RuleCount();
  announce("\"token\":\"" + token + "\", \"sessionId\":\"" + id + "\"");
  ClearSyncHandler(YahooService_FileXfer::kEvent, fx_);
  EXPECT_EQ(http_->RuleCount(), rules + 1);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(xfer().HeldBytes(), 0u);
}

TEST_F(FileXferRuleTest, PendingTextsAreBoundedByEvictingTheLeastRecentlyUsed) {
  // Sessions of 60,000-byte file names without a token: past the byte
  // bound the least recently used go (counted), the newest stays whole.
  const std::string file(60000, 'f');
  const uint64_t evicted = TotalTableEvictions();
  const uint64_t n = YahooService_FileXfer::kMaxHeldBytes / file.size() + 20;
  for (uint64_t i = 0; i < n; ++i)
    xfer().UpdateSession(A(std::to_string(i).c_str(), "t", "h", "", file.c_str(), true, false), 1000);
  EXPECT_LE(xfer().HeldBytes(), YahooService_FileXfer::kMaxHeldBytes);
  EXPECT_GT(xfer().HeldBytes(), YahooService_FileXfer::kMaxHeldBytes - 2 * file.size());
  EXPECT_EQ(TotalTableEvictions() - evicted, n - xfer().Sessions().size());
  EXPECT_GE(TotalTableEvictions() - evicted, 20u);
  bool newest = false;
  for (auto it = xfer().Sessions().begin(); it != xfer().Sessions().end(); ++it)
    if (it->first == std::to_string(n - 1).c_str()) newest = (*it->second->pushers.begin())->fileName.size() == file.size();
  EXPECT_TRUE(newest);
  // Counted bytes leave with purged sessions.
  xfer().UpdateSession(A("late", "t", "h", "", "f", true, false), 1000 + 901000);
  EXPECT_EQ(xfer().Sessions().size(), 1u);
  EXPECT_EQ(xfer().HeldBytes(), 4u + 1 + 1 + 1);
}

TEST_F(FileXferRuleTest, AJsonRelayBeginningWithTheUnspecifiedAddressIsDropped) {
  ASSERT_TRUE(RegisterSyncHandler(YahooService_FileXfer::kEvent, fx_));
  const uint64_t rules = http_->RuleCount();
  for (const char* relay : {"0.0.0.0", "0.0.0.0:80"}) {
    Text body(std::string("{\"action\":\"send\", \"fileName\":\"f.zip\", \"relayIP\":\"") + relay +
              "\", \"token\":\"tok\", \"sessionId\":\"t1\"}");
    uint64_t position = body.b.Begin();
    lyx::intrusive_ptr<Conn> conn;
    xfer().HandleJson(body.b, &position, body.b.End(), conn, lyx::string("k1"), false);
    DeliverPendingEvents();
  }
  ClearSyncHandler(YahooService_FileXfer::kEvent, fx_);
  EXPECT_EQ(http_->RuleCount(), rules);
  EXPECT_EQ(Pending(), 1u);  // the relay is not known: the transfer waits
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(YahooInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<YahooInspector>(
      {std::string("YMSG\x00\x10\x00\x00\x00\x00\x00\x57", 12), "<Ymsg Command=\"1\">"});
}

}  // namespace
}  // namespace zorv::testing
