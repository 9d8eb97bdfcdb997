// The tls plug-in on the test thread: its thread instance bound against an
// IP and port rule store of the test's own, TLS connections fed through the
// chain that store builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/web_test_support.h"
#include "zorv/host_services.h"
#include "tls_dpi.h"
#include "tls_inspector.h"
#include "testkit/tls_test_util.h"
#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv::tls {
namespace {

using namespace test;
using zorv::testing::AttributeLog;
using zorv::testing::Wire;

Bytes ClientHello(const Bytes& extensions = TypicalClientExtensions()) {
  return RecordBytes(22, Message(1, ClientHelloBody(extensions)));
}
Bytes ServerFlight() {
  CertFields cert;
  cert.subject = Name({{kOidOrg, "Example Org"}, {kOidUnit, "Web"}, {kOidCn, "cert.example.com"}});
  return RecordBytes(22, Message(2, ServerHelloBody("")) + Message(11, CertificateBody({Certificate(cert)})) +
                             Message(14, ""));
}

// A child that names the protocol inside TLS and lets the next one run.
struct InnerNamer : Inspector {
  explicit InnerNamer(uint32_t id) : id(id) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override {
    ITlsParent* tls = parent ? static_cast<ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
    if (tls) tls->SetInnerProtocol(id);
    ++calls;
    return kNoMatch;
  }
  uint32_t id;
  int calls = 0;
};

class TlsInspectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(TlsInspector::InitPlugin());
    ASSERT_TRUE(RegisterProtocol("CLAIMED"));
    ASSERT_TRUE(RegisterProtocol("INNER"));
    for (const char* name : TlsInspector::kAttributeNames) ASSERT_TRUE(SubscribeAttribute(name));
  }
  void SetUp() override {
    StartEventDelivery();
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    ASSERT_TRUE(PluginEntries<TlsInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<TlsInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<TlsInspector>::BindInstance());
    t = ThreadInstance<TlsInspector>();
    ASSERT_NE(t, nullptr);
    ssl = GetProtocolId("SSL");
    claimed = GetProtocolId("CLAIMED");
    inner = GetProtocolId("INNER");
  }
  void TearDown() override {
    Configuration::Update(TlsInspector::kStrictnessKey, "1");
    PluginEntries<TlsInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
    DeliverPendingEvents();
    StopEventDelivery();
  }

  lyx::intrusive_ptr<Wire> Connect(uint16_t port) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = IpAddr(0, 0x0A000001);
    w->tuple.dst = IpAddr(0, 0xC0000201);
    w->tuple.sport = 40000;
    w->tuple.dport = port;
    w->tuple.proto = 6;
    w->flags |= ConnFlags::Metadata;
    return w;
  }
  static std::vector<int32_t> Stack(const Conn& c) {
    std::vector<int32_t> ids;
    for (int32_t id : c.app_stack) ids.push_back(id);
    return ids;
  }
  IRegisterTlsEvent* Registry() { return InterfaceBroker::Get<IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules); }

  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  TlsInspector* t = nullptr;
  int32_t ssl = 0;
  int32_t claimed = 0;
  int32_t inner = 0;
};

TEST_F(TlsInspectorTest, ClientHelloOn443ReadsSslWithTheServerNameAttributes) {
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl}));
  EXPECT_EQ(w->app_stack.Current(), ssl);
  for (const char* name : {"tls.server_name", "tls.hostname", "tls.host"}) {
    std::vector<AttributeLog::Value> v = log.Named(name);
    ASSERT_EQ(v.size(), 1u) << name;
    EXPECT_EQ(v[0].value, "www.example.com");
  }
  w->Send(1, ServerFlight());
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl}));
  std::vector<AttributeLog::Value> cn = log.Named("tls.cert.common_name");
  ASSERT_EQ(cn.size(), 1u);
  EXPECT_EQ(cn[0].value, "cert.example.com");
}

