// The tftp plug-in on the test thread, bound against an IP and port store
// of the test's own: requests, the announced transfer and its attributes,
// the event's serialisers.
#include <string>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "tftp_inspector.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"

namespace zorv::tftp {
namespace {

using namespace std::string_literals;
using zorv::testing::AttributeLog;
using zorv::testing::FlowTo;
using zorv::testing::Wire;

class TftpTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : subscribed_) UnsubscribeAttribute(name);
  }
  TftpInspector* tftp() const { return rig_.own(); }
  bool Named(Conn& c) const { return c.app_stack.Current() == tftp()->ProtocolId(); }
  void Subscribe(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ASSERT_TRUE(SubscribeAttribute(name)) << name;
      subscribed_.push_back(name);
    }
    tftp()->ExitThread();
    ASSERT_TRUE(tftp()->InitThread());
    tftp()->Initialize();
  }
  // A request from 10.0.0.1:port to 192.0.2.1:69, its events delivered.
  lyx::intrusive_ptr<Wire> Request(const std::string& bytes, uint16_t port = 40000, bool metadata = false) {
    lyx::intrusive_ptr<Wire> w = FlowTo(17, 69, port);
    if (metadata) w->flags |= ConnFlags::Metadata;
    w->Send(0, bytes);
    DeliverPendingEvents();
    return w;
  }
  // The server's answer from its new port towards 10.0.0.1:port.
  lyx::intrusive_ptr<Wire> Answer(uint16_t port, bool metadata = false) {
    lyx::intrusive_ptr<Wire> w = FlowTo(17, port, 50000);
    w->tuple.sport = port;
    w->tuple.dport = 50000;
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }
  static std::vector<std::string> Values(const AttributeLog& log, const std::string& name) {
    std::vector<std::string> out;
    for (const AttributeLog::Value& v : log.Named(name)) out.push_back(v.value);
    return out;
  }

  zorv::testing::EventDelivery delivery_;
  zorv::testing::PortRuleRig<TftpInspector> rig_{&TftpInspector::InitPlugin};
  std::vector<const char*> subscribed_;
};

TEST_F(TftpTest, Requests) {
  struct Case {
    std::string bytes;
    bool named;
  };
  const Case cases[] = {
      {"\0\1report.txt\0octet\0"s, true},
      {"\0\2LOG\0NETASCII\0"s, true},
      {"\0\0a\0mail\0"s "xx\0"s, true},
      {"\0\1report.txt\0octets\0"s, true},  // only the mode's beginning counts
      {"\0\1a\0octe\0"s, false},           // 8 bytes
      {"\0\1report.txt\0octet"s, false},    // the last byte is not 0
      {"\0\1report.txt\0image\0"s, false},
      {"\0\3report.txt\0octet\0"s, false},
      {"\1\1report.txt\0octet\0"s, false},
  };
  uint16_t port = 40000;
  for (const Case& c : cases) {
    SCOPED_TRACE(port);
    lyx::intrusive_ptr<Wire> w = Request(c.bytes, port++);
    EXPECT_EQ(Named(*w), c.named);
  }
  // One rule per accepted request, for the sender's endpoint.
  EXPECT_EQ(rig_.ports->RuleCount(), 1u + 4u);
}

TEST_F(TftpTest, BlockSizeOption) {
  struct Case {
    std::string bytes;
    bool ok;
    uint16_t size;
  };
  const Case cases[] = {
      {"\0\1f\0octet\0blksize\0"s "1024\0"s, true, 1024},
      {"\0\1f\0octet\0BLKSIZE\0"s "8\0"s, true, 8},
      {"\0\1f\0octet\0tsize\0"s "0\0blksize\0"s "1428\0"s, true, 1428},
      {"\0\1f\0octet\0blksize\0"s "0\0"s, false, 0},
      {"\0\1f\0octet\0blksize\0"s "70000\0"s, false, 0},
      {"\0\1f\0octet\0blksize\0"s "512"s, false, 0},
      {"\0\1f\0octet\0"s, false, 0},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.bytes.data(), c.bytes.size()));
    uint16_t size = 0;
    EXPECT_EQ(TftpInspector::ParseBlockSize(b, c.bytes.size(), 0, size), c.ok) << c.bytes.size();
    if (c.ok) EXPECT_EQ(size, c.size);
  }
}

