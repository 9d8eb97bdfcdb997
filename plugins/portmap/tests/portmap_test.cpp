// The port table through its thread instance: the entry points, the maps
// they fill and IPortMap::Lookup as the tcp and udp plug-ins call it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine_fixture.h"
#include "port_mapper.h"
#include "port_tables.h"
#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"
#include "zorv/types.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

size_t RowCount(const PortMapRow* table) {
  size_t n = 0;
  while (table[n].port != 0) ++n;
  return n;
}

int32_t Ask(IPortMap& map, uint16_t port, uint8_t proto) { return map.Lookup(port, proto); }

class PortmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitPortmapPlugin());
    ASSERT_TRUE(PluginEntries<PortMapper>::CreateInstance());
    ASSERT_TRUE(PluginEntries<PortMapper>::RegisterInterfaces());
    mapper = ThreadInstance<PortMapper>();
    ASSERT_NE(mapper, nullptr);
  }
  void TearDown() override { PluginEntries<PortMapper>::DestroyInstance(); }

  IPortMap* Published() { return InterfaceBroker::Get<IPortMap>(kModulePortTable, kIfacePortMap); }

  PortMapper* mapper = nullptr;
};

TEST_F(PortmapTest, TablesHoldTheirRowsAndEndWithPortZero) {
  EXPECT_EQ(RowCount(kCommonPorts), 537u);
  EXPECT_EQ(RowCount(kTcpOnlyPorts), 8u);
  EXPECT_EQ(RowCount(kUdpOnlyPorts), 3u);
  for (const PortMapRow* table : {kCommonPorts, kTcpOnlyPorts, kUdpOnlyPorts}) {
    EXPECT_EQ(table[RowCount(table)].name, nullptr);
    for (size_t i = 0; i < RowCount(table); ++i) {
      ASSERT_NE(table[i].name, nullptr);
      EXPECT_NE(GetProtocolId(table[i].name), 0) << table[i].name << " is registered";
    }
  }
}

TEST_F(PortmapTest, LookupNamesAPortByTransport) {
  mapper->Initialize();
  struct Case {
    uint16_t port;
    uint8_t proto;
    const char* name;  // null: 0
  } cases[] = {
      {53, kTransportUdp, "DNS"},         {53, kTransportTcp, "DNS"},         // the common table serves both
      {513, kTransportTcp, "RLOGIN"},     {513, kTransportUdp, nullptr},      // TCP only
      {514, kTransportUdp, "SYSLOG"},     {514, kTransportTcp, nullptr},      // UDP only
      {1645, kTransportUdp, "RADIUS"},    {1645, kTransportTcp, nullptr},     //
      {1812, kTransportTcp, "RADIUS"},    {1812, kTransportUdp, "RADIUS"},    // common, after 1818 in the table
      {1818, kTransportUdp, "TFTP"},      {2382, kTransportTcp, "MSOLAP"},    // out of order; duplicate row
      {3306, kTransportTcp, "MYSQL"},     {443, kTransportTcp, "SSL"},        //
      {1, kTransportTcp, "TCPMUX"},       {20046, kTransportUdp, "HL7"},      // first and last common rows
      {24754, kTransportTcp, "CTRXSLGW"}, {24754, kTransportUdp, nullptr},    // last TCP-only row
      {1646, kTransportUdp, "RADIUSAC"},  {1646, kTransportTcp, nullptr},     // last UDP-only row
      {0, kTransportTcp, nullptr},        {0, kTransportUdp, nullptr},        // the terminator is no key
      {65535, kTransportTcp, nullptr},    {4, kTransportTcp, nullptr},        // gaps
      {80, kIpProtoIcmp, nullptr},        {53, kIpProtoIcmpv6, nullptr},      // ICMP, ICMPv6: whatever the port
      {53, 0, nullptr},                   {513, kIpProtoSctp, nullptr},       // other protocols
  };
  for (const Case& c : cases) {
    const int32_t want = c.name ? GetProtocolId(c.name) : 0;
    EXPECT_EQ(Ask(*mapper, c.port, c.proto), want) << c.port << "/" << int(c.proto);
  }
}

TEST_F(PortmapTest, LookupChangesNeitherArgument) {
  mapper->Initialize();
  uint16_t port = 513;
  uint8_t proto = kTransportTcp;
  EXPECT_NE(mapper->Lookup(port, proto), 0);
  EXPECT_EQ(port, 513);
  EXPECT_EQ(proto, kTransportTcp);
}

