// The sip plug-in on the test thread: recognition, body lengths, the
// From and User-Agent applications, "sip.maxpersist", the media rules an
// SDP answer teaches, the media-application registry and kSipMediaEvent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/chain_first_test.h"
#include "testkit/first_call_rig.h"
#include "testkit/port_rule_rig.h"
#include "sip_dpi.h"
#include "sip_inspector.h"
#include "pktbuild/sip_messages.h"
#include "stack_names.h"
#include "zorv/configuration.h"
#include "zorv/future_flow.h"
#include "zorv/plugin_api.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

// The entry table the plug-in exports.
extern "C" const zorv::QueryTable* query();

namespace zorv::sip {
namespace {

using siptest::Sdp;
using siptest::Sip;
using testing::FlowTo;
using testing::PortRuleRig;
using testing::ProtocolNames;
using testing::Wire;

constexpr uint64_t kPortRules = 6;

class SipTest : public ::testing::Test {
 protected:
  SipTest() : rig_(&SipInspector::InitPlugin) { FutureFlow::Clear(); }
  ~SipTest() override { FutureFlow::Clear(); }

  SipInspector* sip() const { return rig_.own(); }
  uint64_t MediaRules() const { return rig_.ports->RuleCount() - kPortRules; }

  // A UDP SIP connection 10.0.0.1:5060 -> 192.0.2.1:5060.
  static lyx::intrusive_ptr<Wire> Udp() { return FlowTo(kTransportUdp, 5060, 5060); }
  static lyx::intrusive_ptr<Wire> Tcp() { return FlowTo(kTransportTcp, 5060, 40000); }

  // An INVITE from the caller and an answer carrying `body`.
  lyx::intrusive_ptr<Wire> Call(const std::string& body, const Sip& sip = Sip()) {
    lyx::intrusive_ptr<Wire> w = Udp();
    w->Send(0, sip.Request("INVITE", "sip:bob@example.com", 1, Sdp("10.0.0.1", "audio 40000 RTP/AVP 0")));
    w->Send(1, sip.Response("200 OK", "INVITE", 1, body));
    return w;
  }

  // The names a first UDP packet from 198.51.100.9:7000 to addr:port gets.
  static std::string MediaNames(const IpAddr& addr, uint16_t port, uint8_t proto = 17) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = IpAddr(0, 0xC6336409);
    w->tuple.dst = addr;
    w->tuple.sport = 7000;
    w->tuple.dport = port;
    w->tuple.proto = proto;
    w->app_stack.Push(GetProtocolId("IP"), true);
    w->parent_id = GetProtocolId(proto == 6 ? "TCP" : "UDP");
    w->app_stack.Push(w->parent_id, true);
    w->Send(0, std::string("\x80\x00\x00\x01", 4) + std::string(20, '\0'));
    return ProtocolNames(w->app_stack);
  }