TEST_F(TlsInspectorTest, StrictnessThreeCommitsAtTheCertificate) {
  ASSERT_TRUE(Configuration::Update(TlsInspector::kStrictnessKey, "3"));
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  EXPECT_TRUE(Stack(*w).empty());
  EXPECT_TRUE(log.values.empty());
  w->Send(1, ServerFlight());
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl}));
  EXPECT_EQ(log.Named("tls.server_name").size(), 1u);
  EXPECT_EQ(log.Named("tls.cert.org_name").size(), 1u);
  // arrival order: the ClientHello's names come first
  ASSERT_FALSE(log.values.empty());
  EXPECT_EQ(log.values[0].value, "www.example.com");
}

// A TLS 1.3 server that wants another key share answers the first
// ClientHello with a retry request (a ServerHello), and the client sends a
// second ClientHello; without compatibility records in between.
TEST_F(TlsInspectorTest, ASecondClientHelloLeavesOneSsl) {
  for (const char* strictness : {"1", "3", "4", "5"}) {
    SCOPED_TRACE(strictness);
    ASSERT_TRUE(Configuration::Update(TlsInspector::kStrictnessKey, strictness));
    lyx::intrusive_ptr<Wire> w = Connect(443);
    w->Send(0, ClientHello());
    w->Send(1, RecordBytes(22, Message(2, ServerHelloBody(""))));
    w->Send(0, ClientHello());
    w->Send(1, ServerFlight());
    w->Send(0, RecordBytes(23, Bytes(40, 'a')));
    EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl}));
  }
}

TEST_F(TlsInspectorTest, GarbageAfterTheServerHelloUnderStrictnessThreeLeavesNoSsl) {
  ASSERT_TRUE(Configuration::Update(TlsInspector::kStrictnessKey, "3"));
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  w->Send(1, RecordBytes(22, Message(2, ServerHelloBody(""))) + "\x01\x02\x03\x04\x05\x06garbage");
  EXPECT_TRUE(Stack(*w).empty());
  EXPECT_NE(w->app_stack.Current(), ssl);
  EXPECT_TRUE(log.values.empty());
}

TEST_F(TlsInspectorTest, StrictnessValidator) {
  struct Case {
    const char* key;
    const char* value;
    bool ok;
  };
  const Case cases[] = {{"tls.strictness", "1", true}, {"tls.strictness", "5", true}, {"tls.strictness", "0", false},
                        {"tls.strictness", "6", false}, {"tls.strictness", "text", false},
                        {"tls.other", "3", false}, {"tls.strictness", nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(TlsInspector::ValidateStrictness(c.key, "1", c.value), c.ok) << c.key << "=" << (c.value ? c.value : "");
  ASSERT_TRUE(Configuration::Update(TlsInspector::kStrictnessKey, "5"));
  EXPECT_EQ(t->strictness(), 5);
}

TEST_F(TlsInspectorTest, AnyPortRuleFindsTlsAndLeavesOtherTrafficAlone) {
  lyx::intrusive_ptr<Wire> tls = Connect(8443);
  tls->Send(0, ClientHello());
  EXPECT_EQ(Stack(*tls), (std::vector<int32_t>{ssl}));

  lyx::intrusive_ptr<Wire> other = Connect(8443);
  other->Send(0, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_TRUE(Stack(*other).empty());
  EXPECT_NE(other->app_stack.Current(), ssl);
}

TEST_F(TlsInspectorTest, AFirstSegmentOfThreeBytesWaitsForTheRest) {
  lyx::intrusive_ptr<Wire> w = Connect(443);
  const Bytes hello = ClientHello();
  w->Send(0, hello.substr(0, 3));
  EXPECT_TRUE(Stack(*w).empty());
  w->Send(0, hello.substr(3));
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl}));
}

