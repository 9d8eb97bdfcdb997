// The google plug-in against stores of the test's own: what its HTTP, TLS
// and XMPP rules name, the sub-classification of the general hosts by
// request, the Referer credit of the advertising hosts, the relay session's
// request, answer and event, the servers learnt from DNS answers and relay
// events, the media recognisers, and the rules bind installs and teardown
// removes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/stun/stun_rules.h"
#include "google_inspector.h"
#include "google_learnt.h"
#include "google_talk_relay.h"
#include "testkit/fake_web_parent.h"
#include "testkit/learning_rig.h"
#include "testkit/web_test_support.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/app_pusher.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

using google::GoogleInspector;
using google::GoogleTalkRelayDpi;
using google::TalkRelayEventHead;
using G = GoogleInspector;

IpAddr V4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return IpAddr(0, (a << 24) | (b << 16) | (c << 8) | d); }

// The stores beyond the learning rig's, published before the plug-in binds.
struct GoogleStores {
  GoogleStores() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleXmpp, kIfaceKeyValueRules, xmpp.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtp, kIfaceIpPortRules, rtp.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kRtcpStoreModule, kIfaceIpPortRules, rtcp.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleStun, kIfaceKeyValueRules, stun.get()));
    static const bool names = RegisterProtocol("STUN") && RegisterProtocol("RTP") && RegisterProtocol("RTCP") &&
                              RegisterProtocol("NEWSSITE");
    EXPECT_TRUE(names);
  }
  ~GoogleStores() {
    InterfaceBroker::UnregisterInterface(kModuleXmpp, kIfaceKeyValueRules, xmpp.get());
    InterfaceBroker::UnregisterInterface(kModuleRtp, kIfaceIpPortRules, rtp.get());
    InterfaceBroker::UnregisterInterface(kRtcpStoreModule, kIfaceIpPortRules, rtcp.get());
    InterfaceBroker::UnregisterInterface(kModuleStun, kIfaceKeyValueRules, stun.get());
  }
  lyx::intrusive_ptr<KeyValueRuleStore> xmpp{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<IpPortRuleStore> rtp{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<IpPortRuleStore> rtcp{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> stun{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
};

// A web parent of a request or an answer that the test describes: start
// line, headers, a body piece, and the callbacks a child registers on it.
struct WebMessage : FakeWebParent {
  WebMessage() { protocol_id = zorv::GetProtocolId("HTTP"); }
  // The text is kept in the parent's buffer; the window of it is returned.
  FlowString Keep(const std::string& text) {
    const uint64_t at = buffer.End();
    EXPECT_TRUE(buffer.Append(text.data(), text.size()));
    return Window(at, text.size());
  }
  void Header(const char* name, const std::string& value) { headers.push_back({name, Keep(value)}); }
  void Request(const std::string& method, const std::string& uri) {
    method_ = Keep(method);
    uri_ = Keep(uri);
    has_line_ = true;
    if (method == "GET") Header("GET", uri);
  }
  void Body(const std::string& text, bool more = false) {
    body_ = Keep(text);
    has_body_ = true;
    more_ = more;
  }
  bool GetMethod(FlowString& out) override {
    out = method_;
    return has_line_;
  }
  bool GetUri(FlowString& out) override {
    out = uri_;
    return has_line_;
  }
  bool GetBody(lyx::intrusive_ptr<Conn>, FlowString& out, bool& more) override {
    out = body_;
    more = more_;
    return has_body_;
  }
  void AddCallback(lyx::intrusive_ptr<Conn>&, uint32_t direction, InspectorCallback callback,
                   uint32_t event) override {
    registered.push_back({direction, event, callback});
  }
  struct Registered {
    uint32_t direction;
    uint32_t event;
    InspectorCallback callback;
  };
  std::vector<Registered> registered;

 private:
  FlowString method_, uri_, body_;
  bool has_line_ = false, has_body_ = false, more_ = false;
};

lyx::intrusive_ptr<Conn> HttpConn(uint32_t flags = Conn::kDefaultPolicy) {
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  conn->flags = flags;
  conn->app_stack.Push(GetProtocolId("HTTP"), true);
  return conn;
}

class GoogleTest : public ::testing::Test {
 protected:
  G* google() { return rig_.own(); }

  // The list after `member` ran with the parent on a connection that held HTTP.
  template <uint32_t (G::*M)(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&)>
  std::string Run(WebMessage& web, uint32_t* result = nullptr, lyx::intrusive_ptr<Conn> conn = HttpConn()) {
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    const uint32_t r = (google()->*M)(&web, packet, tuple, conn);
    if (result) *result = r;
    return ProtocolNames(conn->app_stack);
  }

  GoogleStores stores_;
  LearningRig<G> rig_;
};

TEST_F(GoogleTest, BindInstallsEveryRuleAndTeardownRemovesExactlyThose) {
  EXPECT_GT(rig_.http->RuleCount(), 300u);
  EXPECT_GT(rig_.tls.rules.size(), 250u);
  EXPECT_EQ(stores_.xmpp->RuleCount(), 2u);
  EXPECT_EQ(rig_.dns->RuleCount(), 4u);
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);  // the two any-port recognisers
  EXPECT_EQ(stores_.rtp->RuleCount(), 10u);
  EXPECT_EQ(stores_.rtcp->RuleCount(), 10u);
  // A rule of somebody else's stays.
  lyx::intrusive_ptr<AppPusher> other(new (kLocalPool) AppPusher(GetProtocolId("NEWSSITE")));
  ASSERT_TRUE(rig_.http->AddRule("Host", "*.google.com", InspectorCallback(other.get()), kPriorityDefault,
                                 SyncEventId::None, 0, kExpiryFixed));
  rig_.Destroy();
  EXPECT_EQ(rig_.http->RuleCount(), 1u);
  EXPECT_TRUE(rig_.tls.rules.empty());
  EXPECT_EQ(stores_.xmpp->RuleCount(), 0u);
  EXPECT_EQ(rig_.dns->RuleCount(), 0u);
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_EQ(stores_.rtp->RuleCount(), 0u);
  EXPECT_EQ(stores_.rtcp->RuleCount(), 0u);
}

TEST_F(GoogleTest, HostsNameTheirServices) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"www.google.com", "HTTP GOOGLE"},       {"google.com", "HTTP GOOGLE"},
      {"www.google.com.br", "HTTP GOOGLE"},    {"www.google.co.uk", "HTTP GOOGLE"},
      {"www.google.de", "HTTP GOOGLE"},        {"fonts.gstatic.com", "HTTP GOOGLE"},
      {"mail.google.com", "HTTP GMAIL"},       {"gmail.com", "HTTP GMAIL"},
      {"docs.google.com", "HTTP GOOGDOCS"},    {"drive.google.com", "HTTP GOOGDOCS"},
      {"video.google.com", "HTTP GOOGVIDO"},   {"play.google.com", "HTTP GOOGPLAY"},
      {"mt1.google.com", "HTTP GOOGMAPS"},     {"maps.google.com", "HTTP GOOGMAPS"},
      {"maps.google.fr", "HTTP GOOGMAPS"},     {"translate.google.fr", "HTTP GOOGTRAN"},
      {"plus.google.com", "HTTP GOOGPLUS"},    {"hangouts.google.com", "HTTP GOOGHANG"},
      {"helpouts.google.com", "HTTP GOOGHELP"}, {"ajax.googleapis.com", "HTTP GOOGAPIS"},
      {"safebrowsing-cache.google.com", "HTTP GOOGSAFE"}, {"myapp.appspot.com", "HTTP GOOGAPP"},
      {"picasaweb.google.com", "HTTP PICASA"}, {"connectivitycheck.android.com", "HTTP ANDROID"},
      {"earth.google.com", "HTTP GOOGERTH"},   {"desktop.google.com", "HTTP GOOGDESK"},
      // Look-alikes.
      {"google.com.example.net", "HTTP"},      {"notgoogle.com", "HTTP"},
      {"gmail.com.evil.org", "HTTP"},
  };
  for (const auto& [host, stack] : cases) EXPECT_EQ(rig_.NamedByHost(host), stack) << host;
}

