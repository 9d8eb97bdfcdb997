// The BGP check, driven directly with a connection whose buffer holds the
// bytes, and its port rule in the IP layer's store.
#include <gtest/gtest.h>

#include <string>

#include "routing_inspector.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/inspector_callback.h"
#include "zorv/inspector_chain.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

// A BGP-4 message: 16 marker bytes, the length, the type, zero body bytes.
std::string Bgp4(uint16_t length, uint8_t type) {
  std::string m(length, '\0');
  for (size_t i = 0; i < 16 && i < m.size(); ++i) m[i] = '\xFF';
  if (m.size() >= 19) {
    m[16] = static_cast<char>(length >> 8);
    m[17] = static_cast<char>(length);
    m[18] = static_cast<char>(type);
  }
  return m;
}

// A first-version header: marker (2 bytes), length, version, type.
std::string BgpV1(uint16_t length, uint8_t version, uint8_t type) {
  std::string m(length, '\0');
  if (m.size() >= 6) {
    m[2] = static_cast<char>(length >> 8);
    m[3] = static_cast<char>(length);
    m[4] = static_cast<char>(version);
    m[5] = static_cast<char>(type);
  }
  return m;
}

class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RoutingInspector::InitPlugin());
    bgp = GetProtocolId("BGP");
    ASSERT_NE(bgp, 0);
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, store.get()));
    routing->Initialize();
  }
  void TearDown() override {
    routing->ExitThread();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store.get());
  }

  // A fresh connection whose direction-0 buffer took `bytes` as one piece.
  uint32_t Check(const std::string& bytes) {
    FlowBuffer& b = conn->DirectionBuffer();
    EXPECT_TRUE(b.Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), b.End(), FlowDelivery{}));
    return routing->CheckBgp(nullptr, packet, tuple, conn);
  }

  int32_t bgp = 0;
  lyx::intrusive_ptr<IpPortRuleStore> store{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<RoutingInspector> routing{new (kLocalPool) RoutingInspector()};
  lyx::intrusive_ptr<Conn> conn{new (kLocalPool) Conn()};
  PktInfo packet;
  Tuple tuple;
};

TEST_F(RoutingTest, MessagesOfBothFormsAreRecognised) {
  std::string keepalive = Bgp4(19, 4);
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t result;
  } cases[] = {
      {"KEEPALIVE", keepalive, kDone},
      {"OPEN with a body", Bgp4(29, 1), kDone},
      {"ROUTE-REFRESH", Bgp4(23, 5), kDone},
      {"type 6", Bgp4(19, 6), kNoMatch},
      {"type 0", Bgp4(19, 0), kNoMatch},
      {"18 bytes", keepalive.substr(0, 18), kNoMatch},
      {"four bytes more than the length", keepalive + "abcd", kNoMatch},
      {"length beyond the data", Bgp4(40, 2).substr(0, 30), kNoMatch},
      {"first version, NOTIFICATION", BgpV1(24, 1, 3), kDone},
      {"first version, version 2", BgpV1(24, 2, 3), kNoMatch},
      {"first version, type 6", BgpV1(24, 1, 6), kNoMatch},
      {"first version, length not the data", BgpV1(24, 1, 3) + "x", kNoMatch},
      {"nothing", std::string(), kNoMatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    conn = new (kLocalPool) Conn();
    EXPECT_EQ(Check(c.bytes), c.result);
    if (c.result == kDone) {
      EXPECT_EQ(conn->app_stack.Current(), bgp);
      EXPECT_EQ(conn->app_stack.size(), 1u);
    } else {
      EXPECT_TRUE(conn->app_stack.empty());
    }
  }
}

TEST_F(RoutingTest, SecondMatchAddsNothingAndFailureGivesBackTheName) {
  std::string m = Bgp4(19, 4);
  EXPECT_EQ(Check(m), kDone);
  EXPECT_EQ(Check(m), kDone);
  EXPECT_EQ(conn->app_stack.size(), 1u);
  // A later message that is not BGP: the current name falls back to the
  // last entry, which here is BGP itself.
  conn->app_stack.Push(11, false);
  conn->app_stack.SetCurrent(bgp);
  EXPECT_EQ(Check(std::string(5, 'z')), kNoMatch);
  EXPECT_EQ(conn->app_stack.Current(), 11);
}

TEST_F(RoutingTest, PlainEntryNeverMatches) {
  std::string m = Bgp4(19, 4);
  FlowBuffer& b = conn->DirectionBuffer();
  ASSERT_TRUE(b.Add(reinterpret_cast<const uint8_t*>(m.data()), m.size(), 0, FlowDelivery{}));
  EXPECT_EQ(routing->Inspect(nullptr, packet, tuple, conn), kNoMatch);
  EXPECT_TRUE(conn->app_stack.empty());
}

TEST_F(RoutingTest, RuleOnPort179NamesTheCheckUntilExit) {
  InspectorChain chain;
  IpAddr a(0, 0xC0000201), b(0, 0xC0000202);
  store->SetupInspection(a, b, 179, 50000, kTransportTcp, chain);
  ASSERT_EQ(chain.size(), 1u);
  // Run through the chain: the callback is the BGP check, not Inspect.
  std::string m = Bgp4(19, 4);
  FlowBuffer& buf = conn->DirectionBuffer();
  ASSERT_TRUE(buf.Add(reinterpret_cast<const uint8_t*>(m.data()), m.size(), 0, FlowDelivery{}));
  EXPECT_EQ(chain.begin()->callback(nullptr, packet, tuple, conn), kDone);
  InspectorChain udp;
  store->SetupInspection(a, b, 179, 50000, kTransportUdp, udp);
  EXPECT_TRUE(udp.empty());
  routing->ExitThread();
  EXPECT_EQ(store->RuleCount(), 0u);
  routing->Initialize();  // for TearDown
}

}  // namespace
}  // namespace zorv
