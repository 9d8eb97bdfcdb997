// The Kerberos check over UDP and TCP, and the listeners of the listener
// registry (kModuleKerberos, kIfaceKerberosAll).
#include <gtest/gtest.h>

#include <string>

#include "testkit/web_test_support.h"
#include "kerberos_inspector.h"
#include "krb_wire.h"
#include "stack_names.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using namespace krbwire;

// A listener that counts its calls, checks its parent and answers `answer`.
struct Listener : Inspector {
  explicit Listener(uint32_t a) : answer(a) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    parent_id = parent ? parent->GetProtocolId() : -1;
    seen_current = conn ? conn->app_stack.Current() : -1;
    return answer;
  }
  uint32_t answer;
  int calls = 0;
  int32_t parent_id = 0;
  int32_t seen_current = 0;
};

class KerberosTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(KerberosInspector::InitPlugin());
    for (const char* name : {"ETH", "IP", "TCP", "UDP"}) ASSERT_TRUE(RegisterProtocol(name));
  }
  void SetUp() override {
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, ports.get()));
    ASSERT_TRUE(PluginEntries<KerberosInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<KerberosInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<KerberosInspector>::BindInstance());
    krb = ThreadInstance<KerberosInspector>();
    ASSERT_NE(krb, nullptr);
  }
  void TearDown() override {
    PluginEntries<KerberosInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, ports.get());
  }

  static lyx::intrusive_ptr<Wire> Flow(uint8_t proto, uint16_t port = 88) {
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(nullptr));
    w->tuple.src = IpAddr(0, 0x0A020005);
    w->tuple.dst = IpAddr(0, 0x0A020001);
    w->tuple.sport = 50100;
    w->tuple.dport = port;
    w->tuple.proto = proto;
    const char* transport = proto == kTransportTcp ? "TCP" : "UDP";
    for (const char* name : {"ETH", "IP", transport}) w->app_stack.Push(GetProtocolId(name), true);
    w->parent_id = GetProtocolId(transport);
    return w;
  }

  lyx::intrusive_ptr<IpPortRuleStore> ports{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  KerberosInspector* krb = nullptr;
};

TEST_F(KerberosTest, MessagesAreNamedByTheirShape) {
  const std::string as_req = KdcRequest();
  // The same AS-REQ with its outer length in two length octets (0x82).
  const size_t header = 2 + ((as_req[1] & 0x80) ? (as_req[1] & 0x7F) : 0);
  const std::string inner = as_req.substr(header);
  const std::string long_form =
      std::string("\x6A\x82", 2) + char(inner.size() >> 8) + char(inner.size() & 0xFF) + inner;
  const std::string error60 = KrbError().substr(0, 60);
  struct Case {
    const char* what;
    uint8_t proto;
    std::string bytes;
    bool named;
  } cases[] = {
      {"AS-REQ over UDP", kTransportUdp, as_req, true},
      {"TGS-REQ over UDP", kTransportUdp, KdcRequest(12, 12), true},
      {"AS-REQ over TCP after the record mark", kTransportTcp, Framed(as_req), true},
      {"record mark of any value", kTransportTcp, std::string("\xFF\xFF\xFF\xFF", 4) + as_req, true},
      {"long-form length", kTransportUdp, long_form, true},
      {"KRB-ERROR", kTransportUdp, KrbError(), true},
      {"the first 60 bytes of a KRB-ERROR", kTransportUdp, error60, true},
      {"AS-REQ tag with TGS-REQ type", kTransportUdp, KdcRequest(10, 12), false},
      {"pvno 4", kTransportUdp, KdcRequest(10, 10, 4), false},
      {"APPLICATION 16", kTransportUdp, KdcRequest(16, 16), false},
      {"AS-REQ over TCP without its mark", kTransportTcp, as_req, false},
      {"cut inside the msg-type", kTransportUdp, as_req.substr(0, 12), false},
      {"only the tag", kTransportUdp, as_req.substr(0, 1), false},
      {"long length running past the data", kTransportUdp, std::string("\x6A\x84\x30\x30\x30\x30", 6), false},
      {"nested sequences to the end", kTransportUdp, std::string("\x6A\x02\x30\x00\x30\x00\x30\x00", 8), false},
  };
  const int32_t kerberos = GetProtocolId("KERBEROS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lyx::intrusive_ptr<Wire> w = Flow(c.proto);
    const uint32_t state = w->Send(0, c.bytes);
    EXPECT_EQ(state, kDone);  // named, or refused by the only rule
    EXPECT_EQ(w->app_stack.Top() == kerberos, c.named);
  }
}

TEST_F(KerberosTest, TheNewestListenerRunsFirstUntilOneClaims) {
  lyx::intrusive_ptr<Listener> a(new (kLocalPool) Listener(kDone));
  lyx::intrusive_ptr<Listener> b(new (kLocalPool) Listener(kNoMatch));
  IRegisterAll* registry = KerberosListeners();
  ASSERT_EQ(registry, static_cast<IRegisterAll*>(krb));
  ASSERT_TRUE(registry->Register(InspectorCallback(a.get())));
  ASSERT_TRUE(registry->Register(InspectorCallback(b.get())));
  ASSERT_TRUE(registry->Register(InspectorCallback(b.get())));  // kept once
  EXPECT_EQ(krb->listener_count(), 2u);

  lyx::intrusive_ptr<Wire> w = Flow(kTransportUdp);
  EXPECT_EQ(w->Send(0, KdcRequest()), kDone);
  EXPECT_EQ(b->calls, 1);
  EXPECT_EQ(a->calls, 1);  // B did not claim
  EXPECT_EQ(a->parent_id, krb->kerberos_id());
  EXPECT_EQ(a->seen_current, krb->kerberos_id());

  b->answer = kDone;
  lyx::intrusive_ptr<Wire> again = Flow(kTransportTcp);
  EXPECT_EQ(again->Send(0, Framed(KdcRequest())), kDone);
  EXPECT_EQ(b->calls, 2);
  EXPECT_EQ(a->calls, 1);  // B claimed

  // Not Kerberos: nobody is called.
  lyx::intrusive_ptr<Wire> other = Flow(kTransportUdp);
  other->Send(0, KdcRequest(10, 12));
  EXPECT_EQ(b->calls, 2);

  EXPECT_TRUE(registry->Unregister(InspectorCallback(b.get())));
  EXPECT_FALSE(registry->Unregister(InspectorCallback(b.get())));
  EXPECT_TRUE(registry->Unregister(InspectorCallback(a.get())));
  EXPECT_EQ(krb->listener_count(), 0u);
}

TEST_F(KerberosTest, RulesOnPort88FromBindToExit) {
  EXPECT_EQ(ports->RuleCount(), 2u);
  lyx::intrusive_ptr<Wire> w = Flow(kTransportUdp, 89);
  w->Send(0, KdcRequest());
  EXPECT_EQ(ProtocolNames(w->app_stack), "ETH IP UDP");  // no rule on 89
  krb->ExitThread();
  EXPECT_EQ(ports->RuleCount(), 0u);
  EXPECT_EQ(KerberosListeners(), nullptr);
  krb->RegisterInterfaces();
  krb->Initialize();
}

}  // namespace
}  // namespace zorv::testing
