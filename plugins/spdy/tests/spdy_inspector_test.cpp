// SPDY and HTTP/2 recognition: the first bytes of a TCP connection, the
// ALPN callbacks of TLS connections, the rules and attributes of a thread.
#include <string>
#include <vector>

#include "spdy_fixture.h"
#include "zorv/attribute.h"
#include "framework/tls/tls_parent.h"
#include "framework/module_ids.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

using namespace spdy::test;
using spdy::SpdyInspector;

class SpdyInspectorTest : public SpdyTest {};

TEST_F(SpdyInspectorTest, FirstBytesNameSpdyVersion3And2) {
  struct Case {
    const char* what;
    std::vector<Bytes> pieces;
    std::vector<uint32_t> results;
    bool named;
    bool parsed;  // a parser follows both directions
  };
  const Bytes v3 = Settings();
  const Case cases[] = {
      {"version 3", {v3}, {kKeep}, true, true},
      {"version 3, cut before 8 bytes", {v3.substr(0, 5), v3.substr(5)}, {kMoreData, kKeep}, true, true},
      {"version 3, SETTINGS flag 0x01", {Settings(0x01)}, {kKeep}, true, true},
      {"version 2", {Settings(0, 2)}, {kDone}, true, false},
      // No match: the detection leaves the chain, which leaves the connection.
      {"SETTINGS flag 0x02", {Settings(0x02)}, {kDone}, false, false},
      {"version 4", {Settings(0, 4)}, {kDone}, false, false},
      {"PING first", {Ping(1)}, {kDone}, false, false},
      {"data frame first", {Data(1, 0, "abcdefgh")}, {kDone}, false, false},
      {"HTTP request", {"GET / HTTP/1.1\r\nHost: a\r\n\r\n"}, {kDone}, false, false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<SpdyWire> w = Open();
    for (size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(w->Send(0, c.pieces[i]), c.results[i]) << c.what << " " << i;
    EXPECT_EQ(w->app_stack.Contains(spdy_id), c.named) << c.what;
    EXPECT_EQ(!w->pending_callback(1).empty(), c.parsed) << c.what;
  }
}

TEST_F(SpdyInspectorTest, PrefaceNamesHttp2OnceWhole) {
  const Bytes preface(SpdyInspector::kHttp2Preface, SpdyInspector::kHttp2PrefaceLength);
  const Bytes settings = Bytes("\x00\x00\x00\x04\x00\x00\x00\x00\x00", 9);
  struct Case {
    const char* what;
    Bytes first;
    bool named;
  };
  const Case cases[] = {
      {"preface and SETTINGS", preface + settings, true},
      {"preface alone", preface, true},
      {"23 bytes of it", preface.substr(0, 23), false},
      {"one byte changed", "PRI * HTTP/2.1\r\n\r\nSM\r\n\r\n" + settings, false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<SpdyWire> w = Open(false);
    w->Send(0, c.first);
    EXPECT_EQ(Stack(*w), c.named ? std::vector<int32_t>{http2_id} : std::vector<int32_t>{}) << c.what;
  }
  // The 23 bytes are not waited for: the rest of the preface comes too late.
  lyx::intrusive_ptr<SpdyWire> w = Open(false);
  w->Send(0, preface.substr(0, 23));
  w->Send(0, preface.substr(23) + settings);
  EXPECT_FALSE(w->app_stack.Contains(http2_id));
}

TEST_F(SpdyInspectorTest, AnyPortRulesComeAndGoWithTheThread) {
  lyx::intrusive_ptr<SpdyWire> a = Open(false);
  a->Send(0, Settings());
  EXPECT_EQ(Stack(*a), std::vector<int32_t>{spdy_id});
  const uint64_t with = ports->RuleCount();
  plugin->ExitThread();
  EXPECT_EQ(ports->RuleCount(), with - 2);
  EXPECT_EQ(plugin->http_rules().get(), nullptr);
  lyx::intrusive_ptr<SpdyWire> b = Open(false);
  b->Send(0, Settings());
  EXPECT_FALSE(b->app_stack.Contains(spdy_id));
  plugin->Initialize();
  EXPECT_EQ(ports->RuleCount(), with);
  EXPECT_EQ(plugin->http_rules().get(), HeaderRules());
}

// A TLS connection as the ALPN callbacks see it.
struct FakeTls : ParentDpi, tls::ITlsParent {
  void* GetInterface(uint32_t id) override { return id == kIfaceTlsParent ? static_cast<tls::ITlsParent*>(this) : nullptr; }
  bool GetName(FlowString&) override { return false; }
  bool GetNameString(lyx::string&) override { return false; }
  bool HasSessionId() override { return false; }
  bool IsCertificateRead() override { return false; }
  const tls::CertificateInfo& GetCertificate() override { return certificate; }
  FlowString GetIssuerName() override { return {}; }
  int64_t GetNotBefore() override { return 0; }
  int64_t GetNotAfter() override { return 0; }
  bool GetServerName(lyx::string&) override { return false; }
  bool HasSessionTicket() override { return false; }
  uint8_t GetSubjectAttributeCount() override { return 0; }
  uint8_t GetIssuerAttributeCount() override { return 0; }
  bool HasMoreCertificateFields() override { return false; }
  const lyx::string& GetAlpn() override { return alpn; }
  uint32_t SetInnerProtocol(const uint32_t& id) override {
    inner.push_back(static_cast<int32_t>(id));
    return 0;
  }
  tls::CertificateInfo certificate;
  lyx::string alpn;
  std::vector<int32_t> inner;
};

TEST_F(SpdyInspectorTest, AlpnCallbacksNameTheInnerProtocol) {
  struct Case {
    const char* alpn;
    bool draft;  // the callback of the "HTTP-draft-*" rules, else of "spdy/*"
    std::vector<int32_t> inner;
  };
  const Case cases[] = {
      {"spdy/3.1", false, {spdy_id}},
      {"spdy/2", false, {spdy_id}},
      {"HTTP-draft-04/2.0", true, {http2_id}},
      {"http-draft-06/2.0", true, {http2_id}},
      {"HTTP-draft-04/2.1", true, {}},
      {"HTTP-draft-", true, {}},
  };
  PktInfo packet;
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn;
  for (const Case& c : cases) {
    FakeTls parent;
    parent.alpn.assign(c.alpn);
    const uint32_t r = c.draft ? plugin->OnHttpDraftAlpn(&parent, packet, tuple, conn)
                               : plugin->OnSpdyAlpn(&parent, packet, tuple, conn);
    EXPECT_EQ(r, kNoMatch) << c.alpn;  // the other ALPN rules still run
    EXPECT_EQ(parent.inner, c.inner) << c.alpn;
  }
  // A parent that is not a TLS connection.
  struct NotTls : ParentDpi {} web;
  EXPECT_EQ(plugin->OnSpdyAlpn(&web, packet, tuple, conn), kNoMatch);
  EXPECT_EQ(plugin->OnHttpDraftAlpn(&web, packet, tuple, conn), kNoMatch);
  EXPECT_EQ(plugin->OnHttpDraftAlpn(nullptr, packet, tuple, conn), kNoMatch);
}

TEST_F(SpdyInspectorTest, HeaderNameAttributesAcceptPseudoHeaders) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"spdy.request.header.:host", true},
      {"spdy.request.header.user-agent", true},
      {"spdy.response.header.:status", true},
      {"spdy.response.header.set-cookie", true},
      {"spdy.request.header.a:b", false},
      {"spdy.request.header.::", false},
      {"spdy.request.header.a b", false},
      {"spdy.request.header.", false},
      {"spdy.response.header.", false},
      {"spdy.response.header.\x7f", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spdy::SpdyAttributes::ValidName(c.name), c.valid) << c.name;
    const std::string name = c.name;
    if (name.back() == '.') continue;  // the family itself is no member
    EXPECT_EQ(SubscribeAttribute(c.name), c.valid) << c.name;
    if (c.valid) UnsubscribeAttribute(c.name);
  }
  EXPECT_FALSE(spdy::SpdyAttributes::ValidName("nodot"));
  EXPECT_FALSE(spdy::SpdyAttributes::ValidName(nullptr));
}

TEST_F(SpdyInspectorTest, SubscriptionsReachTheThreadsAttributeSet) {
  EXPECT_FALSE(plugin->attributes().HasSubscribers());
  Subscribe({"spdy.request.header.:path", "spdy.response.body"});
  EXPECT_TRUE(plugin->attributes().HasSubscribers());
  EXPECT_NE(plugin->attributes().response_body, 0);
  EXPECT_EQ(plugin->attributes().request_body, 0);
  EXPECT_FALSE(plugin->attributes().request_names.empty());
  plugin->ExitThread();
  EXPECT_FALSE(plugin->attributes().HasSubscribers());
  plugin->Initialize();
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// Data DetectHttp2's first-data test refuses is refused by its first call.
TEST(SpdyFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<SpdyInspector> rig{&SpdyInspector::InitPlugin};
  const std::string preface = std::string(SpdyInspector::kHttp2Preface) + std::string("\0\0\x12\x04\0\0\0\0\0", 9);
  EXPECT_GT(rig.SweepRefusals({.bodies = {preface}}), 0u);
}

}  // namespace
}  // namespace zorv::testing