TEST_F(TlsInspectorTest, AHostRuleClaimsTheConnectionAboveSsl) {
  ASSERT_NE(Registry(), nullptr);
  lyx::intrusive_ptr<AppPusher> pusher(new (kLocalPool) AppPusher(claimed));
  ASSERT_TRUE(Registry()->AddHostRule("www.example.com", InspectorCallback(pusher.get()), kPriorityDefault,
                                      SyncEventId::None, 0, kExpiryFixed));
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl, claimed}));
  EXPECT_EQ(w->app_stack.Current(), claimed);

  lyx::intrusive_ptr<Wire> other = Connect(443);
  other->Send(0, ClientHello(SniExtension({{0, "elsewhere.example"}})));
  EXPECT_EQ(Stack(*other), (std::vector<int32_t>{ssl}));
  EXPECT_TRUE(Registry()->RemoveHostRule("www.example.com", InspectorCallback(pusher.get())));
}

TEST_F(TlsInspectorTest, CustomRulesTakeTheLowerCaseHostKeyOnly) {
  ICustomClassify* custom = InterfaceBroker::Get<ICustomClassify>(kModuleTls, kIfaceCustomClassify);
  ASSERT_NE(custom, nullptr);
  Inspector* handle = nullptr;
  EXPECT_EQ(custom->AddCustomRule("Host=www.example.com", claimed, handle), ICustomClassify::kInvalid);
  EXPECT_EQ(custom->AddCustomRule("garbage", claimed, handle), ICustomClassify::kInvalid);
  ASSERT_EQ(custom->AddCustomRule("host=www.example.com", claimed, handle), ICustomClassify::kOk);
  ASSERT_NE(handle, nullptr);
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl, claimed}));
  EXPECT_EQ(custom->RemoveCustomRule("host=www.example.com", claimed, handle), ICustomClassify::kOk);
  lyx::intrusive_ptr<Wire> after = Connect(443);
  after->Send(0, ClientHello());
  EXPECT_EQ(Stack(*after), (std::vector<int32_t>{ssl}));
}

TEST_F(TlsInspectorTest, PortCallbacksAndListsKeepOneEntryEach) {
  lyx::intrusive_ptr<AppPusher> a(new (kLocalPool) AppPusher(claimed));
  lyx::intrusive_ptr<AppPusher> b(new (kLocalPool) AppPusher(ssl));
  IRegisterTlsEvent* r = Registry();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->AddPortCallback(5061, InspectorCallback(a.get())));
  EXPECT_FALSE(r->AddPortCallback(5061, InspectorCallback(b.get())));
  ASSERT_NE(t->PortCallback(5061), nullptr);
  EXPECT_EQ(t->PortCallback(5061)->object(), a.get());
  r->RemovePortCallback(5061);
  EXPECT_EQ(t->PortCallback(5061), nullptr);

  EXPECT_TRUE(r->AddNotTlsCallback(InspectorCallback(a.get())));
  EXPECT_TRUE(r->AddNotTlsCallback(InspectorCallback(a.get())));
  EXPECT_EQ(t->not_tls_list().size(), 1u);
  EXPECT_TRUE(r->RemoveNotTlsCallback(InspectorCallback(a.get())));
  EXPECT_FALSE(r->RemoveNotTlsCallback(InspectorCallback(a.get())));
}

}  // namespace
}  // namespace zorv::tls

namespace zorv::tls {
namespace {

Bytes ServerFlightWithAlpn(const Bytes& protocol) {
  return RecordBytes(22, Message(2, ServerHelloBody(AlpnExtension({protocol}))) +
                             Message(11, CertificateBody({Certificate()})) + Message(14, ""));
}

TEST_F(TlsInspectorTest, AnAlpnRuleNamesTheInnerProtocolRightAfterSsl) {
  lyx::intrusive_ptr<InnerNamer> namer(new (kLocalPool) InnerNamer(static_cast<uint32_t>(inner)));
  ASSERT_TRUE(Registry()->AddAlpnRule("http/1.1", InspectorCallback(namer.get()), kPriorityDefault,
                                      SyncEventId::None, 0, kExpiryFixed));
  lyx::intrusive_ptr<AppPusher> pusher(new (kLocalPool) AppPusher(claimed));
  ASSERT_TRUE(Registry()->AddHostRule("www.example.com", InspectorCallback(pusher.get()), kPriorityDefault,
                                      SyncEventId::None, 0, kExpiryFixed));
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  w->Send(1, ServerFlightWithAlpn("http/1.1"));
  EXPECT_EQ(namer->calls, 1);  // the ALPN rules run on a claimed connection too
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl, inner, claimed}));
  EXPECT_EQ(w->app_stack.Current(), claimed);
}

