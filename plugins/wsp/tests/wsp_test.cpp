// The wsp plug-in on the test thread: its instance bound against an IP and
// port rule store of the test's own, datagrams fed through the chain that
// store builds for UDP 9200 and 2948.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "testkit/web_test_support.h"
#include "stack_names.h"
#include "wsp_inspector.h"
#include "zorv/broker.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string Names(const AppStack& s) { return testing::ProtocolNames(s); }

uint32_t Number(const std::string& four) {
  uint32_t v = 0;
  EXPECT_EQ(four.size(), sizeof(v));
  std::memcpy(&v, four.data(), four.size() < sizeof(v) ? four.size() : sizeof(v));
  return v;
}

class WspTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(WspInspector::InitPlugin());
    for (const char* name : {"ETH", "IP", "UDP"}) ASSERT_TRUE(RegisterProtocol(name));
  }
  void SetUp() override {
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    ASSERT_TRUE(PluginEntries<WspInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<WspInspector>::BindInstance());
    wsp = ThreadInstance<WspInspector>();
    ASSERT_NE(wsp, nullptr);
  }
  void TearDown() override {
    for (const char* name : subscribed) UnsubscribeAttribute(name);
    PluginEntries<WspInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
  }

  // A UDP flow to the port whose list holds ETH IP UDP.
  static lyx::intrusive_ptr<Wire> Flow(uint16_t port = WspInspector::kSessionPort) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = IpAddr(0, 0x0A000001);
    w->tuple.dst = IpAddr(0, 0xC0000201);
    w->tuple.sport = 40000;
    w->tuple.dport = port;
    w->tuple.proto = 17;
    for (const char* name : {"ETH", "IP", "UDP"}) w->app_stack.Push(GetProtocolId(name), true);
    w->parent_id = GetProtocolId("UDP");
    return w;
  }
  // Subscribes the names, asks flows for metadata; the instance registers
  // its names again.
  void Subscribe(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ASSERT_TRUE(SubscribeAttribute(name));
      subscribed.push_back(name);
    }
    wsp->ExitThread();
    wsp->Initialize();
  }
  static lyx::intrusive_ptr<Wire> MetadataFlow(uint16_t port = WspInspector::kSessionPort) {
    lyx::intrusive_ptr<Wire> w = Flow(port);
    w->flags |= ConnFlags::Metadata;
    return w;
  }

  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  WspInspector* wsp = nullptr;
  std::vector<const char*> subscribed;
};

// Get, transaction 7, URI "/index.wml" (10 bytes), no headers.
const std::string kGet = Bytes({7, 0x40, 10}) + "/index.wml";

TEST_F(WspTest, AGetNamesTheFlowAndPublishesItsTypeAndUri) {
  Subscribe({"wsp.pdu_type", "wsp.request.uri"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, kGet), kDone);  // no metadata wanted: not followed
  EXPECT_EQ(Names(w->app_stack), "ETH IP UDP WSP");
  EXPECT_EQ(w->app_stack.Current(), wsp->wsp_id());
  ASSERT_EQ(log.Named("wsp.pdu_type").size(), 1u);
  EXPECT_EQ(log.Named("wsp.pdu_type")[0].value, "\x40");
  ASSERT_EQ(log.Named("wsp.request.uri").size(), 1u);
  EXPECT_EQ(log.Named("wsp.request.uri")[0].value, "/index.wml");
}

