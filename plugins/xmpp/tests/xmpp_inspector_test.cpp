// The xmpp plug-in on connections of the test's own: the stream-header
// check, the stanza attributes, the domain store and custom rules, the
// hand-off to TLS after STARTTLS, and the bounds on what it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "stack_names.h"
#include "xmpp_inspector.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "xmpp_ids.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using xmpp::XmppInspector;

const std::string kClientHeader =
    "<?xml version='1.0'?><stream:stream to='example.com' xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
const std::string kServerHeader =
    "<?xml version='1.0'?><stream:stream from='example.com' id='c2s_123' xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

// Names a connection it is handed and answers `answer`.
struct Namer : Inspector {
  Namer(const char* n, uint32_t a) : name(n), answer(a) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    parent_id = parent ? parent->GetProtocolId() : 0;
    conn->app_stack.PushUnlessTop(GetProtocolId(name));
    return answer;
  }
  const char* name;
  uint32_t answer;
  int calls = 0;
  int32_t parent_id = 0;
};

// Stands in for the TLS inspector (kModuleTls, kIfaceTlsInspector): a
// record header of 5 bytes first, then SSL pushed and made current.
struct FakeTls : Inspector {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    FlowBuffer& b = conn->DirectionBuffer();
    if (b.At(b.Begin()) != 0x16) return kNoMatch;
    if (b.End() - b.Begin() < 5) {
      b.Sync();
      return kMoreData;
    }
    conn->app_stack.Push(GetProtocolId("SSL"), true);
    return kKeep;
  }
  int calls = 0;
};

class XmppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"ETH", "SSL", "CHATAPP"}) ASSERT_TRUE(RegisterProtocol(name));
  }
  void TearDown() override {
    for (const std::string& name : subscribed) UnsubscribeAttribute(name.c_str());
  }

  static lyx::intrusive_ptr<Wire> Flow(uint16_t port = XmppInspector::kClientPort, bool metadata = false) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    w->app_stack.PushFront(GetProtocolId("ETH"));
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }
  void Subscribe(const char* pattern) {
    ASSERT_TRUE(SubscribeAttribute(pattern)) << pattern;
    subscribed.push_back(pattern);
  }
  static std::string Value(const AttributeLog& log, const std::string& name) {
    std::vector<AttributeLog::Value> v = log.Named(name);
    if (v.empty()) return "<none>";
    std::string all;
    for (size_t i = 0; i < v.size(); ++i) all += (i ? "|" : "") + v[i].value;
    return all;
  }
  int32_t Xmpp() const { return GetProtocolId("XMPP"); }

  PortRuleRig<XmppInspector> rig{&XmppInspector::InitPlugin};
  std::vector<std::string> subscribed;
};

TEST_F(XmppTest, BindPublishesTheStoresAndAddsThreePortRules) {
  XmppInspector* x = rig.own();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(rig.ports->RuleCount(), 3u);
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleXmpp, kIfaceKeyValueRules), x->store());
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleXmpp, kIfaceCustomClassify), static_cast<ICustomClassify*>(x));
  EXPECT_STREQ(InterfaceBroker::GetModuleName(kModuleXmpp), "XMPP");
  PluginEntries<XmppInspector>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleXmpp, kIfaceKeyValueRules), nullptr);
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleXmpp, kIfaceCustomClassify), nullptr);
  ASSERT_TRUE(PluginEntries<XmppInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<XmppInspector>::RegisterInterfaces());
  ASSERT_TRUE(PluginEntries<XmppInspector>::BindInstance());
}