TEST_F(GoogleTest, ServerNamesNameTheirServices) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"www.google.it", "SSL GOOGLE"},           {"mail.google.com", "SSL GMAIL"},
      {"maps.google.com", "SSL GOOGMAPS"},       {"drive.google.com", "SSL GOOGDOCS"},
      {"play.google.com", "SSL GOOGPLAY"},       {"ssl.google-analytics.com", "SSL GOOGANAL"},
      {"tpc.googlesyndication.com", "SSL GOOGADS"}, {"notifications-pa.googleapis.com", "SSL GOOGAPIS"},
      {"safebrowsing.googleapis.com", "SSL GOOGSAFE"}, {"android.apis.google.com", "SSL C2DM"},
      {"talk.google.com", "SSL GOOGHANG"},       {"meet.google.com", "SSL GOOGHANG"},
      {"b1.nel.goog", "SSL GOOGLE"},             {"google.com.example.net", "SSL"},
  };
  // The tls plug-in keeps its name rules in a key and value store, where
  // the more specific pattern runs first: so does this copy of them.
  lyx::intrusive_ptr<KeyValueRuleStore> names(new (kLocalPool) KeyValueRuleStore(SyncEventId::None));
  for (const RecordingTlsNames::Rule& r : rig_.tls.rules)
    ASSERT_TRUE(names->AddRule("Host", r.pattern.c_str(), r.callback, r.priority, SyncEventId::None, 0, kExpiryFixed));
  for (const auto& [name, stack] : cases) {
    InspectorChain chain;
    names->SetupRule("Host", name, std::strlen(name), chain);
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    conn->app_stack.Push(GetProtocolId("SSL"), true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    ParentDpi::Handoff(nullptr, chain, packet, tuple, conn);
    EXPECT_EQ(ProtocolNames(conn->app_stack), stack) << name;
  }
}

TEST_F(GoogleTest, AgentsAndReferersNameTheirServices) {
  rig_.ExpectHeaders({
      {"User-Agent", "GoogleEarth/7.3.6.9345(Windows;Microsoft Windows (6.2.9200.0);en;kml:2.2)", "HTTP GOOGERTH"},
      {"User-Agent", "Android-Market/2 (sapphire PLAT-RC33)", "HTTP GOOGPLAY"},
      {"User-Agent", "Picasa/3.9", "HTTP PICASA"},
      {"Referer", "http://docs.google.com/document/d/1", "HTTP GOOGDOCS"},
      {"Referer", "http://www.google.com/calendar/render", "HTTP GOOGCNDR"},
      {"Referer", "http://maps.google.com/maps?q=x", "HTTP GOOGMAPS"},
      {"User-Agent", "Mozilla/5.0 (desktop.google.com/)", "HTTP GOOGDESK"},
  });
}