  PortRuleRig<SipInspector> rig_;
};

const IpAddr kCallee(0, 0xC000023C);  // 192.0.2.60

TEST_F(SipTest, NamesOthersRegisterTooKeepTheirIds) {
  const int32_t rtp = GetProtocolId("RTP");
  ASSERT_NE(rtp, 0);
  EXPECT_TRUE(RegisterProtocol("RTP"));  // the rtp plug-in registers it as well
  EXPECT_EQ(GetProtocolId("RTP"), rtp);
  EXPECT_EQ(sip()->ids().rtp, rtp);
}

TEST_F(SipTest, RecognisesRequestsAndStatusLinesOnly) {
  lyx::intrusive_ptr<Wire> w = Udp();
  w->Send(0, Sip().Request("OPTIONS", "sip:192.0.2.1", 1, ""));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP SIP");

  lyx::intrusive_ptr<Wire> other = Udp();
  other->Send(0, "FETCH sip:x SIP/2.0\r\n\r\n");  // not one of the methods
  EXPECT_EQ(ProtocolNames(other->app_stack), "IP UDP");
  lyx::intrusive_ptr<Wire> http = Tcp();
  http->Send(0, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(ProtocolNames(http->app_stack), "IP TCP");
}

TEST_F(SipTest, PredictsRtpAndRtcpForEachMediaLine) {
  Call(Sdp("192.0.2.60", "audio 49170 RTP/AVP 0|video 51372 RTP/AVP 31"));
  EXPECT_EQ(MediaRules(), 4u);
  EXPECT_EQ(MediaNames(kCallee, 49170), "IP UDP RTP RTPAUDIO");
  EXPECT_EQ(MediaNames(kCallee, 49171), "IP UDP RTCP RTPAUDIO");
  EXPECT_EQ(MediaNames(kCallee, 51372), "IP UDP RTP RTPVIDEO");
  EXPECT_EQ(MediaNames(kCallee, 51373), "IP UDP RTCP RTPVIDEO");
  EXPECT_EQ(MediaNames(IpAddr(0, 0xC000023D), 49170), "IP UDP");  // another address
}

// A line is as long as the message makes it: a media line with many
// formats, or a candidate with many extension attributes, reads as any
// other, and the lines after it are read too.
TEST_F(SipTest, SdpLinesOfAnyLength) {
  for (uint64_t length : {1023u, 1024u, 1025u, 1100u, 4000u}) {
    SCOPED_TRACE(length);
    PluginEntries<SipInspector>::DestroyInstance();
    ASSERT_TRUE(PluginEntries<SipInspector>::CreateInstance() && PluginEntries<SipInspector>::RegisterInterfaces() &&
                PluginEntries<SipInspector>::BindInstance());
    std::string audio = "audio 49170 RTP/AVP 0";
    while (audio.size() + 4 <= length) audio += " 101";
    audio.append(length - audio.size(), '9');
    ASSERT_EQ(audio.size(), length);
    std::string candidate = "a=candidate:1 1 UDP 2130706431 198.51.100.8 9100 typ host";
    while (candidate.size() < length) candidate += " x-ext 1";
    const uint64_t before = rig_.ports->RuleCount();
    Call(Sdp("192.0.2.60", audio + "|video 51372 RTP/AVP 31") + candidate + "\r\n");
    EXPECT_EQ(rig_.ports->RuleCount() - before, 5u);
    EXPECT_EQ(MediaNames(kCallee, 49170), "IP UDP RTP RTPAUDIO");
    EXPECT_EQ(MediaNames(kCallee, 51372), "IP UDP RTP RTPVIDEO");
    EXPECT_EQ(MediaNames(IpAddr(0, 0xC6336408), 9100), "IP UDP RTP RTPVIDEO");
  }
}

TEST_F(SipTest, SecureMediaAndOtherTransports) {
  Call(Sdp("192.0.2.60", "audio 49170 RTP/SAVP 0|audio 49180 TCP/MSRP *"));
  EXPECT_EQ(MediaRules(), 2u);  // no rule for TCP media without an application
  EXPECT_EQ(MediaNames(kCallee, 49170), "IP UDP SRTP SRTPAUD");
  EXPECT_EQ(MediaNames(kCallee, 49171), "IP UDP SRTCP SRTPAUD");
}

// What the media lines of an answer teach, counted in rules of the store.
TEST_F(SipTest, MediaLinesThatTeachNothingOrLess) {
  struct Case {
    const char* what;
    std::string body;
    uint64_t rules;
  };
  const std::string head = "v=0\r\no=- 1 1 IN IP4 192.0.2.60\r\ns=-\r\nt=0 0\r\n";
  const Case cases[] = {
      {"port 65535: no RTCP rule on port 0", Sdp("192.0.2.60", "audio 65535 RTP/AVP 0"), 1},
      {"on hold: 0.0.0.0 is no address", Sdp("0.0.0.0", "audio 49170 RTP/AVP 0"), 0},
      {"IPv6 unspecified", head + "c=IN IP6 ::\r\nm=audio 49170 RTP/AVP 0\r\n", 0},
      {"declined stream ends the walk", Sdp("192.0.2.60", "audio 0 RTP/AVP 0|video 51372 RTP/AVP 31"), 0},
      {"no format ends the walk", Sdp("192.0.2.60", "audio 49170 RTP/AVP|video 51372 RTP/AVP 31"), 0},
      {"no connection line at all", head + "m=audio 49170 RTP/AVP 0\r\n", 0},
      {"bad media c= falls back to the session's",
       Sdp("192.0.2.60", "audio 49170 RTP/AVP 0") + "c=IN IP4 nowhere\r\n", 2},
      {"IPv6 unique-local", head + "c=IN IP6 fd00::5\r\nm=audio 49170 RTP/AVP 0\r\n", 2},
      {"IPv6 link-local", head + "c=IN IP6 fe80::1\r\nm=audio 49170 RTP/AVP 0\r\n", 2},
      {"multicast group of 3", head + "c=IN IP4 224.2.1.1/127/3\r\nm=audio 49170 RTP/AVP 0\r\n", 2},
      {"candidates: components 1 and 2, 3 skipped",
       Sdp("192.0.2.60", "audio 49170 RTP/AVP 0") +
           "a=rtpmap:0 PCMU/8000\r\na=candidate:1 1 UDP 2130706431 198.51.100.7 8998 typ host\r\n"
           "a=candidate:1 2 UDP 2130706430 198.51.100.7 8999 typ host\r\n"
           "a=candidate:1 3 UDP 2130706430 198.51.100.7 9000 typ host\r\n",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginEntries<SipInspector>::DestroyInstance();
    ASSERT_TRUE(PluginEntries<SipInspector>::CreateInstance() && PluginEntries<SipInspector>::RegisterInterfaces() &&
                PluginEntries<SipInspector>::BindInstance());
    const uint64_t before = rig_.ports->RuleCount();
    Call(c.body);
    EXPECT_EQ(rig_.ports->RuleCount() - before, c.rules);
  }
  EXPECT_EQ(MediaNames(IpAddr(0, 0xC6336407), 8999), "IP UDP RTCP RTPAUDIO");
}

TEST_F(SipTest, SdpIsReadOnlyFromBodiesUpToTheSizeLimit) {
  struct Case {
    const char* what;
    uint64_t size;
    const char* callee;
    uint64_t rules;
  } cases[] = {
      {"a body of the largest size read", SipDpi::kMaxSdpBody, "192.0.2.70", 2},
      {"one byte more", SipDpi::kMaxSdpBody + 1, "192.0.2.71", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The media line first, then attribute lines of 100 bytes, the last one
    // of what is left, that fill the body.
    std::string body = Sdp(c.callee, "audio 49170 RTP/AVP 0");
    const std::string head = "a=x:", end = "\r\n";
    const uint64_t line = 100, shortest = head.size() + end.size();
    while (c.size - body.size() >= line + shortest) body += head + std::string(line - shortest, 'x') + end;
    body += head + std::string(c.size - body.size() - shortest, 'x') + end;
    ASSERT_EQ(body.size(), c.size);
    const uint64_t before = MediaRules();
    Call(body);
    EXPECT_EQ(MediaRules() - before, c.rules);
  }
}

TEST_F(SipTest, OnlyAnswersFromTheCalledSideAreRead) {
  lyx::intrusive_ptr<Wire> w = Udp();
  Sip sip;
  w->Send(0, sip.Request("INVITE", "sip:bob@example.com", 1, Sdp("10.0.0.1", "audio 40000 RTP/AVP 0")));
  EXPECT_EQ(MediaRules(), 0u);
  w->Send(1, sip.Response("486 Busy Here", "INVITE", 1, Sdp("192.0.2.60", "audio 49170 RTP/AVP 0")));
  EXPECT_EQ(MediaRules(), 0u);
  w->Send(1, sip.Response("183 Session Progress", "INVITE", 1, Sdp("192.0.2.60", "audio 49170 RTP/AVP 0")));
  EXPECT_EQ(MediaRules(), 2u);
}

// Which messages of the called side are read for SDP: an INVITE or an
// answer below 300, typed application/sdp in that case, by the full type
// header or else by the compact one.
TEST_F(SipTest, TheCalledSideIsReadByMethodStatusAndExactType) {
  struct Case {
    const char* what;
    const char* callee;
    const char* method;  // a request of the called side, or null for a 200 answer
    const char* type;
    const char* compact;  // a compact type header added, or null
    uint64_t rules;
  } cases[] = {
      {"re-INVITE of the called side", "192.0.2.80", "INVITE", "application/sdp", nullptr, 2},
      {"a type with parameters", "192.0.2.81", nullptr, "application/sdp;charset=utf-8", nullptr, 2},
      {"the type in other letters", "192.0.2.82", nullptr, "application/SDP", nullptr, 0},
      {"other letters, then the compact header", "192.0.2.83", nullptr, "application/SDP", "application/sdp", 2},
      {"a BYE with SDP", "192.0.2.84", "BYE", "application/sdp", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sdp = Sdp(c.callee, "audio 49170 RTP/AVP 0");
    Sip sip;
    sip.content_type = c.type;
    lyx::intrusive_ptr<Wire> w = Udp();
    w->Send(0, Sip().Request("OPTIONS", "sip:bob@example.com", 1, ""));
    std::string message = c.method ? sip.Request(c.method, "sip:alice@example.com", 7, sdp)
                                   : sip.Response("200 OK", "OPTIONS", 1, sdp);
    if (c.compact) message.insert(message.find("\r\n\r\n") + 2, std::string("c: ") + c.compact + "\r\n");
    const uint64_t before = MediaRules();
    w->Send(1, message);
    EXPECT_EQ(MediaRules() - before, c.rules);
  }
}

TEST_F(SipTest, HeaderNamesAreComparedWhole) {
  // "Content-Length-X" is not the length: on UDP the body is the rest of
  // the datagram and is read.
  Sip sip;
  sip.length = false;
  const std::string body = Sdp("192.0.2.60", "audio 49170 RTP/AVP 0");
  lyx::intrusive_ptr<Wire> w = Udp();
  w->Send(0, sip.Request("INVITE", "sip:bob@example.com", 1, ""));
  std::string answer = sip.Response("200 OK", "INVITE", 1, body);
  answer.insert(answer.find("\r\n\r\n") + 2, "Content-Length-X: 0\r\n");
  w->Send(1, answer);
  EXPECT_EQ(MediaRules(), 2u);

  // The compact forms l and c count; "Content-Typex" does not.
  lyx::intrusive_ptr<Wire> compact = Udp();
  Sip short_form;
  short_form.length = false;
  short_form.content_type = "text/plain";
  compact->Send(0, short_form.Request("INVITE", "sip:bob@example.com", 1, ""));
  std::string reply = short_form.Response("200 OK", "INVITE", 1, Sdp("192.0.2.61", "audio 49170 RTP/AVP 0"));
  reply.replace(reply.find("Content-Type"), 12, "Content-Typex");
  reply.insert(reply.find("\r\n\r\n") + 2, "c: application/sdp\r\nl: " +
                                               std::to_string(Sdp("192.0.2.61", "audio 49170 RTP/AVP 0").size()) + "\r\n");
  compact->Send(1, reply);
  EXPECT_EQ(MediaRules(), 4u);
}

TEST_F(SipTest, TcpNeedsALength) {
  Sip sip;
  sip.length = false;
  lyx::intrusive_ptr<Wire> w = Tcp();
  w->Send(0, sip.Request("INVITE", "sip:bob@example.com", 1, ""));
  w->Send(1, sip.Response("200 OK", "INVITE", 1, Sdp("192.0.2.60", "audio 49170 RTP/AVP 0")));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP SIP");
  EXPECT_EQ(MediaRules(), 0u);
}

TEST_F(SipTest, SdpBodySplitOverSegments) {
  Sip sip;
  lyx::intrusive_ptr<Wire> w = Tcp();
  w->Send(0, sip.Request("INVITE", "sip:bob@example.com", 1, ""));
  const std::string answer = sip.Response("200 OK", "INVITE", 1, Sdp("192.0.2.60", "audio 49170 RTP/AVP 0"));
  const std::string::size_type cut = answer.size() - 20;
  w->Send(1, answer.substr(0, cut));
  EXPECT_EQ(MediaRules(), 0u);
  w->Send(1, answer.substr(cut));
  EXPECT_EQ(MediaRules(), 2u);
}

TEST_F(SipTest, MultipartBodiesAreWalkedForTheirSdpPart) {
  Sip sip;
  sip.content_type = "multipart/mixed;boundary=unique-boundary-1;type=application/sdp";
  const std::string body = "--unique-boundary-1\r\nContent-Type: text/plain\r\n\r\nm=audio 1111 RTP/AVP 0\r\n"
                           "--unique-boundary-1\r\nContent-Type: application/sdp\r\n\r\n" +
                           Sdp("192.0.2.60", "audio 49170 RTP/AVP 0") +
                           "\r\n--unique-boundary-1--\r\nContent-Type: application/sdp\r\n\r\n" +
                           Sdp("192.0.2.60", "audio 50000 RTP/AVP 0");
  lyx::intrusive_ptr<Wire> w = Udp();
  w->Send(0, sip.Request("BYE", "sip:bob@example.com", 2, body));  // any method, any direction
  EXPECT_EQ(MediaRules(), 2u);
  EXPECT_EQ(MediaNames(kCallee, 49170), "IP UDP RTP RTPAUDIO");
}

TEST_F(SipTest, FromDomainNamesTheApplication) {
  struct Case {
    const char* from;
    const char* names;
  };
  const Case cases[] = {
      {"<sip:alice@voncp.com>;tag=1", "IP UDP SIP VONAGE"},
      {"<sip:alice@sphone.vopr.voncp.com>", "IP UDP SIP VONAGE"},
      {"<sip:alice@magicjack.com>", "IP UDP SIP MAGICJAK"},
      {"<sip:alice@ims.t-mobileusa.com>", "IP UDP SIP TMOBILE"},
      {"<sip:voncp.com@example.org>", "IP UDP SIP"},  // the user part names nothing
      {"<sip:alice@VONCP.COM>", "IP UDP SIP"},        // patterns are case-sensitive
      {"voncp.com", "IP UDP SIP"},                     // no '@'
  };
  for (const Case& c : cases) {
    Sip sip;
    sip.from = c.from;
    lyx::intrusive_ptr<Wire> w = Udp();
    w->Send(0, sip.Request("REGISTER", "sip:example.com", 1, ""));
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.from;
  }
}

TEST_F(SipTest, ApplicationMediaCarryItsRegisteredLabel) {
  auto* registry = InterfaceBroker::Get<IRegisterMediaApp>(kModuleSip, kIfaceMediaApps);
  ASSERT_EQ(registry, static_cast<IRegisterMediaApp*>(sip()));
  const int32_t vonage = GetProtocolId("VONAGE");
  const int32_t label = GetProtocolId("RTPVIDEO");  // any registered name serves as the label
  ASSERT_TRUE(registry->Register(vonage, "audio", label));
  Sip sip;
  sip.from = "<sip:alice@voncp.com>";
  Call(Sdp("192.0.2.60", "audio 49170 RTP/AVP 0|video 51372 RTP/AVP 31"), sip);
  EXPECT_EQ(MediaNames(kCallee, 49170), "IP UDP RTP VONAGE RTPVIDEO");
  // A media name the application did not register has no label at all.
  EXPECT_EQ(MediaNames(kCallee, 51372), "IP UDP RTP VONAGE");
}

TEST_F(SipTest, MediaApplicationRegistry) {
  SipInspector* s = sip();
  const int32_t app = 900001;
  int32_t id = 0;
  EXPECT_TRUE(s->Register(app, "audio", 11));
  EXPECT_TRUE(s->Register(app, "audio", 12));
  EXPECT_TRUE(s->Register(app, "video", 13));
  EXPECT_TRUE(s->FindMediaApp(app, "audio", 5, &id));
  EXPECT_EQ(id, 12);
  EXPECT_FALSE(s->FindMediaApp(app, "Audio", 5, &id));
  EXPECT_FALSE(s->FindMediaApp(app + 1, "audio", 5, &id));
  s->Unregister(app, "audio");
  EXPECT_FALSE(s->FindMediaApp(app, "audio", 5, &id));
  EXPECT_TRUE(s->FindMediaApp(app, "video", 5, &id));
  EXPECT_EQ(id, 13);
  s->Unregister(app, "nothing");
  EXPECT_EQ(s->media_app_count(), 1u);
  s->Unregister(app, "video");
  EXPECT_EQ(s->media_app_count(), 0u);
}

TEST_F(SipTest, UserAgentAndCustomRules) {
  Sip agent;
  agent.user_agent = "ENSR2.1";
  lyx::intrusive_ptr<Wire> w = Udp();
  w->Send(0, agent.Request("OPTIONS", "sip:x", 1, ""));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP SIP MAGICJAK");

  auto* custom = InterfaceBroker::Get<ICustomClassify>(kModuleSip, kIfaceCustomClassify);
  ASSERT_NE(custom, nullptr);
  Inspector* handle = nullptr;
  EXPECT_EQ(custom->AddCustomRule("no separator", GetProtocolId("TMOBILE"), handle), ICustomClassify::kInvalid);
  ASSERT_EQ(custom->AddCustomRule("User-Agent=Acme*", GetProtocolId("TMOBILE"), handle), ICustomClassify::kOk);
  Sip acme;
  acme.user_agent = "Acme Phone 2";
  lyx::intrusive_ptr<Wire> a = Udp();
  a->Send(0, acme.Request("OPTIONS", "sip:x", 1, ""));
  EXPECT_EQ(ProtocolNames(a->app_stack), "IP UDP SIP TMOBILE");
  EXPECT_EQ(custom->RemoveCustomRule("User-Agent=Acme*", 0, handle), ICustomClassify::kOk);
  lyx::intrusive_ptr<Wire> b = Udp();
  b->Send(0, acme.Request("OPTIONS", "sip:x", 1, ""));
  EXPECT_EQ(ProtocolNames(b->app_stack), "IP UDP SIP");
  EXPECT_EQ(InterfaceBroker::Get<KeyValueRuleStore>(kModuleSip, kIfaceKeyValueRules), sip()->rule_store());
}

// "sip.maxpersist": the final response of which transaction lets go of the
// connection (the keep bit of the reply's result word).
TEST_F(SipTest, MaxPersist) {
  struct Case {
    const char* value;
    bool accepted;
    std::vector<bool> kept;  // after the final response of transactions 1, 2, 3, 4
  };
  const Case cases[] = {
      {"0", true, {true, true, true, true}},
      {"1", true, {false}},
      {"3", true, {true, true, false}},
      {"2abc", true, {true, false}},
      {"abc", false, {false}},
      {"-1", false, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(Configuration::Update("sip.maxpersist", "1"));
    EXPECT_EQ(Configuration::Update("sip.maxpersist", c.value), c.accepted);
    lyx::intrusive_ptr<Wire> w = Udp();
    Sip sip;
    for (size_t i = 0; i < c.kept.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      w->Send(0, sip.Request("OPTIONS", "sip:x", n, ""));
      EXPECT_TRUE(w->Send(1, sip.Response("100 Trying", "OPTIONS", n, "")) & kKeep);
      const uint32_t word = w->Send(1, sip.Response("200 OK", "OPTIONS", n, ""));
      EXPECT_EQ((word & kKeep) != 0, c.kept[i]) << "transaction " << n;
    }
  }
  Configuration::Update("sip.maxpersist", "1");
}

// ---- kSipMediaEvent ----

MediaEndpointEvent Example() {
  MediaEndpointEvent e;
  e.media_id = 0x01020304;
  e.app_id = 5;
  e.media_app_id = -2;
  e.first = e.last = IpAddr(0, 0x0A010203);  // 10.1.2.3
  e.port = 5004;
  e.transport = 17;
  return e;
}

// The any-port rules carry the first-data test; the ports the port table
// names SIP keep rows of their own without one, so a refusal there still
// gives the port's name up.
TEST_F(SipTest, TheAnyPortRulesCarryTheFirstDataTest) {
  testing::ExpectChainEntryTests(*rig_.ports, {
      {kTransportTcp, 40000, 5060, nullptr},
      {kTransportTcp, 40000, 5061, nullptr},
      {kTransportUdp, 5060, 40000, nullptr},
      {kTransportUdp, 40000, 5061, nullptr},
      {kTransportTcp, 40000, 15060, &SipInspector::kAnyPortFirstTest},
      {kTransportUdp, 40000, 15060, &SipInspector::kAnyPortFirstTest},
  });
}

// Wherever the test refuses, the first call refuses with no other effect.
// SIP is never current there (the port table gives it to 5060 and 5061
// only, which have rows of their own); the plug-in's other names may be.
TEST(SipFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  testing::FirstCallRig<SipInspector> rig{&SipInspector::InitPlugin};
  Sip sip;
  testing::FirstDataSweep sweep;
  sweep.bodies = {sip.Request("INVITE", "sip:bob@example.com", 1, ""), sip.Response("200 OK", "INVITE", 1, ""),
                  "\r\n\r\nREGISTER sip:example.com SIP/2.0\r\n\r\n"};
  std::vector<const char*> current;
  for (const char* name : SipInspector::kProtocols)
    if (std::string(name) != "SIP") current.push_back(name);
  sweep.current_names = &current;
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

TEST(SipEntryTable, NameAndVersionRecord) {
  const QueryTable* table = query();
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->GetName(), "SIP");
  PluginVersion out;
  EXPECT_TRUE(table->CheckVersion(&kEngineVersion, &out));
  EXPECT_EQ(out.build, kEngineVersion.build);
  EXPECT_STREQ(out.text, "0");
}

TEST(MediaEvent, WireForm) {
  const MediaEndpointEvent e = Example();
  uint8_t wire[kMediaEventWireSize];
  ASSERT_EQ(MediaEventWireSize(0), 47u);
  ASSERT_TRUE(SerializeMediaEvent(&e, sizeof e, wire, sizeof wire));
  const uint8_t head[] = {1, 2, 3, 4, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFE};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(wire[i], head[i]) << i;
  for (int i = 12; i < 24; ++i) EXPECT_EQ(wire[i], 0) << i;
  EXPECT_EQ(wire[24], 10);
  EXPECT_EQ(wire[25], 1);
  EXPECT_EQ(wire[26], 2);
  EXPECT_EQ(wire[27], 3);
  EXPECT_EQ(wire[44], 0x13);
  EXPECT_EQ(wire[45], 0x8C);
  EXPECT_EQ(wire[46], 17);
  MediaEndpointEvent back;
  ASSERT_EQ(MediaEventHostSize(47), sizeof back);
  ASSERT_TRUE(DeserializeMediaEvent(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.media_id, e.media_id);
  EXPECT_EQ(back.media_app_id, -2);
  EXPECT_TRUE(back.first == e.first && back.last == e.last);
  EXPECT_EQ(back.port, 5004);
  EXPECT_EQ(back.transport, 17);
}

TEST(MediaEvent, PayloadsOfAnotherSizeAreRefused) {
  uint8_t wire[64] = {};
  MediaEndpointEvent out;
  EXPECT_FALSE(DeserializeMediaEvent(wire, 46, &out, sizeof out));
  EXPECT_FALSE(DeserializeMediaEvent(wire, 48, &out, sizeof out));
  EXPECT_FALSE(DeserializeMediaEvent(wire, 47, &out, sizeof out - 1));
  const MediaEndpointEvent e = Example();
  EXPECT_FALSE(SerializeMediaEvent(&e, sizeof e, wire, 46));
  EXPECT_FALSE(SerializeMediaEvent(&e, sizeof e - 1, wire, sizeof wire));
}

TEST_F(SipTest, EventAddsTheRuleOnTheReceivingThread) {
  MediaEndpointEvent e = Example();
  e.media_id = GetProtocolId("RTP");
  e.app_id = 0;
  e.media_app_id = GetProtocolId("RTPAUDIO");
  sip()->OnSyncEvent(&e, sizeof e - 1);  // cut short: ignored
  EXPECT_EQ(MediaRules(), 0u);
  sip()->OnSyncEvent(&e, sizeof e);
  EXPECT_EQ(MediaRules(), 1u);
  sip()->OnSyncEvent(&e, sizeof e);  // the poster's own copy: the same rule
  EXPECT_EQ(MediaRules(), 1u);
  EXPECT_EQ(MediaNames(e.first, 5004), "IP UDP RTP RTPAUDIO");
  MediaEndpointEvent any = e;
  any.first = any.last = IpAddr();
  sip()->OnSyncEvent(&any, sizeof any);
  EXPECT_EQ(MediaRules(), 1u);
}

}  // namespace
}  // namespace zorv::sip