TEST_F(XmppTest, TheStreamHeaderNamesTheConnection) {
  const std::string declaration = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n  ";
  struct Case {
    const char* what;
    uint16_t port;
    std::string first;
    uint32_t result;  // the connection's word: 0x80 once no child is left
    const char* stack;
  } cases[] = {
      {"client header on 5222", 5222, kClientHeader, kKeep, "ETH IP TCP XMPP"},
      {"server-to-server header on 5269", 5269, "<stream:stream xmlns='jabber:server' to='b.example'>", kKeep,
       "ETH IP TCP XMPP"},
      {"any port", 443, kClientHeader, kKeep, "ETH IP TCP XMPP"},
      {"header beyond the first 64 bytes", 5222, declaration + "<stream:stream to='example.com'>", kDone,
       "ETH IP TCP"},
      {"not a tag", 5222, " <stream:stream to='example.com'>", kDone, "ETH IP TCP"},
      {"declaration only", 5222, "<?xml version='1.0'?>", kMoreData, "ETH IP TCP"},
      {"49 bytes without the header", 5222, "<" + std::string(48, 'x'), kMoreData, "ETH IP TCP"},
      {"50 bytes without the header", 5222, "<" + std::string(49, 'x'), kDone, "ETH IP TCP"},
      {"header without its '>'", 5222, "<stream:stream to='example.com'", kKeep, "ETH IP TCP XMPP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Flow(c.port);
    EXPECT_EQ(w->Send(0, c.first), c.result) << c.what;
    EXPECT_EQ(ProtocolNames(w->app_stack), c.stack) << c.what;
  }
}

TEST_F(XmppTest, ARefusalGivesBackACurrentXmppName) {
  lyx::intrusive_ptr<Wire> w = Flow();
  w->app_stack.SetCurrent(Xmpp());
  EXPECT_EQ(w->Send(0, "HELLO\r\n"), kDone);
  EXPECT_EQ(w->app_stack.Current(), GetProtocolId("TCP"));
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP TCP");
}

TEST_F(XmppTest, AHeaderCompletedLaterIsReadWhole) {
  Subscribe("xmpp.stream.");
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(5222, true);
  EXPECT_EQ(w->Send(0, kClientHeader.substr(0, 30)), kMoreData);
  EXPECT_EQ(w->Send(0, kClientHeader.substr(30, 30)), kKeep);
  EXPECT_EQ(w->Send(0, kClientHeader.substr(60, 40)), kKeep);
  EXPECT_EQ(Value(log, "xmpp.stream.to"), "<none>");
  EXPECT_EQ(w->Send(0, kClientHeader.substr(100)), kKeep | kKeepAttributes);
  EXPECT_EQ(Value(log, "xmpp.stream.to"), "example.com");
  EXPECT_EQ(Value(log, "xmpp.stream.version"), "1.0");
  EXPECT_EQ(Value(log, "xmpp.stream.xmlns"), "jabber:client");
  EXPECT_EQ(Value(log, "xmpp.stream.from"), "<none>");
}

TEST_F(XmppTest, AHeaderThatNeverEndsIsGivenUp) {
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, "<stream:stream to='example.com' "), kKeep);
  uint32_t last = 0;
  for (int i = 0; i < 5; ++i) last = w->Send(0, std::string(1000, 'a'));
  EXPECT_EQ(last, kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP TCP XMPP");
  EXPECT_LT(w->buffers[0].End() - w->buffers[0].Begin(), 4096u + 1000u);
}

