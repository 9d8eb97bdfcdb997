// The port table as the TCP layer asks it: which port first, what the
// answer does to a new connection, and to a segment handled without one.
#include <vector>

#include "testkit/port_map_support.h"
#include "stack_names.h"
#include "tcp_test_support.h"
#include "framework/port_map.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using namespace pktbuild;

class TcpPortMapTest : public testing::TcpTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterProtocol("MYSQL"));
    port_map.named_id = GetProtocolId("MYSQL");
    port_map.named_port = 3306;
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModulePortTable, 0, static_cast<IPortMap*>(&port_map)));
    TcpTest::SetUp();  // binds with the table in place
  }
  void TearDown() override {
    TcpTest::TearDown();
    InterfaceBroker::UnregisterInterface(kModulePortTable, 0, static_cast<IPortMap*>(&port_map));
  }

  testing::FakePortMap port_map{6};
};

TEST_F(TcpPortMapTest, ANewConnectionIsNamedByItsServersPortFirst) {
  struct Case {
    const char* what;
    uint16_t client_port, server_port;
    uint8_t first_flags;
    int first_side;
    std::vector<uint16_t> asked;
    bool named;
  } cases[] = {
      {"SYN to the named port", 40000, 3306, kSyn, 0, {3306}, true},
      {"SYN from the named port", 3306, 40000, kSyn, 0, {40000, 3306}, true},
      {"SYN between unnamed ports", 40000, 40001, kSyn, 0, {40001, 40000}, false},
      {"SYN-ACK first, from the named port", 40010, 3306, kSyn | kAck, 1, {3306}, true},
      {"SYN-ACK first, to the named port", 3306, 40020, kSyn | kAck, 1, {40020, 3306}, true},
  };
  for (const Case& c : cases) {  // each its own pair of ports
    SCOPED_TRACE(c.what);
    client_port = c.client_port;
    server_port = c.server_port;
    port_map.asked.clear();
    lyx::intrusive_ptr<Conn> got;
    Seg(c.first_side, F(100, c.first_side ? 1 : 0, c.first_flags), "", &got);
    ASSERT_TRUE(got);
    ASSERT_NE(got.get(), caller.get());
    EXPECT_EQ(port_map.asked, c.asked);
    EXPECT_EQ(got->app_stack.Current(), c.named ? port_map.named_id : tcp->protocol_id());
    EXPECT_EQ(testing::ProtocolNames(got->app_stack), "TCP");  // named, nothing pushed
  }
}

TEST_F(TcpPortMapTest, ASegmentWithoutAConnectionNamesTheCallersConnection) {
  server_port = 3306;
  lyx::intrusive_ptr<Conn> got;
  EXPECT_EQ(Seg(0, F(101, 501, kAck | kPsh), "select 1", &got), kDone);
  ASSERT_EQ(got.get(), caller.get());
  EXPECT_EQ(testing::ProtocolNames(caller->app_stack), "TCP");
  EXPECT_EQ(caller->app_stack.Current(), port_map.named_id);
}

}  // namespace
}  // namespace zorv