// The end of the thread empties the transports' own maps and keeps the
// common one: a port of a transport's own table then has no name, one of
// the common table keeps its name, and a new bind names them all again.
TEST_F(PortmapTest, ExitThreadLeavesTheCommonTableOnly) {
  mapper->Initialize();
  mapper->ExitThread();
  EXPECT_EQ(Ask(*mapper, 513, kTransportTcp), 0);
  EXPECT_EQ(Ask(*mapper, 514, kTransportUdp), 0);
  EXPECT_EQ(Ask(*mapper, 53, kTransportUdp), GetProtocolId("DNS"));
  EXPECT_EQ(Ask(*mapper, 3306, kTransportTcp), GetProtocolId("MYSQL"));
  mapper->Initialize();
  EXPECT_EQ(Ask(*mapper, 513, kTransportTcp), GetProtocolId("RLOGIN"));
  EXPECT_EQ(Ask(*mapper, 514, kTransportUdp), GetProtocolId("SYSLOG"));
}

// Every port number answers as the maps say: the look-up of all 65,536
// ports on both transports against the maps themselves.
TEST_F(PortmapTest, EveryPortAnswersAsTheMaps) {
  mapper->Initialize();
  for (uint32_t port = 0; port <= 0xFFFF; ++port) {
    const uint16_t p = static_cast<uint16_t>(port);
    for (uint8_t proto : {kTransportTcp, kTransportUdp}) {
      const PortMapper::PortIds& own = proto == kTransportTcp ? mapper->tcp_map() : mapper->udp_map();
      int32_t want = 0;
      if (auto* hit = mapper->common_map().find(p))
        want = hit->value.second;
      else if (auto* own_hit = own.find(p))
        want = own_hit->value.second;
      ASSERT_EQ(Ask(*mapper, p, proto), want) << port << "/" << int(proto);
    }
  }
}

TEST_F(PortmapTest, FirstRowOfAPortWinsAndEveryPortIsOneKey) {
  mapper->Initialize();
  std::set<uint16_t> distinct;
  for (size_t i = 0; i < RowCount(kCommonPorts); ++i) distinct.insert(kCommonPorts[i].port);
  EXPECT_EQ(mapper->common_map().size(), distinct.size());
  EXPECT_EQ(distinct.size(), 536u);  // 2382 is listed twice
  EXPECT_EQ(mapper->tcp_map().size(), 8u);
  EXPECT_EQ(mapper->udp_map().size(), 3u);
}

TEST_F(PortmapTest, PublishedBeforeBindAndEmptyUntilThen) {
  ASSERT_EQ(Published(), static_cast<IPortMap*>(mapper));
  EXPECT_EQ(Ask(*Published(), 53, kTransportUdp), 0);
  mapper->Initialize();
  EXPECT_EQ(Ask(*Published(), 53, kTransportUdp), GetProtocolId("DNS"));
}

TEST_F(PortmapTest, ExitThreadWithdrawsTheInterfaceAndEmptiesTheTransportMaps) {
  mapper->Initialize();
  mapper->ExitThread();
  EXPECT_EQ(Published(), nullptr);
  EXPECT_TRUE(mapper->tcp_map().empty());
  EXPECT_TRUE(mapper->udp_map().empty());
  EXPECT_EQ(Ask(*mapper, 513, kTransportTcp), 0);
  mapper->RegisterInterfaces();  // for TearDown's ExitThread
}

TEST_F(PortmapTest, WithoutMemoryTheMapsStayEmptyAndLookupsAnswerZero) {
  {
    testing::HeapExhausted no_heap;
    mapper->Initialize();
  }
  EXPECT_TRUE(mapper->common_map().empty());
  EXPECT_EQ(Ask(*mapper, 53, kTransportUdp), 0);
}

TEST(PortmapCreate, AnInstanceThatCannotBeAllocatedPublishesNothing) {
  ThrowError(kErrorNone);
  {
    testing::HeapExhausted no_heap;
    EXPECT_FALSE(PluginEntries<PortMapper>::CreateInstance());
  }
  EXPECT_EQ(LastError(), 12);
  EXPECT_EQ(ThreadInstance<PortMapper>(), nullptr);
  EXPECT_FALSE(PluginEntries<PortMapper>::RegisterInterfaces());
  EXPECT_EQ(InterfaceBroker::GetInterface(kModulePortTable, 0), nullptr);
  EXPECT_TRUE(PluginEntries<PortMapper>::DestroyInstance());
}

}  // namespace
}  // namespace zorv