TEST_F(XmppTest, StanzasPublishTheirAttributes) {
  Subscribe("xmpp.");
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(5222, true);
  EXPECT_EQ(w->Send(0, kClientHeader), kKeep | kKeepAttributes);
  EXPECT_EQ(w->Send(1, kServerHeader), kKeep | kKeepAttributes);
  w->Send(0,
          "<message from='juliet@example.com/balcony' to='romeo@example.net' id='m1' type='chat'>"
          "<body>Wherefore art thou, Romeo?</body></message>");
  w->Send(0, "<presence id='p1'><show>away</show><status>at the ball</status></presence>");
  w->Send(1, "<presence from='romeo@example.net' type='unavailable'/>");
  w->Send(0,
          "<iq type='set' id='ft1' to='romeo@example.net/orchard'><si xmlns='http://jabber.org/protocol/si' "
          "profile='http://jabber.org/protocol/si/profile/file-transfer'><file name='letter.txt' size='1022'>"
          "<desc>A letter</desc><range offset='0' length='1022'/></file></si></iq>");
  w->Send(0, "<iq type='get' id='r1'><query xmlns='jabber:iq:roster'>x</query></iq>");
  w->Send(0,
          "<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' initiator='juliet@example.com/balcony' "
          "sid='a73sjjvkla37jfea'><content creator='initiator' name='voice'><transport "
          "xmlns='urn:xmpp:jingle:transports:ice-udp:1'><candidate component='1' ip='10.0.1.1' port='8998' "
          "protocol='udp' type='host'/><candidate ip='192.0.2.3' port='45664' protocol='udp'/></transport>"
          "</content></jingle>");
  w->Send(0, "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");

  EXPECT_EQ(Value(log, "xmpp.stream.to"), "example.com");
  EXPECT_EQ(Value(log, "xmpp.stream.from"), "example.com");
  EXPECT_EQ(Value(log, "xmpp.stream.id"), "c2s_123");
  EXPECT_EQ(Value(log, "xmpp.message.from"), "juliet@example.com/balcony");
  EXPECT_EQ(Value(log, "xmpp.message.to"), "romeo@example.net");
  EXPECT_EQ(Value(log, "xmpp.message.id"), "m1");
  EXPECT_EQ(Value(log, "xmpp.message.type"), "chat");
  EXPECT_EQ(Value(log, "xmpp.message.body"), "Wherefore art thou, Romeo?");
  EXPECT_EQ(Value(log, "xmpp.message"), "<body>Wherefore art thou, Romeo?</body>");
  // The empty presence has no value, and then its addressing.
  EXPECT_EQ(Value(log, "xmpp.presence"), "<show>away</show><status>at the ball</status>|");
  EXPECT_EQ(Value(log, "xmpp.presence.show"), "away");
  EXPECT_EQ(Value(log, "xmpp.presence.status"), "at the ball");
  EXPECT_EQ(Value(log, "xmpp.presence.id"), "p1");
  EXPECT_EQ(Value(log, "xmpp.presence.from"), "romeo@example.net");
  EXPECT_EQ(Value(log, "xmpp.presence.type"), "unavailable");
  EXPECT_EQ(Value(log, "xmpp.iq.type"), "set|get");
  EXPECT_EQ(Value(log, "xmpp.iq.si.file.name"), "letter.txt");
  EXPECT_EQ(Value(log, "xmpp.iq.si.file.desc"), "A letter");
  EXPECT_EQ(Value(log, "xmpp.iq.si.file.range.length"), "1022");
  EXPECT_EQ(Value(log, "xmpp.iq.si.file"), "<desc>A letter</desc><range offset='0' length='1022'/>");
  EXPECT_EQ(Value(log, "xmpp.iq.query"), "x");
  EXPECT_EQ(Value(log, "xmpp.jingle.action"), "session-initiate");
  EXPECT_EQ(Value(log, "xmpp.jingle.sid"), "a73sjjvkla37jfea");
  EXPECT_EQ(Value(log, "xmpp.jingle.initiator"), "juliet@example.com/balcony");
  EXPECT_EQ(Value(log, "xmpp.jingle.responder"), "<none>");
  EXPECT_EQ(Value(log, "xmpp.jingle.content.transport.candidate.ip"), "10.0.1.1");
  EXPECT_EQ(Value(log, "xmpp.jingle.content.transport.candidate.port"), "8998");
  EXPECT_EQ(Value(log, "xmpp.jingle.content.transport.candidate.protocol"), "udp");
  EXPECT_EQ(Value(log, "xmpp.starttls"), "");
}

TEST_F(XmppTest, OnlyTheFirstStanzaOfADeliveryAndBrokenOffersAreSkipped) {
  Subscribe("xmpp.");
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(5222, true);
  w->Send(0, kClientHeader);
  w->Send(0, "<message id='a'><body>one</body></message><message id='b'><body>two</body></message>");
  // "<si" without "</si": no file attributes, the rest is read.
  w->Send(0, "<iq id='q'><si><file name='x.bin'><desc>d</desc></file><query>roster</query></iq>");
  EXPECT_EQ(Value(log, "xmpp.message.body"), "one");
  EXPECT_EQ(Value(log, "xmpp.message.id"), "a");
  EXPECT_EQ(Value(log, "xmpp.iq.si.file.name"), "<none>");
  EXPECT_EQ(Value(log, "xmpp.iq.si.file"), "<none>");
  EXPECT_EQ(Value(log, "xmpp.iq.query"), "roster");
  EXPECT_EQ(Value(log, "xmpp.iq.id"), "q");
}