TEST_F(WspTest, WithSubscribersBothDirectionsAreFollowed) {
  Subscribe({"wsp.response.code", "wsp.response.body", "wsp.response.header"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = MetadataFlow();
  EXPECT_EQ(w->Send(0, kGet), kKeepAttributes);
  EXPECT_NE(w->pending_event(0), 0u);
  EXPECT_NE(w->pending_event(1), 0u);
  // Reply, status 0x20 (200), headers length 1: content type 0x83; a body.
  EXPECT_EQ(w->Send(1, Bytes({7, 4, 0x20, 1, 0x83}) + "<wml/>"), kKeepAttributes);
  ASSERT_EQ(log.Named("wsp.response.code").size(), 1u);
  EXPECT_EQ(log.Named("wsp.response.code")[0].value, "\x20");
  ASSERT_EQ(log.Named("wsp.response.body").size(), 1u);
  EXPECT_EQ(log.Named("wsp.response.body")[0].value, "<wml/>");
  EXPECT_TRUE(log.Named("wsp.response.header").empty());  // no bytes after the content type
  EXPECT_EQ(Names(w->app_stack), "ETH IP UDP WSP");
}

TEST_F(WspTest, TwoByteDatagrams) {
  lyx::intrusive_ptr<Wire> fresh = Flow();
  EXPECT_EQ(fresh->Send(0, Bytes({1, 0x40})), kDone);  // left to others: the chain is empty
  EXPECT_EQ(Names(fresh->app_stack), "ETH IP UDP");

  Subscribe({"wsp.pdu_type"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> named = MetadataFlow();
  EXPECT_EQ(named->Send(0, kGet), kKeepAttributes);
  EXPECT_EQ(named->Send(1, Bytes({1, 0x40})), kKeepAttributes);  // straight to the subscriber test
  EXPECT_EQ(log.Named("wsp.pdu_type").size(), 1u);
  // A PDU that does not check out on a WSP flow still publishes its type.
  EXPECT_EQ(named->Send(0, Bytes({2, 0x0A, 0})), kKeepAttributes);
  EXPECT_EQ(log.Named("wsp.pdu_type").size(), 2u);
}

TEST_F(WspTest, HeaderFieldsByNameInAnyCase) {
  Subscribe({"wsp.request.header.X-TEST", "wsp.request.header.user-agent", "wsp.request.header"});
  AttributeLog log;
  // Post: URI "/p", headers length 1 + 11: content type 0x81, then the text
  // header X-Test: abc and User-Agent (0x29) as a length-quoted value of
  // 128 bytes; then the data "d".
  const std::string agent = std::string(128, 'u');
  const std::string headers = Bytes({0x81}) + "X-Test" + '\0' + "abc" + '\0' + Bytes({0xA9, 31, 0x81, 0x00}) + agent;
  const std::string post = Bytes({9, 0x60, 2, 0x81, 0x10}) + "/p" + headers + "d";
  ASSERT_EQ(headers.size(), 0x90u);
  lyx::intrusive_ptr<Wire> w = MetadataFlow();
  EXPECT_EQ(w->Send(0, post), kKeepAttributes);
  ASSERT_EQ(log.Named("wsp.request.header.X-TEST").size(), 1u);
  EXPECT_EQ(log.Named("wsp.request.header.X-TEST")[0].value, std::string("abc") + '\0');
  ASSERT_EQ(log.Named("wsp.request.header.user-agent").size(), 1u);
  EXPECT_EQ(log.Named("wsp.request.header.user-agent")[0].value, Bytes({31, 0x81, 0x00}) + agent);
  ASSERT_EQ(log.Named("wsp.request.header").size(), 1u);
  EXPECT_EQ(log.Named("wsp.request.header")[0].value, headers.substr(1));
}

TEST_F(WspTest, ContentTypeReachesTheContentTypeMember) {
  Subscribe({"wsp.request.header.content-type", "wsp.request.body"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = MetadataFlow();
  // Post with content type 0x83 and a well-known content-type field (0x91)
  // holding a text value.
  EXPECT_EQ(w->Send(0, Bytes({1, 0x60, 1, 6, '/', 0x83, 0x91}) + "t/x" + '\0' + "body"), kKeepAttributes);
  // Push on the session port: headers length 1, content type 0x84, data.
  EXPECT_EQ(w->Send(1, Bytes({2, 6, 1, 0x84}) + "pushed"), kKeepAttributes);
  const std::vector<AttributeLog::Value> types = log.Named("wsp.request.header.content-type");
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0].value, "\x83");
  EXPECT_EQ(types[1].value, std::string("t/x") + '\0');
  EXPECT_EQ(types[2].value, "\x84");
  const std::vector<AttributeLog::Value> bodies = log.Named("wsp.request.body");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].value, "body");
  EXPECT_EQ(bodies[1].value, "pushed");
}

TEST_F(WspTest, SessionIdentifiers) {
  Subscribe({"wsp.request.session_id", "wsp.response.session_id"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = MetadataFlow();
  // ConnectReply: session 0x81 0x00 (128), no capabilities, no headers.
  EXPECT_EQ(w->Send(1, Bytes({1, 2, 0x81, 0x00, 0, 0})), kKeepAttributes);
  EXPECT_EQ(w->Send(0, Bytes({2, 5, 0x7F})), kKeepAttributes);                     // Disconnect 127
  EXPECT_EQ(w->Send(0, Bytes({3, 8, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F})), kKeepAttributes);  // Suspend, 32 bits
  EXPECT_EQ(w->Send(0, Bytes({4, 9, 0x05, 0})), kKeepAttributes);                  // Resume 5
  ASSERT_EQ(log.Named("wsp.response.session_id").size(), 1u);
  EXPECT_EQ(Number(log.Named("wsp.response.session_id")[0].value), 128u);
  const std::vector<AttributeLog::Value> ids = log.Named("wsp.request.session_id");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(Number(ids[0].value), 127u);
  EXPECT_EQ(Number(ids[1].value), 0xFFFFFFFFu);
  EXPECT_EQ(Number(ids[2].value), 5u);
}

// Whether a datagram names a fresh flow WSP, on either port.
struct Frame {
  const char* what;
  std::string bytes;
  bool session;  // named on 9200
  bool push;     // named on 2948
};

std::vector<Frame> Frames() {
  return {
      {"get", kGet, true, false},
      {"get, uri past the end", Bytes({1, 0x40, 11}) + "/index.wml", false, false},
      {"get, uintvar 0x80", Bytes({1, 0x40, 0x80, 0x01}) + "/", false, false},
      {"get, six-byte uintvar", Bytes({1, 0x40, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01}), false, false},
      {"get, unterminated uintvar", Bytes({1, 0x40, 0x81}), false, false},
      {"get, headers end the walk", kGet + Bytes({0x05}), true, false},
      {"connect 0x10", Bytes({1, 1, 0x10, 0, 0}), true, false},
      {"connect 0x2F", Bytes({1, 1, 0x2F, 1, 1, 0xAA, 0x80}), true, false},
      {"connect 0x30", Bytes({1, 1, 0x30, 0, 0}), false, false},
      {"connect 0x0F", Bytes({1, 1, 0x0F, 0, 0}), false, false},
      {"connect, lengths short of the end", Bytes({1, 1, 0x10, 0, 0, 0}), false, false},
      {"connect, lengths past the end", Bytes({1, 1, 0x10, 1, 1, 0xAA}), false, false},
      // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, the byte that remains.
      {"connect, lengths that wrap", Bytes({1, 1, 0x10, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 2, 0x80}), false, false},
      {"connect reply", Bytes({1, 2, 0x01, 0, 1, 0x80}), true, false},
      {"redirect", Bytes({1, 3, 0, 0xC4, 1, 0, 80, 10, 0, 0, 1}), true, false},
      {"redirect, empty address", Bytes({1, 3, 0, 0x00}), false, false},
      {"redirect, address past the end", Bytes({1, 3, 0, 0x04, 10, 0, 0}), false, false},
      {"redirect without flags", Bytes({1, 3}), false, false},
      {"reply", Bytes({1, 4, 0x20, 1, 0x83}), true, false},
      {"reply, content type past the headers", Bytes({1, 4, 0x20, 1, 0x02, 'a', 'b'}), false, false},
      {"push", Bytes({1, 6, 1, 0x84}) + "data", true, true},
      {"confirmed push", Bytes({1, 7, 2, 0x01, 0x33}), true, true},
      {"push, text content type without NUL", Bytes({1, 6, 3}) + "abc", false, false},
      {"push, length-quoted content type", Bytes({1, 6, 4, 31, 0x02, 'a', 'b'}), true, true},
      {"push, quoted length past the end", Bytes({1, 6, 4, 31, 0x03, 'a', 'b'}), false, false},
      {"push, headers length past the end", Bytes({1, 6, 9, 0x84}), false, false},
      {"disconnect", Bytes({1, 5, 0x01}), true, false},
      {"suspend, no identifier", Bytes({1, 8, 0x81}), false, false},
      {"resume", Bytes({1, 9, 1, 1, 0xAA}) + Bytes({0x80, 0x80}), true, false},
      {"resume, capabilities past the end", Bytes({1, 9, 1, 5, 0xAA}), false, false},
      {"post", Bytes({1, 0x60, 1, 1, '/', 0x80}), true, false},
      {"post without content type", Bytes({1, 0x60, 1, 0, '/'}), false, false},
      // 0xFFFFFFFF + 3 wraps to 2 in 32 bits, the bytes after the lengths.
      {"post, lengths that wrap", Bytes({1, 0x7F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 3, '/', 0x80}), false, false},
      {"type 0", Bytes({1, 0, 0}), false, false},
      {"type 10", Bytes({1, 10, 0}), false, false},
      {"type 0x3F", Bytes({1, 0x3F, 0}), false, false},
      {"type 0x80", Bytes({1, 0x80, 0}), false, false},
      {"type 0xFF", Bytes({1, 0xFF, 0}), false, false},
  };
}

TEST_F(WspTest, FrameStructureTable) {
  for (const Frame& f : Frames()) {
    lyx::intrusive_ptr<Wire> session = Flow(WspInspector::kSessionPort);
    session->Send(0, f.bytes);
    EXPECT_EQ(session->app_stack.Current() == wsp->wsp_id(), f.session) << f.what;
    lyx::intrusive_ptr<Wire> push = Flow(WspInspector::kPushPort);
    push->Send(1, f.bytes);
    EXPECT_EQ(push->app_stack.Current() == wsp->wsp_id(), f.push) << f.what;
  }
}

// Every frame of the table cut at every length, and with every byte
// replaced, while every attribute is subscribed: no read beyond the
// datagram (the sanitizer build checks), no hang.
TEST_F(WspTest, HostileFramesNeverReadPastTheirBytes) {
  Subscribe({"wsp.pdu_type", "wsp.request.header", "wsp.request.body", "wsp.request.uri", "wsp.request.session_id",
             "wsp.response.header", "wsp.response.body", "wsp.response.code", "wsp.response.session_id",
             "wsp.request.header.accept", "wsp.response.header.x-test"});
  AttributeLog log;
  for (const Frame& f : Frames()) {
    for (size_t n = 0; n <= f.bytes.size(); ++n) {
      lyx::intrusive_ptr<Wire> w = MetadataFlow();
      w->Send(0, f.bytes.substr(0, n));
    }
    for (size_t i = 2; i < f.bytes.size(); ++i)
      for (int b : {0x00, 0x1F, 0x7F, 0x80, 0xFF}) {
        std::string bytes = f.bytes;
        bytes[i] = static_cast<char>(b);
        lyx::intrusive_ptr<Wire> w = MetadataFlow();
        w->Send(1, bytes);
      }
  }
  for (const AttributeLog::Value& v : log.values) EXPECT_LE(v.value.size(), 160u) << v.name;
}

TEST_F(WspTest, HeaderNameValidator) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"wsp.request.header.accept", true},   {"wsp.response.header.X-Test", true},
      {"wsp.request.header.", false},        {"wsp.response.header.", false},
      {"wsp.request.header.a:b", false},     {"wsp.request.header.a b", false},
      {"wsp.response.header.a\tb", false},   {"wsp.request.header.\x7f", false},
      {"wsp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WspInspector::ValidateHeaderName(c.name), c.valid) << c.name;
}

TEST_F(WspTest, WithoutAPortStoreBindingWarnsWithItsLogFlag) {
  wsp->ExitThread();
  InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
  for (uint32_t flags : {0u, 8u}) {
    SetLogFlags(flags);
    ::testing::internal::CaptureStderr();
    wsp->Initialize();
    const std::string out = ::testing::internal::GetCapturedStderr();
    SetLogFlags(0);
    EXPECT_EQ(out.find("W zorv::WspInspector::Initialize: Unable to get IpPortRulestore\n") != std::string::npos,
              flags == 8)
        << out;
    wsp->ExitThread();  // nothing to remove, and no failure
  }
  EXPECT_EQ(ports->RuleCount(), 0u);
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
  wsp->Initialize();
  EXPECT_EQ(ports->RuleCount(), 2u);
}

TEST_F(WspTest, PortRulesComeAtBindAndGoAtExit) {
  EXPECT_EQ(ports->RuleCount(), 2u);
  wsp->ExitThread();
  EXPECT_EQ(ports->RuleCount(), 0u);
  wsp->Initialize();
  EXPECT_EQ(ports->RuleCount(), 2u);
}

}  // namespace
}  // namespace zorv::testing