TEST_F(GoogleTest, XmppDomainsNameHangouts) {
  for (const char* domain : {"gmail.com", "googlemail.com"}) {
    InspectorChain chain;
    stores_.xmpp->SetupRule("to", domain, std::strlen(domain), chain);
    EXPECT_EQ(chain.size(), 1u) << domain;
  }
}

TEST_F(GoogleTest, GeneralHostsAreSubClassifiedByRequest) {
  struct Case {
    const char* method;
    const char* uri;
    const char* agent;
    const char* stack;
    uint32_t result;
  };
  const Case cases[] = {
      {"GET", "/search?q=x", nullptr, "HTTP GOOGLE", kDone},
      {"GET", "/hangouts/_/abc", nullptr, "HTTP GOOGHANG", kDone},
      {"POST", "/hangout", nullptr, "HTTP GOOGHANG", kDone},
      {"HEAD", "/hangouts/_/abc", nullptr, "HTTP GOOGLE", kDone},
      {"HEAD", "/a/hangouts", nullptr, "HTTP GOOGHANG", kDone},
      {"GET", "/maps/place/x", nullptr, "HTTP GOOGMAPS", kDone},
      {"GET", "/glm/mmap/a", nullptr, "HTTP GOOGMAPS", kDone},
      {"GET", "/loc/m/api", nullptr, "HTTP GOOGMAPS", kDone},
      {"GET", "/ma", nullptr, "HTTP GOOGLE", kDone},
      {"GET", "/crossdomain.xml", nullptr, "HTTP GOOGLE", kKeep},
      {"GET", "/complete/search?client=x&q=%2Fmaps", nullptr, "HTTP GOOGLE", kKeep},
      {"GET", "/complete/search?q=x", nullptr, "HTTP GOOGLE", kDone},
      {"GET", "/", "Mozilla/5.0 Google Earth/7.1", "HTTP GOOGERTH", kDone},
  };
  for (const Case& c : cases) {
    WebMessage web;
    web.Request(c.method, c.uri);
    if (c.agent) web.Header("User-Agent", c.agent);
    uint32_t result = 0;
    EXPECT_EQ(Run<&G::ClassifyGoogle>(web, &result), c.stack) << c.method << " " << c.uri;
    EXPECT_EQ(result, c.result) << c.method << " " << c.uri;
    // The paths that lead to more requests keep the member called for the
    // connection, on the request's direction.
    EXPECT_EQ(web.registered.size(), c.result == kKeep ? 1u : 0u) << c.uri;
    if (!web.registered.empty()) EXPECT_EQ(web.registered[0].event, static_cast<uint32_t>(Inspector::Connection));
  }
}

TEST_F(GoogleTest, ALaterRequestOfTheConnectionIsNamedAfresh) {
  lyx::intrusive_ptr<Conn> conn = HttpConn();
  WebMessage first;
  first.Request("GET", "/crossdomain.xml");
  EXPECT_EQ(Run<&G::ClassifyGoogle>(first, nullptr, conn), "HTTP GOOGLE");
  WebMessage second;
  second.Request("GET", "/maps/api/js");
  EXPECT_EQ(Run<&G::ClassifyGoogle>(second, nullptr, conn), "HTTP GOOGMAPS");
  WebMessage third;
  third.Request("GET", "/hangouts");
  EXPECT_EQ(Run<&G::ClassifyGoogle>(third, nullptr, conn), "HTTP GOOGHANG");
}