TEST_F(XmppTest, AStanzaSplitOverSegmentsIsKeptUntilItEnds) {
  Subscribe("xmpp.message.");
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(5222, true);
  w->Send(0, kClientHeader);
  const std::string message = "<message to='romeo@example.net'><body>split in three</body></message>";
  EXPECT_EQ(w->Send(0, message.substr(0, 5)), kKeep | kKeepAttributes);
  EXPECT_EQ(w->Send(0, message.substr(5, 30)), kKeep | kKeepAttributes);
  EXPECT_EQ(Value(log, "xmpp.message.body"), "<none>");
  EXPECT_EQ(w->Send(0, message.substr(35)), kKeep | kKeepAttributes);
  EXPECT_EQ(Value(log, "xmpp.message.body"), "split in three");
  EXPECT_EQ(Value(log, "xmpp.message.to"), "romeo@example.net");
}

TEST_F(XmppTest, AStanzaThatNeverEndsIsGivenUpAtItsBound) {
  Subscribe("xmpp.message.");
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(5222, true);
  w->Send(0, kClientHeader);
  uint32_t last = w->Send(0, "<message to='romeo@example.net'><body>");
  const std::string filler(8 * 1024, 'z');
  int sends = 0;
  while (last != kDone && sends < 20) {
    last = w->Send(0, filler);
    ++sends;
  }
  EXPECT_EQ(last, kDone);
  EXPECT_EQ(sends, 8);  // 38 + 8 x 8 KiB crosses 64 KiB
  EXPECT_EQ(Value(log, "xmpp.message.to"), "<none>");
  // Nothing is parsed or kept after that.
  w->Send(0, "</body></message>");
  EXPECT_EQ(Value(log, "xmpp.message.body"), "<none>");
  EXPECT_LT(w->buffers[0].End() - w->buffers[0].Begin(), uint64_t{XmppInspector::kMaxStanza});
}

TEST_F(XmppTest, WithoutSubscribersStanzasAreFollowedOnlyNearTheStart) {
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, kClientHeader), kKeep);
  EXPECT_EQ(w->Send(0, "<message><body>" + std::string(900, 'x') + "</body></message>"), kKeep);
  // This delivery starts beyond offset 1024 of its direction.
  EXPECT_EQ(w->Send(0, "<message><body>late</body></message>"), kDone);
}

TEST_F(XmppTest, StartTlsHandsOverToTlsAndXmppStaysCurrent) {
  FakeTls tls;
  tls.AddRef();
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsInspector, static_cast<Inspector*>(&tls)));
  lyx::intrusive_ptr<Wire> w = Flow();
  w->Send(0, kClientHeader);
  w->Send(1, kServerHeader);
  w->Send(0, "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  EXPECT_EQ(w->Send(1, "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"), kKeep);
  EXPECT_EQ(tls.calls, 0);
  // The client's hello, its record header cut.
  EXPECT_EQ(w->Send(0, std::string("\x16\x03", 2)), kKeep);
  EXPECT_EQ(tls.calls, 1);
  EXPECT_EQ(w->Send(0, std::string("\x01\x00\x30\x01\x00\x00\x2c", 7)), kKeep);
  EXPECT_EQ(tls.calls, 2);
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP TCP XMPP SSL");
  EXPECT_EQ(w->app_stack.Current(), Xmpp());
  InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsInspector, static_cast<Inspector*>(&tls));
}

TEST_F(XmppTest, ALateProceedIsNotFollowedAndNoTlsEndsTheStream) {
  lyx::intrusive_ptr<Wire> w = Flow();
  w->Send(0, kClientHeader);
  w->Send(1, kServerHeader + "<stream:features>" + std::string(1000, ' ') + "</stream:features>");
  EXPECT_EQ(w->Send(1, "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"), kDone);
  // Without the tls plug-in the hand-off ends at once.
  lyx::intrusive_ptr<Wire> v = Flow();
  v->Send(0, kClientHeader);
  v->Send(1, kServerHeader);
  EXPECT_EQ(v->Send(1, "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"), kKeep);
  EXPECT_EQ(v->Send(0, std::string("\x16\x03\x01\x00\x30", 5)), kDone);
  EXPECT_EQ(v->app_stack.Current(), Xmpp());
}