// The ServerHello's rules, the lists and the port callback, each claiming
// an otherwise unclaimed connection.
TEST_F(TlsInspectorTest, ServerHelloRulesListsAndPortCallbacksClaim) {
  enum Way { kCipher, kRandom, kClientHelloList, kPort, kResumeList };
  for (Way way : {kCipher, kRandom, kClientHelloList, kPort, kResumeList}) {
    SCOPED_TRACE(way);
    lyx::intrusive_ptr<AppPusher> pusher(new (kLocalPool) AppPusher(claimed));
    InspectorCallback cb(pusher.get());
    IRegisterTlsEvent* r = Registry();
    switch (way) {
      case kCipher: ASSERT_TRUE(r->AddCipherRule(0xC02F, 0, cb, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed)); break;
      case kRandom: ASSERT_TRUE(r->AddRandomRule("RSTU*", cb, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed)); break;
      case kClientHelloList: ASSERT_TRUE(r->AddClientHelloCallback(cb)); break;
      case kPort: ASSERT_TRUE(r->AddPortCallback(443, cb)); break;
      case kResumeList: ASSERT_TRUE(r->AddResumeCallback(cb)); break;
    }
    lyx::intrusive_ptr<Wire> w = Connect(443);
    w->Send(0, ClientHello());
    w->Send(1, ServerFlight());
    EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl, claimed}));
    switch (way) {
      case kCipher: EXPECT_TRUE(r->RemoveCipherRule(0xC02F, 0, cb)); break;
      case kRandom: EXPECT_TRUE(r->RemoveRandomRule("RSTU*", cb)); break;
      case kClientHelloList: EXPECT_TRUE(r->RemoveClientHelloCallback(cb)); break;
      case kPort: r->RemovePortCallback(443); break;
      case kResumeList: EXPECT_TRUE(r->RemoveResumeCallback(cb)); break;
    }
  }
}

TEST_F(TlsInspectorTest, TheNotTlsListRunsWhenTheStreamStopsBeingTls) {
  lyx::intrusive_ptr<InnerNamer> probe(new (kLocalPool) InnerNamer(0));
  ASSERT_TRUE(Registry()->AddNotTlsCallback(InspectorCallback(probe.get())));
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  EXPECT_EQ(probe->calls, 0);
  w->Send(1, "\x01\x02\x03\x04\x05\x06garbage");
  EXPECT_EQ(probe->calls, 1);
  EXPECT_TRUE(Registry()->RemoveNotTlsCallback(InspectorCallback(probe.get())));
}

}  // namespace
}  // namespace zorv::tls