TEST_F(GoogleTest, OutsideHttpTheGeneralAndMapsMembersPushTheirNames) {
  FakeWebParent tls;  // a parent that is not HTTP
  tls.protocol_id = GetProtocolId("SSL");
  lyx::intrusive_ptr<Conn> conn = HttpConn();
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  EXPECT_EQ(google()->ClassifyGoogle(&tls, packet, tuple, conn), kDone);
  EXPECT_EQ(google()->ClassifyEarthOrMaps(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(ProtocolNames(conn->app_stack), "HTTP GOOGLE GOOGMAPS");
  WebMessage earth;
  earth.Header("User-Agent", "GoogleEarth/7.3");
  EXPECT_EQ(Run<&G::ClassifyEarthOrMaps>(earth), "HTTP GOOGERTH");
}

TEST_F(GoogleTest, AdvertisingIsCreditedToTheReferringSiteWithAndWithoutThePusher) {
  lyx::intrusive_ptr<AppPusher> site(new (kLocalPool) AppPusher(GetProtocolId("NEWSSITE")));
  ASSERT_TRUE(rig_.http->AddRule("Host", "www.news.example", InspectorCallback(site.get()), kPriorityDefault,
                                 SyncEventId::None, 0, kExpiryFixed));
  InspectorChain chain;
  const std::string host = "pagead2.googlesyndication.com";
  rig_.http->SetupRule("Host", host.data(), host.size(), chain);
  ASSERT_EQ(chain.size(), 1u);
  ASSERT_NE(google()->ads_pusher(), nullptr);
  ASSERT_NE(google()->analytics_pusher(), nullptr);
  WebMessage web;
  web.Header("Referer", "http://www.news.example/world");
  EXPECT_EQ(Run<&G::PushAdsByReferer>(web), "HTTP GOOGADS NEWSSITE");
  EXPECT_EQ(Run<&G::PushAnalyticsByReferer>(web), "HTTP GOOGANAL NEWSSITE");
  google()->DropPushers();
  EXPECT_EQ(Run<&G::PushAdsByReferer>(web), "HTTP GOOGADS");
  EXPECT_EQ(Run<&G::PushAnalyticsByReferer>(web), "HTTP GOOGANAL");
}

TEST_F(GoogleTest, RelaySessionRequestsGoToARelayOrAnAddress) {
  const std::vector<std::pair<std::string, bool>> hosts = {
      {"relay.google.com", true},  {"203.0.113.5", true},     {"2001:db8::5", true},
      {"203.0.113.5:80", false},   {"www.google.com", false}, {"", false},
      {"relay", false},            {"203.0.113", false},
  };
  for (const auto& [host, accepted] : hosts) {
    WebMessage web;
    web.Request("GET", "/create_session?x=1");
    web.Header("Host", host);
    EXPECT_EQ(G::IsRelaySessionRequest(web), accepted) << host;
  }
  WebMessage other_path;
  other_path.Request("GET", "/create");
  other_path.Header("Host", "relay.google.com");
  EXPECT_FALSE(G::IsRelaySessionRequest(other_path));
  WebMessage post;
  post.Request("POST", "/create_session");
  post.Header("Host", "relay.google.com");
  EXPECT_FALSE(G::IsRelaySessionRequest(post));
}

// A session request with these headers through `member`; the relay parser
// it registered (null when none).
template <uint32_t (G::*M)(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&)>
GoogleTalkRelayDpi* Session(G* google, WebMessage& web, const char* session, const char* stream,
                            std::string* stack, uint32_t flags = Conn::kDefaultPolicy) {
  web.Request("GET", "/create_session");
  web.Header("Host", "relay.google.com");
  if (session) web.Header("X-Session-Type", session);
  if (stream) web.Header("X-Stream-Type", stream);
  lyx::intrusive_ptr<Conn> conn = HttpConn(flags);
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  const uint32_t r = (google->*M)(&web, packet, tuple, conn);
  *stack = ProtocolNames(conn->app_stack);
  if (web.registered.empty()) {
    EXPECT_EQ(r, kDone);
    return nullptr;
  }
  EXPECT_EQ(r, kKeepFollow);
  EXPECT_EQ(web.registered[0].direction, 1u);  // the answer's direction
  EXPECT_EQ(web.registered[0].event, static_cast<uint32_t>(Inspector::Data));
  return static_cast<GoogleTalkRelayDpi*>(web.registered[0].callback.object());
}

TEST_F(GoogleTest, SessionRequestsChooseTheSessionsNames) {
  const int32_t rtp = GetProtocolId("RTP"), rtcp = GetProtocolId("RTCP");
  const int32_t file = GetProtocolId("GTALKFIL"), audio = GetProtocolId("GTALKAUD"), video = GetProtocolId("GTALKVID");
  const int32_t talk = GetProtocolId("GTALK"), gadget = GetProtocolId("GTALKGAD");
  struct Case {
    int kind;  // 0 chat client, 1 gadget, 2 calling plug-in
    const char* session;
    const char* stream;
    int32_t transport, application, media;
  };
  const Case cases[] = {
      {0, "http://www.google.com/session/share", nullptr, 0, talk, file},
      {0, "http://www.google.com/session/phone", nullptr, rtp, talk, audio},
      {0, "http://example.com/session/phone", nullptr, 0, talk, 0},
      {1, "http://www.google.com/session/phone", "rtp", rtp, gadget, audio},
      {1, "http://www.google.com/session/phone", "rtcp", rtcp, gadget, audio},
      {1, "other", "video", 0, gadget, 0},
      {2, nullptr, "rtp", rtp, talk, audio},
      {2, nullptr, "rtcp", rtcp, talk, audio},
      {2, nullptr, "video_rtp", rtp, talk, video},
      {2, nullptr, "video_rtcp", rtcp, talk, video},
      {2, nullptr, "data", 0, talk, 0},
  };
  for (const Case& c : cases) {
    WebMessage web;
    std::string stack;
    GoogleTalkRelayDpi* relay = c.kind == 0   ? Session<&G::InspectTalkSession>(google(), web, c.session, c.stream, &stack)
                                : c.kind == 1 ? Session<&G::InspectGadgetSession>(google(), web, c.session, c.stream, &stack)
                                              : Session<&G::InspectPcpSession>(google(), web, c.session, c.stream, &stack);
    ASSERT_NE(relay, nullptr) << c.kind << " " << (c.session ? c.session : "") << " " << (c.stream ? c.stream : "");
    EXPECT_EQ(relay->transport(), c.transport);
    EXPECT_EQ(relay->application(), c.application);
    EXPECT_EQ(relay->media(), c.media);
    EXPECT_EQ(stack, c.kind == 1 ? "HTTP GTALKGAD" : "HTTP GTALK");
  }
}

TEST_F(GoogleTest, SessionsWithoutTheirHeadersOrFollowingAreOnlyNamed) {
  std::string stack;
  WebMessage no_session;
  EXPECT_EQ(Session<&G::InspectTalkSession>(google(), no_session, nullptr, "rtp", &stack), nullptr);
  EXPECT_EQ(stack, "HTTP GTALK");
  WebMessage no_stream;
  EXPECT_EQ(Session<&G::InspectGadgetSession>(google(), no_stream, "x", nullptr, &stack), nullptr);
  EXPECT_EQ(stack, "HTTP GTALKGAD");
  WebMessage unfollowed;
  EXPECT_EQ(Session<&G::InspectPcpSession>(google(), unfollowed, nullptr, "rtp", &stack,
                                           Conn::kDefaultPolicy & ~ConnFlags::Follow),
            nullptr);
  EXPECT_EQ(stack, "HTTP GTALK");
}

// The relay answer: header block, then one body piece.  What was posted
// reaches this thread's handler before this returns.
struct Answer {
  std::string type;
  std::string coding;
  std::string body;
};
uint32_t RunAnswer(GoogleTalkRelayDpi& relay, const Answer& a, const Tuple& tuple_in) {
  WebMessage head;
  if (!a.type.empty()) head.Header("Content-Type", a.type);
  if (!a.coding.empty()) head.Header("Transfer-Encoding", a.coding);
  lyx::intrusive_ptr<Conn> conn = HttpConn();
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple = tuple_in;
  uint32_t r = relay.InspectResponse(&head, packet, tuple, conn);
  if (head.registered.empty()) return r;
  EXPECT_EQ(head.registered[0].event, static_cast<uint32_t>(Inspector::DataAfterSync));
  WebMessage body;
  body.Body(a.body);
  return head.registered[0].callback(&body, packet, tuple, conn);
}

class RelayAnswerTest : public GoogleTest {
 protected:
  // The rules the relay event left on this thread.
  uint64_t UsernameRules() const { return stores_.stun->RuleCount(); }
  uint64_t PortRules() const { return rig_.ports->RuleCount() - 2; }  // less the any-port rules

  uint32_t Run(const Answer& a) {
    lyx::intrusive_ptr<GoogleTalkRelayDpi> relay(new (kLocalPool) GoogleTalkRelayDpi(
        GetProtocolId("RTP"), GetProtocolId("GTALK"), GetProtocolId("GTALKAUD")));
    Tuple tuple;
    tuple.src = V4(203, 0, 113, 60);
    tuple.dst = V4(10, 0, 0, 1);
    const uint32_t r = RunAnswer(*relay, a, tuple);
    DeliverPendingEvents();
    return r;
  }
};

constexpr const char kForm[] =
    "username=Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXyZ4\r\n"
    "relay.ip=203.0.113.61;203.0.113.62\r\n"
    "relay.udp_port=19295\r\n"
    "stun.ip=203.0.113.63\r\n"
    "stun.port=19302\r\n";

TEST_F(RelayAnswerTest, AFormAnswerTeachesTheRelaysTheStunServerAndThePeer) {
  EXPECT_EQ(Run({"text/html", "", kForm}), kDone);
  EXPECT_EQ(UsernameRules(), 1u);
  // Two relays on their port, the STUN server on its port, the peer.
  EXPECT_EQ(PortRules(), 4u);
  InspectorChain chain;
  stores_.stun->SetupRule(kStunUsernameKey, "Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXyZ4", 32, chain);
  EXPECT_EQ(chain.size(), 1u);
}

TEST_F(RelayAnswerTest, AChunkedAnswerTeachesTheUsernameAndOneAddress) {
  EXPECT_EQ(Run({"text/plain", "chunked", "Username=abcdef\r\nrelay.ip=203.0.113.61\r\nstun.ip=203.0.113.63\r\n"}),
            kDone);
  EXPECT_EQ(UsernameRules(), 1u);
  EXPECT_EQ(PortRules(), 0u);  // both ports 0, no peer
}

// Any user name of 1 to 127 bytes without a '*' is learnt as it stands.
TEST_F(RelayAnswerTest, AUserNameIsLearntAsItStands) {
  const std::string rest = "\r\nrelay.ip=203.0.113.61\r\nrelay.udp_port=1\r\nstun.ip=203.0.113.63\r\nstun.port=2\r\n";
  EXPECT_EQ(Run({"text/html", "", "username=a b\x7F\xC3\xA9" + rest}), kDone);
  EXPECT_EQ(UsernameRules(), 1u);
}

TEST_F(RelayAnswerTest, AnswersOfAnotherFormTeachNothing) {
  const Answer answers[] = {
      {"application/json", "", kForm},                 // not text
      {"text/plain", "", kForm},                       // plain without chunks
      {"text/", "", kForm},                            // no sub-type
      {"text/html", "", "username=abc\r\nrelay.ip=203.0.113.61\r\n"},  // ports missing
      {"text/html", "", std::string(kForm).substr(0, sizeof kForm - 3)},  // the last line unterminated
      {"text/html", "", "username=\r\nrelay.ip=203.0.113.61\r\nrelay.udp_port=1\r\nstun.ip=203.0.113.63\r\n"
                        "stun.port=2\r\n"},  // empty user name
      {"text/html", "", "username=a*\r\nrelay.ip=203.0.113.61\r\nrelay.udp_port=1\r\nstun.ip=203.0.113.63\r\n"
                        "stun.port=2\r\n"},  // a pattern character in the user name
      {"text/html", "", "username=" + std::string(128, 'u') +
                            "\r\nrelay.ip=203.0.113.61\r\nrelay.udp_port=1\r\nstun.ip=203.0.113.63\r\nstun.port=2\r\n"},
      {"text/html", "", "username=abc\r\nrelay.ip=203.0.113.61;x\r\nrelay.udp_port=1\r\nstun.ip=203.0.113.63\r\n"
                        "stun.port=2\r\n"},  // one relay does not parse
      {"text/html", "", "username=abc\r\nrelay.ip=1.2.3\r\nrelay.udp_port=1\r\nstun.ip=203.0.113.63\r\n"
                        "stun.port=2\r\n"},  // six bytes or fewer
      {"text/html", "", "username=abc\r\nrelay.ip=0.0.0.0\r\nrelay.udp_port=1\r\nstun.ip=224.0.0.1\r\n"
                        "stun.port=2\r\n"},  // nothing learnable
      {"text/plain", "chunked", "username=abc\r\nrelay.ip=0.0.0.0\r\n"},
      {"text/plain", "chunked", "relay.ip=203.0.113.61\r\n"},
  };
  for (const Answer& a : answers) {
    Run(a);
    EXPECT_EQ(UsernameRules(), 0u) << a.type << " " << a.body;
    EXPECT_EQ(PortRules(), 0u) << a.type << " " << a.body;
  }
}

TEST(GoogleRelayLines, LinesAreReadInsideTheWindow) {
  FlowBuffer b;
  const std::string text = "a=1\r\nrelay.ip=203.0.113.1;2001:db8::1;203.0.113.3;203.0.113.4\r\nlast=x\r";
  ASSERT_TRUE(b.Append(text.data(), text.size()));
  const FlowString body(&b, 0, text.size());
  FlowString value;
  EXPECT_TRUE(google::FindLineValue(body, "a=", value));
  EXPECT_EQ(Text(value), "1");
  EXPECT_FALSE(google::FindLineValue(body, "last=", value));  // no LF after the CR
  EXPECT_FALSE(google::FindLineValue(body, "missing=", value));
  IpAddr relays[3];
  ASSERT_TRUE(google::ParseLineAddressList(body, "relay.ip=", relays, 3));
  EXPECT_EQ(relays[0], V4(203, 0, 113, 1));
  EXPECT_FALSE(relays[1].IsV4());
  EXPECT_EQ(relays[2], V4(203, 0, 113, 3));
  // A window cut before the line's end finds nothing.
  const FlowString cut(&b, 0, 20);
  EXPECT_FALSE(google::ParseLineAddressList(cut, "relay.ip=", relays, 3));
  EXPECT_TRUE(relays[0].IsUnspecified());
}

TEST(GoogleRelayEvent, TheWireFormRoundTripsAndRefusesWrongSizes) {
  TalkRelayEventHead head;
  head.transport_protocol = 7;
  head.application_protocol = 8;
  head.media_protocol = 9;
  head.relays[0] = V4(203, 0, 113, 61);
  head.relays[1] = IpAddr(0x20010db800000000ull, 1);
  head.stun_address = V4(203, 0, 113, 63);
  head.peer = V4(10, 0, 0, 1);
  head.relay_port = 19295;
  head.stun_port = 19302;
  const std::string name = "user";
  std::string payload(reinterpret_cast<const char*>(&head), sizeof head);
  payload += name + '\0';
  const auto size = static_cast<uint32_t>(payload.size());
  ASSERT_EQ(google::TalkRelayWireSize(size), size - 8);
  std::string wire(size - 8, '\0');
  ASSERT_TRUE(google::SerializeTalkRelayEvent(payload.data(), size, wire.data(), size - 8));
  EXPECT_EQ(static_cast<uint8_t>(wire[3]), 7);
  EXPECT_EQ(static_cast<uint8_t>(wire[92]), 19295 >> 8);
  EXPECT_EQ(wire.substr(96), name + '\0');
  ASSERT_EQ(google::TalkRelayPayloadSize(size - 8), size);
  std::string back(size, '\x55');
  ASSERT_TRUE(google::DeserializeTalkRelayEvent(wire.data(), size - 8, back.data(), size));
  TalkRelayEventHead read;
  const char* user = nullptr;
  ASSERT_TRUE(google::ReadTalkRelayEvent(back.data(), size, &read, &user));
  EXPECT_EQ(read.relays[1], head.relays[1]);
  EXPECT_EQ(read.peer, head.peer);
  EXPECT_EQ(read.stun_port, 19302);
  EXPECT_STREQ(user, "user");
  // Sizes that are not those of the other form, cut payloads, names
  // without their NUL.
  EXPECT_FALSE(google::SerializeTalkRelayEvent(payload.data(), size, wire.data(), size - 7));
  EXPECT_FALSE(google::DeserializeTalkRelayEvent(wire.data(), size - 8, back.data(), size + 1));
  EXPECT_FALSE(google::SerializeTalkRelayEvent(payload.data(), sizeof head, wire.data(), sizeof head - 8));
  EXPECT_FALSE(google::DeserializeTalkRelayEvent(wire.data(), 96, back.data(), 104));
  EXPECT_FALSE(google::DeserializeTalkRelayEvent(wire.data(), 10, back.data(), 18));
  EXPECT_EQ(google::TalkRelayWireSize(20), 0u);
  EXPECT_EQ(google::TalkRelayPayloadSize(20), 0u);
  wire.back() = 'x';
  EXPECT_FALSE(google::DeserializeTalkRelayEvent(wire.data(), size - 8, back.data(), size));
  EXPECT_FALSE(google::ReadTalkRelayEvent(payload.data(), size - 1, &read, &user));
}

TEST_F(GoogleTest, RelayEventsInstallOnlyLearnableRules) {
  TalkRelayEventHead head;
  head.application_protocol = static_cast<uint32_t>(GetProtocolId("GTALK"));
  head.relays[0] = V4(203, 0, 113, 61);
  head.relays[1] = V4(0, 0, 0, 0);
  head.relays[2] = V4(255, 255, 255, 255);
  head.stun_address = V4(239, 1, 1, 1);
  head.peer = V4(0, 0, 0, 0);
  head.relay_port = 19295;
  head.stun_port = 19302;
  std::string payload(reinterpret_cast<const char*>(&head), sizeof head);
  payload += std::string("name") + '\0';
  google()->OnTalkRelayEvent(payload.data(), static_cast<uint32_t>(payload.size()));
  EXPECT_EQ(stores_.stun->RuleCount(), 1u);
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);  // the any-port rules and the one relay
  // A name with the pattern character, or a payload cut short: nothing.
  std::string star(reinterpret_cast<const char*>(&head), sizeof head);
  star += std::string("*") + '\0';
  google()->OnTalkRelayEvent(star.data(), static_cast<uint32_t>(star.size()));
  google()->OnTalkRelayEvent(payload.data(), 50);
  google()->OnTalkRelayEvent(nullptr, 0);
  EXPECT_EQ(stores_.stun->RuleCount(), 1u);
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
}

TEST_F(GoogleTest, TheStreamPusherNamesFlowsToTheSessionsServersOnly) {
  TalkRelayEventHead head;
  head.transport_protocol = static_cast<uint32_t>(GetProtocolId("RTP"));
  head.application_protocol = static_cast<uint32_t>(GetProtocolId("GTALK"));
  head.media_protocol = static_cast<uint32_t>(GetProtocolId("GTALKAUD"));
  head.relays[0] = V4(203, 0, 113, 61);
  head.stun_address = V4(203, 0, 113, 63);
  lyx::intrusive_ptr<google::GoogleTalkStreamPusher> pusher(new (kLocalPool) google::GoogleTalkStreamPusher(head));
  const std::vector<std::pair<IpAddr, const char*>> cases = {
      {V4(203, 0, 113, 61), "STUN RTP GTALK GTALKAUD"},
      {V4(203, 0, 113, 63), "STUN RTP GTALK GTALKAUD"},
      {V4(203, 0, 113, 64), "STUN"},
      {IpAddr(), "STUN"},  // the empty relay entries match nothing
  };
  for (const auto& [dst, stack] : cases) {
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    conn->app_stack.Push(GetProtocolId("STUN"), true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    tuple.dst = dst;
    pusher->Inspect(nullptr, packet, tuple, conn);
    EXPECT_EQ(ProtocolNames(conn->app_stack), stack);
  }
}

// The list of an RTP flow between the client and server:port after the
// rtp store's rules for it ran.
std::string MediaNames(IpPortRuleStore& store, IpAddr server, uint16_t port) {
  IpAddr client = V4(10, 0, 0, 1);
  InspectorChain chain;
  store.SetupInspection(client, server, 40000, port, kTransportUdp, chain);
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  conn->app_stack.Push(GetProtocolId("RTP"), true);
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  ParentDpi::Handoff(nullptr, chain, packet, tuple, conn);
  return ProtocolNames(conn->app_stack);
}

TEST_F(GoogleTest, HangoutsMediaIsNamedInTheCompanysRangesOnItsPorts) {
  const struct {
    IpAddr server;
    uint16_t port;
    const char* stack;
  } cases[] = {
      {V4(74, 125, 250, 19), 19305, "RTP GOOGHANG"},
      {V4(142, 251, 255, 255), 19302, "RTP GOOGHANG"},
      {V4(173, 194, 0, 1), 19309, "RTP GOOGHANG"},
      {IpAddr(0x2001486048640006ull, 0x81), 19305, "RTP GOOGHANG"},
      {V4(74, 125, 250, 19), 19301, "RTP"},
      {V4(74, 125, 250, 19), 19310, "RTP"},
      {V4(203, 0, 113, 77), 19305, "RTP"},
      {V4(142, 252, 0, 1), 19305, "RTP"},
  };
  for (auto* store : {stores_.rtp.get(), stores_.rtcp.get()})
    for (const auto& c : cases) EXPECT_EQ(MediaNames(*store, c.server, c.port), c.stack) << c.port;
}

TEST_F(GoogleTest, DnsAnswersTeachTheirServers) {
  // The push-message servers: the first address, three TCP ports.
  EXPECT_EQ(rig_.Answer("mtalk.google.com", {V4(198, 51, 100, 228), V4(198, 51, 100, 229)}), 1u);
  EXPECT_EQ(rig_.ports->RuleCount(), 2u + 3u);
  // The STUN server: one rule in each media store.
  rig_.Answer("stun.l.google.com", {V4(198, 51, 100, 30)});
  EXPECT_EQ(stores_.rtp->RuleCount(), 11u);
  EXPECT_EQ(stores_.rtcp->RuleCount(), 11u);
  // Helpouts: every learnable address, TCP 443.
  rig_.Answer("helpouts.google.com", {V4(198, 51, 100, 40), V4(0, 0, 0, 0), V4(198, 51, 100, 41), V4(224, 0, 0, 9)});
  EXPECT_EQ(rig_.ports->RuleCount(), 2u + 3u + 2u);
  // Answers that name no server one may learn: nothing.
  rig_.Answer("mobile-gtalk.l.google.com", {V4(0, 0, 0, 0)});
  rig_.Answer("stun.l.google.com", {V4(255, 255, 255, 255)});
  rig_.Answer("mtalk.google.com", {});
  EXPECT_EQ(rig_.ports->RuleCount(), 7u);
  EXPECT_EQ(stores_.rtp->RuleCount(), 11u);
  // Handler payloads of the wrong size are dropped.
  const IpAddr two[2] = {V4(198, 51, 100, 50), V4(198, 51, 100, 51)};
  google()->OnGcmServerEvent(two, sizeof two);
  google()->OnMediaServerEvent(two, 15);
  google()->OnHelpoutsServersEvent(two, 20);
  EXPECT_EQ(rig_.ports->RuleCount(), 7u);
  EXPECT_EQ(stores_.rtp->RuleCount(), 11u);
}

// A connection whose direction 0 holds `bytes` as its first packet.
lyx::intrusive_ptr<Conn> PacketConn(const std::string& bytes, uint8_t direction = 0) {
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  conn->SetDirection(direction);
  EXPECT_TRUE(conn->buffers[direction].Append(bytes.data(), bytes.size()));
  conn->buffers[direction].UpdateStats(bytes.size());
  return conn;
}

std::string Be16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

TEST_F(GoogleTest, RelayMessagesAreTheOldStunRequests) {
  const std::string id(16, '\x11');
  const std::string binding = Be16(1) + Be16(36) + id + Be16(6) + Be16(32) + std::string(32, 'u');
  const std::string allocate = Be16(3) + Be16(28) + id + Be16(0x0F) + Be16(4) + "\x72\xC6\x4B\xC6" + std::string(20, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t proto;
    uint8_t direction;
    uint32_t result;
  };
  const Case cases[] = {
      {"binding over UDP", binding, kTransportUdp, 0, kDone},
      {"allocate over UDP", allocate, kTransportUdp, 0, kDone},
      {"binding framed on TCP", Be16(static_cast<uint16_t>(binding.size())) + binding, kTransportTcp, 0, kDone},
      {"binding unframed on TCP", binding, kTransportTcp, 0, kNoMatch},
      {"two framed messages", Be16(static_cast<uint16_t>(binding.size())) + binding + binding, kTransportTcp, 0,
       kNoMatch},
      {"the other direction", binding, kTransportUdp, 1, kNoMatch},
      {"user name of 31", Be16(1) + Be16(36) + id + Be16(6) + Be16(31) + std::string(32, 'u'), kTransportUdp, 0,
       kNoMatch},
      {"wrong length field", Be16(1) + Be16(35) + id + Be16(6) + Be16(32) + std::string(32, 'u'), kTransportUdp, 0,
       kNoMatch},
      {"wrong cookie", Be16(3) + Be16(28) + id + Be16(0x0F) + Be16(4) + "\x72\xC6\x4B\xC7" + std::string(20, 'a'),
       kTransportUdp, 0, kNoMatch},
      {"another type", Be16(0x0101) + Be16(36) + id + Be16(6) + Be16(32) + std::string(32, 'u'), kTransportUdp, 0,
       kNoMatch},
      {"too short", binding.substr(0, 29), kTransportUdp, 0, kNoMatch},
      {"empty", "", kTransportUdp, 0, kNoMatch},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Conn> conn = PacketConn(c.bytes, c.direction);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    tuple.proto = c.proto;
    EXPECT_EQ(google()->InspectRelayMessage(nullptr, packet, tuple, conn), c.result) << c.name;
    EXPECT_EQ(ProtocolNames(conn->app_stack), c.result == kDone ? "STUN GTALK" : "") << c.name;
  }
}

TEST_F(GoogleTest, FileTransfersCarryTheClientsRequest) {
  const std::string request =
      std::string(24, '\0') + "GET /temporary/1a2b3c HTTP/1.1\r\nHost: 10.0.0.2\r\nUser-Agent: Google Talk\r\n\r\n";
  const std::string padded = request + std::string(129 - request.size() % 129, ' ');
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t result;
  };
  const Case cases[] = {
      {"the request", padded, kDone},
      {"128 bytes", padded.substr(0, 128), kMoreData},
      {"another path", std::string(24, '\0') + "GET /permanent/1a2b" + padded.substr(43), kMoreData},
      {"another agent", std::string(padded).replace(padded.find("Google Talk"), 6, "Yahoo!"), kMoreData},
      {"the agent beyond 512 bytes", std::string(24, '\0') + "GET /temporary/" + std::string(500, 'x') +
                                         "User-Agent: Google Talk", kMoreData},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Conn> conn = PacketConn(c.bytes);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    EXPECT_EQ(google()->InspectTalkFileTransfer(nullptr, packet, tuple, conn), c.result) << c.name;
    EXPECT_EQ(ProtocolNames(conn->app_stack), c.result == kDone ? "GTALK GTALKFIL" : "") << c.name;
  }
  // After the third packet of the direction the flow is given up.
  lyx::intrusive_ptr<Conn> conn = PacketConn("short");
  for (int i = 0; i < 3; ++i) conn->buffers[0].UpdateStats(5);
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  EXPECT_EQ(google()->InspectTalkFileTransfer(nullptr, packet, tuple, conn), kNoMatch);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(GoogleInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<google::GoogleInspector>(
      {std::string("\x00\x38\x00\x01\x00\x24\x21\x12\xa4\x42", 10) + std::string(48, '\x01')});
}

}  // namespace
}  // namespace zorv::testing