TEST_F(TftpTest, TheTransferIsNamedFromItsFirstPacketAndRead) {
  Subscribe({"tftp.opcode", "tftp.filename", "tftp.mode", "tftp.blocknumber", "tftp.data"});
  AttributeLog log;
  Request("\0\1report.txt\0octet\0blksize\0"s "8\0"s, 40000, true);
  EXPECT_EQ(Values(log, "tftp.filename"), (std::vector<std::string>{"report.txt"}));
  EXPECT_EQ(Values(log, "tftp.mode"), (std::vector<std::string>{"octet"}));
  lyx::intrusive_ptr<Wire> t = Answer(40000, true);
  t->Send(0, "\0\3\0\1" "01234567"s);
  EXPECT_TRUE(Named(*t));
  t->Send(1, "\0\4\0\1"s);
  t->Send(0, "\0\3\0\2" "end"s);
  EXPECT_EQ(Values(log, "tftp.blocknumber"), (std::vector<std::string>{"\0\1"s, "\0\1"s, "\0\2"s}));
  const std::vector<AttributeLog::Value> data = log.Named("tftp.data");
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].value, "01234567");
  EXPECT_EQ(data[0].more, 1);  // a full block: more follow
  EXPECT_EQ(data[1].value, "end");
  EXPECT_EQ(data[1].more, 0);
  EXPECT_EQ(Values(log, "tftp.opcode").size(), 1u + 3u);
}

TEST_F(TftpTest, WithoutAttributesTheBlockSizeIsTheDefault) {
  Request("\0\1report.txt\0octet\0blksize\0"s "8\0"s);
  lyx::intrusive_ptr<Wire> t = Answer(40000);
  t->Send(0, "\0\3\0\1" "01234567"s);
  EXPECT_TRUE(Named(*t));
}

TEST_F(TftpTest, OnlyTransferPacketsNameTheFlowAndOnce) {
  Request("\0\1a.txt\0octet\0"s, 40000);
  Request("\0\1b.txt\0octet\0"s, 40001);
  Request("\0\1c.txt\0octet\0"s, 40002);
  lyx::intrusive_ptr<Wire> seven = Answer(40000);
  seven->Send(0, "\0\7\0\1"s);
  EXPECT_FALSE(Named(*seven));
  lyx::intrusive_ptr<Wire> short_one = Answer(40001);
  short_one->Send(0, "\0\3\0"s);
  EXPECT_FALSE(Named(*short_one));
  lyx::intrusive_ptr<Wire> error = Answer(40002);
  error->Send(0, "\0\5\0\1File not found\0"s);
  EXPECT_TRUE(Named(*error));
  // A rule serves its first flow only.
  lyx::intrusive_ptr<Wire> again = Answer(40002);
  again->Send(0, "\0\3\0\1data"s);
  EXPECT_FALSE(Named(*again));
}

TEST_F(TftpTest, TheEventTravelsAndIsSizeChecked) {
  TftpTransferEvent e;
  e.endpoint.address = IpAddr(0, 0x0A000001);
  e.endpoint.port = 40000;
  e.block_size = 1428;
  uint8_t wire[kTransferWireSize];
  ASSERT_EQ(TransferWireSize(sizeof e), kTransferWireSize);
  ASSERT_EQ(TransferHostSize(kTransferWireSize), sizeof e);
  EXPECT_EQ(TransferWireSize(0), 0u);
  ASSERT_TRUE(SerializeTransfer(&e, sizeof e, wire, sizeof wire));
  EXPECT_EQ(wire[19], 1428 >> 8);
  EXPECT_EQ(wire[20], 1428 & 0xFF);
  TftpTransferEvent back;
  ASSERT_TRUE(DeserializeTransfer(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.endpoint.address, e.endpoint.address);
  EXPECT_EQ(back.endpoint.port, 40000);
  EXPECT_EQ(back.block_size, 1428);
  EXPECT_FALSE(DeserializeTransfer(wire, sizeof wire - 1, &back, sizeof back));
  EXPECT_FALSE(SerializeTransfer(&e, sizeof e - 1, wire, sizeof wire));

  const uint64_t before = rig_.ports->RuleCount();
  tftp()->OnSyncEvent(&e, sizeof e - 1);
  TftpTransferEvent any;
  any.endpoint.port = 40000;
  tftp()->OnSyncEvent(&any, sizeof any);
  EXPECT_EQ(rig_.ports->RuleCount(), before);
  tftp()->OnSyncEvent(&e, sizeof e);
  tftp()->OnSyncEvent(&e, sizeof e);  // the same rule again
  EXPECT_EQ(rig_.ports->RuleCount(), before + 1);
}

}  // namespace
}  // namespace zorv::tftp