namespace zorv::tls {
namespace {

// A "Host" rule's child that registers per-connection callbacks of the
// given kinds for itself, and records whether the certificate was being
// read whenever it is called back.
struct EventChild : Inspector {
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    auto* tls = parent ? static_cast<ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
    auto* events = parent ? static_cast<IParentDpi*>(parent->GetInterface(kIfaceParentDpi)) : nullptr;
    if (!tls || !events) return kNoMatch;
    if (!registered) {
      registered = true;
      for (uint32_t kind : kinds) accepted.push_back(events->AddEventCallback(conn, 0, InspectorCallback(this), kind, false));
      return kNoMatch;
    }
    certificate_read.push_back(tls->IsCertificateRead());
    return kNoMatch;
  }
  std::vector<uint32_t> kinds;
  std::vector<bool> accepted;
  std::vector<bool> certificate_read;
  bool registered = false;
};

TEST_F(TlsInspectorTest, PerConnectionCallbacksRunOnceAtTheirEvent) {
  lyx::intrusive_ptr<EventChild> child(new (kLocalPool) EventChild());
  child->kinds = {1, 4, 5};
  ASSERT_TRUE(Registry()->AddHostRule("www.example.com", InspectorCallback(child.get()), kPriorityDefault,
                                      SyncEventId::None, 0, kExpiryFixed));
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  EXPECT_EQ(child->accepted, (std::vector<bool>{true, true, false}));
  w->Send(1, ServerFlight());
  // kind 4 at the ServerHello, kind 1 at the certificate while it is read
  EXPECT_EQ(child->certificate_read, (std::vector<bool>{false, true}));
}

TEST_F(TlsInspectorTest, EventCallbacksPastTheirEventAreRefusedAndKindZeroKeepsTheObject) {
  TlsDpi* dpi = new (kLocalPool) TlsDpi(t);
  lyx::intrusive_ptr<TlsDpi> hold(dpi);
  lyx::intrusive_ptr<Conn> none;
  lyx::intrusive_ptr<EventChild> child(new (kLocalPool) EventChild());
  EXPECT_EQ(dpi->GetInterface(kIfaceClassifyConn), nullptr);
  dpi->event_state = kEventServerHello;
  EXPECT_FALSE(dpi->AddEventCallback(none, 0, InspectorCallback(child.get()), 4, false));
  EXPECT_TRUE(dpi->AddEventCallback(none, 0, InspectorCallback(child.get()), 1, false));
  dpi->event_state = kEventCertificate;
  EXPECT_FALSE(dpi->AddEventCallback(none, 0, InspectorCallback(child.get()), 1, false));
  EXPECT_TRUE(dpi->AddEventCallback(none, 1, InspectorCallback(child.get()), 0, true));
  EXPECT_TRUE(dpi->flags() & TlsDpi::kClassified);
  dpi->RemoveEventCallback(none, 1, InspectorCallback(child.get()), 0);
}

TEST_F(TlsInspectorTest, AKindZeroCallbackKeepsTheConnectionObjectAttached) {
  lyx::intrusive_ptr<EventChild> child(new (kLocalPool) EventChild());
  child->kinds = {0};
  ASSERT_TRUE(Registry()->AddHostRule("www.example.com", InspectorCallback(child.get()), kPriorityDefault,
                                      SyncEventId::None, 0, kExpiryFixed));
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  const uint32_t r = w->Send(1, ServerFlight() + RecordBytes(20, U8(1)) + RecordBytes(22, Bytes(40, 'x')));
  EXPECT_EQ(r & kKeep, kKeep);

  lyx::intrusive_ptr<Wire> plain = Connect(443);  // no rule matches: done after the handshake
  plain->Send(0, ClientHello(SniExtension({{0, "elsewhere.example"}})));
  const uint32_t p = plain->Send(1, ServerFlight() + RecordBytes(20, U8(1)) + RecordBytes(22, Bytes(40, 'x')));
  EXPECT_NE(p & kKeep, kKeep);
}

}  // namespace
}  // namespace zorv::tls

namespace zorv::tls {
namespace {

TEST_F(TlsInspectorTest, AResumedSessionIsClassifiedFromTheCache) {
  AppStack cached;
  cached.Push(ssl, true);
  cached.Push(claimed, true);
  const Bytes id = Random('a');  // the ClientHello's session identifier
  ASSERT_TRUE(SessionCache::PostStore(IpAddr(0, 0x0A000001), lyx::string(id.data(), id.size()), cached, ssl));
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl, claimed}));
  EXPECT_EQ(w->app_stack.Current(), claimed);
}

// A child of the inner classifier: records the bytes it is given and names
// INNER once it has seen `wanted` of them.
struct InnerProbe : Inspector {
  uint32_t Inspect(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    if (!conn || conn.get() == outer) return kNoMatch;  // only the application data
    seen.append(reinterpret_cast<const char*>(packet.data + packet.offset), packet.Remaining());
    last_tuple = tuple;
    if (seen.size() < wanted) return zorv::kMoreData;
    conn->app_stack.Push(id, true);
    return kKeep;
  }
  Conn* outer = nullptr;
  std::string seen;
  uint64_t wanted = 0;
  int32_t id = 0;
  Tuple last_tuple;
};