TEST_F(XmppTest, DomainRulesClaimConnectionsToTheirDomains) {
  KeyValueRuleStore* store = rig.own()->store();
  lyx::intrusive_ptr<Namer> chat(new (kLocalPool) Namer("CHATAPP", kDone));
  ASSERT_TRUE(store->AddRule("to", "*.chat.example", InspectorCallback(chat.get()), kPriorityDefault,
                             SyncEventId::None, 0, kExpiryFixed));
  const std::string header = "<stream:stream xmlns='jabber:client' to='talk.chat.example' version='1.0'>";
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, header), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP TCP XMPP CHATAPP");
  EXPECT_EQ(chat->parent_id, Xmpp());
  // With attributes wanted the stanzas are still parsed.
  Subscribe("xmpp.stream.to");
  lyx::intrusive_ptr<Wire> v = Flow(5222, true);
  EXPECT_EQ(v->Send(0, header), kKeep | kKeepAttributes);
  // Another domain: no rule runs.
  lyx::intrusive_ptr<Wire> u = Flow();
  EXPECT_EQ(u->Send(0, kClientHeader), kKeep);
  EXPECT_EQ(chat->calls, 2);
  store->RemoveRule("to", "*.chat.example", InspectorCallback(chat.get()));
}

TEST_F(XmppTest, CustomRulesGoIntoTheDomainStore) {
  XmppInspector* x = rig.own();
  Inspector* handle = nullptr;
  EXPECT_EQ(x->AddCustomRule("to=*.corp.example", GetProtocolId("CHATAPP"), handle), ICustomClassify::kOk);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(x->store()->RuleCount(), 1u);
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, "<stream:stream to='im.corp.example'>"), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP TCP XMPP CHATAPP");
  Inspector* none = nullptr;
  EXPECT_EQ(x->AddCustomRule("no pattern", 1, none), ICustomClassify::kInvalid);
  EXPECT_EQ(x->RemoveCustomRule("to=*.corp.example", 0, nullptr), ICustomClassify::kNoSuchRule);
  EXPECT_EQ(x->RemoveCustomRule("to=*.corp.example", 0, handle), ICustomClassify::kOk);
  EXPECT_EQ(x->store()->RuleCount(), 0u);
}

TEST_F(XmppTest, SubscriptionsAreCountedPerName) {
  XmppInspector* x = rig.own();
  EXPECT_EQ(x->subscribed(), 0);
  Subscribe("xmpp.message.body");
  Subscribe("xmpp.starttls");
  EXPECT_EQ(x->subscribed(), 2);
  EXPECT_NE(x->handle(xmpp::kMessageBody), 0);
  EXPECT_EQ(x->handle(xmpp::kMessageTo), 0);
  UnsubscribeAttribute("xmpp.starttls");
  subscribed.pop_back();
  EXPECT_EQ(x->subscribed(), 1);
  EXPECT_EQ(x->handle(xmpp::kStartTls), 0);
}

TEST_F(XmppTest, ReplicatedRuleEventsAreCheckedBeforeUse) {
  KeyValueRuleStore* store = rig.own()->store();
  lyx::intrusive_ptr<Namer> chat(new (kLocalPool) Namer("CHATAPP", kDone));
  ASSERT_TRUE(store->AddRule("to", "*.chat.example", InspectorCallback(chat.get()), kPriorityDefault,
                             kXmppRulesEvent, 30, kExpirySingleUse));
  // Cut payloads and texts without their NUL change nothing.
  const std::string payloads[] = {
      std::string(),
      std::string("\0\0", 2),
      std::string("\0\0\0\x1eto", 6),
      std::string("\0\0\0\x1eto\0*.chat.example", 21),
  };
  for (const std::string& p : payloads) {
    KeyValueRuleStore::HandleSyncEvent(store, p.data(), static_cast<uint32_t>(p.size()));
    EXPECT_EQ(store->RuleCount(), 1u);
  }
  store->RemoveRule("to", "*.chat.example", InspectorCallback(chat.get()));
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data test of the any-port row: wherever it refuses a
// connection's first data, the first call refuses it too and changes
// nothing; the port table's ports keep entries without it.
TEST(XmppInspectorFirstData, TheAnyPortRowRefusesOnlyWhatTheFirstCallRefuses) {
  ExpectAnyPortRowTestedBesideThePortTable<xmpp::XmppInspector>(
      {"<?xml version='1.0'?><stream:stream to='example.com' version='1.0'>"}, {5222, 5269});
}

}  // namespace
}  // namespace zorv::testing
