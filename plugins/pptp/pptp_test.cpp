// The PPTP check, driven directly with a connection whose buffer holds the
// bytes, and its port rule in the IP layer's store.
#include <gtest/gtest.h>

#include <string>

#include "pptp_inspector.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/inspector_chain.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

// A Start-Control-Connection-Request: length, message type 1, cookie,
// control type 1, reserved 0, then its body, `length` bytes in all.
std::string ControlMessage(uint16_t length, uint16_t type = 1, uint32_t cookie = 0x1A2B3C4D, uint16_t reserved = 0) {
  std::string m(length, '\0');
  auto put16 = [&](size_t at, uint16_t v) {
    if (at + 2 > m.size()) return;
    m[at] = static_cast<char>(v >> 8);
    m[at + 1] = static_cast<char>(v);
  };
  put16(0, length);
  put16(2, type);
  put16(4, static_cast<uint16_t>(cookie >> 16));
  put16(6, static_cast<uint16_t>(cookie));
  put16(8, 1);
  put16(10, reserved);
  return m;
}

class PptpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PptpInspector::InitPlugin());
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, store.get()));
    inspector->Initialize();
  }
  void TearDown() override {
    inspector->ExitThread();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store.get());
  }

  // Puts the pieces one after the other into direction d's buffer and
  // inspects after the last.
  uint32_t InspectAfter(std::initializer_list<const std::string*> pieces, uint8_t d = 0) {
    conn->SetDirection(d);
    FlowBuffer& b = conn->DirectionBuffer();
    for (const std::string* p : pieces)
      EXPECT_TRUE(b.Add(reinterpret_cast<const uint8_t*>(p->data()), p->size(), b.End(), FlowDelivery{}));
    return inspector->Inspect(nullptr, packet, tuple, conn);
  }

  // The chain the store builds for a TCP connection to `port`.
  size_t ChainLength(uint16_t port) {
    InspectorChain chain;
    IpAddr a(0, 0x0A000001), b(0, 0x0A000002);
    store->SetupInspection(a, b, 40000, port, kTransportTcp, chain);
    return chain.size();
  }

  lyx::intrusive_ptr<IpPortRuleStore> store{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<PptpInspector> inspector{new (kLocalPool) PptpInspector()};
  lyx::intrusive_ptr<Conn> conn{new (kLocalPool) Conn()};
  PktInfo packet;
  Tuple tuple;
};

TEST_F(PptpTest, ControlRequestAloneClassifies) {
  std::string m = ControlMessage(156);
  EXPECT_EQ(InspectAfter({&m}), kDone);
  int32_t pptp = GetProtocolId("PPTP");
  ASSERT_NE(pptp, 0);
  EXPECT_EQ(conn->app_stack.Current(), pptp);
  EXPECT_EQ(conn->app_stack.Top(), pptp);
  // A second message adds nothing.
  std::string again = ControlMessage(16);
  EXPECT_EQ(InspectAfter({&again}), kDone);
  EXPECT_EQ(conn->app_stack.size(), 1u);
}

TEST_F(PptpTest, MessagesThatAreNotAWholeControlMessageDoNotMatch) {
  std::string trailing = ControlMessage(156) + std::string(4, 'x');
  std::string short15 = ControlMessage(15);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"four bytes beyond the message", trailing},
      {"15 bytes", short15},
      {"length says more than there is", ControlMessage(156).substr(0, 100)},
      {"message type 2", ControlMessage(156, 2)},
      {"wrong cookie", ControlMessage(156, 1, 0x1A2B3C4E)},
      {"reserved not zero", ControlMessage(156, 1, 0x1A2B3C4D, 1)},
      {"empty", std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    conn = new (kLocalPool) Conn();
    EXPECT_EQ(InspectAfter({&c.bytes}), kNoMatch);
    EXPECT_TRUE(conn->app_stack.empty());
  }
}

TEST_F(PptpTest, OnlyTheLatestPieceOfTheCurrentDirectionCounts) {
  std::string first(20, 'a');
  std::string m = ControlMessage(156);
  EXPECT_EQ(InspectAfter({&first, &m}, 1), kDone);
  // The message sits in direction 1; direction 0 is empty.
  conn = new (kLocalPool) Conn();
  conn->SetDirection(1);
  FlowBuffer& other = conn->buffers[1];
  ASSERT_TRUE(other.Add(reinterpret_cast<const uint8_t*>(m.data()), m.size(), 0, FlowDelivery{}));
  conn->SetDirection(0);
  EXPECT_EQ(inspector->Inspect(nullptr, packet, tuple, conn), kNoMatch);
}

TEST_F(PptpTest, FailureGivesBackTheCurrentIdentifier) {
  int32_t pptp = GetProtocolId("PPTP");
  conn->app_stack.Push(7, true);
  conn->app_stack.SetCurrent(pptp);  // named PPTP by a port table, say
  std::string bad = ControlMessage(15);
  EXPECT_EQ(InspectAfter({&bad}), kNoMatch);
  EXPECT_EQ(conn->app_stack.Current(), 7);
  // Another current name is left alone, as is an empty list.
  conn->app_stack.SetCurrent(9);
  EXPECT_EQ(InspectAfter({&bad}), kNoMatch);
  EXPECT_EQ(conn->app_stack.Current(), 9);
  lyx::intrusive_ptr<Conn> bare(new (kLocalPool) Conn());
  bare->app_stack.SetCurrent(pptp);
  EXPECT_EQ(inspector->Inspect(nullptr, packet, tuple, bare), kNoMatch);
  EXPECT_EQ(bare->app_stack.Current(), pptp);
}

TEST_F(PptpTest, NoConnectionIsNoMatch) {
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(inspector->Inspect(nullptr, packet, tuple, none), kNoMatch);
}

TEST_F(PptpTest, PortRuleLivesFromBindToExit) {
  EXPECT_EQ(store->RuleCount(), 1u);
  EXPECT_EQ(ChainLength(1723), 1u);
  EXPECT_EQ(ChainLength(1724), 0u);
  inspector->ExitThread();
  EXPECT_EQ(store->RuleCount(), 0u);
  inspector->Initialize();  // for TearDown
}

TEST(PptpWithoutStore, BindAndExitDoNothing) {
  ASSERT_EQ(InterfaceBroker::GetInterface(kModuleIp, kIfaceIpPortRules), nullptr);
  ASSERT_TRUE(PptpInspector::InitPlugin());  // each test may run in a process of its own
  lyx::intrusive_ptr<PptpInspector> inspector(new (kLocalPool) PptpInspector());
  inspector->Initialize();
  EXPECT_NE(inspector->protocol_id(), 0);
  inspector->ExitThread();
}

}  // namespace
}  // namespace zorv