TEST_F(TlsInspectorTest, ANullCipherSessionHasItsApplicationDataClassified) {
  lyx::intrusive_ptr<InnerProbe> probe(new (kLocalPool) InnerProbe);
  probe->id = inner;
  ASSERT_TRUE(AddPortRule(ports.get(), 6, probe.get(), 443));
  const std::string body = "GET /in-the-clear HTTP/1.1\r\nHost: example.com\r\n\r\n" + std::string(20, 'M');
  probe->wanted = body.size();
  lyx::intrusive_ptr<Wire> w = Connect(443);
  probe->outer = w.get();
  w->Send(0, ClientHello());
  w->Send(1, RecordBytes(22, Message(2, ServerHelloBody("", Random('s'), 0x0002)) + Message(14, "")));
  TlsDpi* dpi = static_cast<TlsDpi*>(w->pending_callback(1).object());
  ASSERT_NE(dpi, nullptr);
  EXPECT_TRUE(dpi->flags() & TlsDpi::kInnerActive);
  // The record comes in three pieces, the first cutting its header.
  const Bytes record = RecordBytes(23, body);
  w->Send(0, record.substr(0, 3));
  w->Send(0, record.substr(3, 20));
  EXPECT_EQ(probe->seen, body.substr(0, 18));
  w->Send(0, record.substr(23));
  EXPECT_EQ(probe->seen, body);  // the body only, never the record header
  EXPECT_EQ(probe->last_tuple.dport, 443);  // the initiator first
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl, inner}));
  RemovePortRule(ports.get(), 6, probe.get(), 443);
}

TEST_F(TlsInspectorTest, OnlyANullSuiteWithoutCompressionStartsTheInnerClassifier) {
  struct Case {
    uint16_t suite;
    uint8_t compression;
    bool inner;
  };
  const Case cases[] = {{0x0002, 0, true}, {0xC010, 0, true}, {0x0002, 1, false}, {0xC02F, 0, false}};
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Connect(443);
    w->Send(0, ClientHello());
    w->Send(1, RecordBytes(22, Message(2, ServerHelloBody("", Random('s'), c.suite, c.compression))));
    TlsDpi* dpi = static_cast<TlsDpi*>(w->pending_callback(1).object());
    ASSERT_NE(dpi, nullptr);
    EXPECT_EQ((dpi->flags() & TlsDpi::kInnerActive) != 0, c.inner) << c.suite;
    EXPECT_EQ(dpi->inner_classifier() != nullptr, c.inner) << c.suite;
  }
}

TEST_F(TlsInspectorTest, AResumedSessionDoesNotTakeItsInnerProtocolTwice) {
  lyx::intrusive_ptr<InnerNamer> namer(new (kLocalPool) InnerNamer(static_cast<uint32_t>(inner)));
  ASSERT_TRUE(Registry()->AddAlpnRule("http/1.1", InspectorCallback(namer.get()), kPriorityDefault,
                                      SyncEventId::None, 0, kExpiryFixed));
  AppStack cached;
  cached.Push(ssl, true);
  cached.Push(inner, false);
  const Bytes id = Random('a');
  ASSERT_TRUE(SessionCache::PostStore(IpAddr(0, 0x0A000001), lyx::string(id.data(), id.size()), cached, ssl));
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> w = Connect(443);
  w->Send(0, ClientHello());
  w->Send(1, RecordBytes(22, Message(2, ServerHelloBody(AlpnExtension({"http/1.1"}), id))));
  EXPECT_EQ(namer->calls, 1);
  EXPECT_EQ(Stack(*w), (std::vector<int32_t>{ssl, inner}));
  Registry()->RemoveAlpnRule("http/1.1", InspectorCallback(namer.get()));
}

}  // namespace
}  // namespace zorv::tls
