// The dhcp plug-in on the test thread, bound against an IP and port store
// of the test's own: the cookie, the end of broadcast connections, the
// header fields and the message type.
#include <string>
#include <vector>

#include "testkit/attribute_subscriptions.h"
#include "testkit/port_rule_rig.h"
#include "dhcp_inspector.h"
#include "dhcp_wire.h"
#include "stack_names.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

using dhcp_wire::Fields;
using dhcp_wire::Message;
using dhcp_wire::TypeOptions;

class DhcpTest : public ::testing::Test {
 protected:
  DhcpInspector* dhcp() const { return rig_.own(); }
  // Subscribes the names; the instance is unbound and bound again.
  void Subscribe(std::initializer_list<const char*> names) {
    subscribed_.Add(names);
    dhcp()->ExitThread();
    dhcp()->Initialize();
  }
  // A flow to port 67, to 255.255.255.255 when `broadcast`.
  lyx::intrusive_ptr<Wire> Flow(bool broadcast, bool metadata = true) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 67, 68);
    if (broadcast) w->tuple.dst = IpAddr(0, 0xFFFFFFFFu);
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }
  // One message on a fresh flow: the result word.
  uint32_t SendOne(const std::string& m, bool broadcast = false, bool metadata = true) {
    lyx::intrusive_ptr<Wire> w = Flow(broadcast, metadata);
    Tuple t = w->tuple;
    PktInfo packet(reinterpret_cast<const uint8_t*>(m.data()), static_cast<uint32_t>(m.size()), 0, nullptr);
    w->DirectionBuffer().Append(m.data(), m.size());
    lyx::intrusive_ptr<Conn> c(w.get());
    return dhcp()->Inspect(w.get(), packet, t, c);
  }

  PortRuleRig<DhcpInspector> rig_{&DhcpInspector::InitPlugin};
  AttributeSubscriptions subscribed_;
};

TEST_F(DhcpTest, TheCookieMakesTheMessage) {
  const std::string bare = Message(Fields{}, "");
  struct Case {
    const char* what;
    std::string message;
    bool broadcast;
    uint32_t result;
  };
  const Case cases[] = {
      {"240 bytes with the cookie", bare, false, kDone},
      {"a discover to the limited broadcast address", Message(Fields{}, TypeOptions(1)), true, kDone | kEndConnection},
      {"239 bytes", bare.substr(0, 239), false, kNoMatch},
      {"no cookie", Message(Fields{}, TypeOptions(1), false), false, kNoMatch},
      {"a BOOTP vendor area", Message(Fields{}, "").replace(236, 4, "\x63\x82\x53\x64"), false, kNoMatch},
  };
  for (const Case& c : cases) EXPECT_EQ(SendOne(c.message, c.broadcast), c.result) << c.what;
}

TEST_F(DhcpTest, BothPortsLeadToTheInspectorAndLeaveWithIt) {
  for (const PortRuleRow& rule : DhcpInspector::kPortRules) {
    const uint16_t port = rule.port;
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, port, 4000);
    EXPECT_EQ(w->Send(0, Message(Fields{}, TypeOptions(3))), kDone) << port;
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP DHCP") << port;
  }
  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportUdp, 69, 4000);
  other->Send(0, Message(Fields{}, TypeOptions(3)));
  EXPECT_EQ(ProtocolNames(other->app_stack), "IP UDP");
  EXPECT_EQ(rig_.ports->RuleCount(), 2u);
  PluginEntries<DhcpInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
}

TEST_F(DhcpTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<DhcpInspector>(rig_.ports.get(), 2u);
}

TEST_F(DhcpTest, HeaderFieldsAreDispatched) {
  Subscribe({"dhcp.op", "dhcp.htype", "dhcp.hlen", "dhcp.xid", "dhcp.yiaddr", "dhcp.siaddr", "dhcp.chaddr"});
  struct Case {
    uint8_t hlen;
    size_t chaddr;
  };
  for (const Case& c : {Case{6, 6}, Case{20, 16}, Case{0, 0}, Case{16, 16}}) {
    AttributeLog log;
    Fields f;
    f.op = 2;
    f.hlen = c.hlen;
    f.yiaddr = 0xC0A8010A;
    f.siaddr = 0xC0A80101;
    f.chaddr = std::string(16, 'M');
    SendOne(Message(f, TypeOptions(2)));
    EXPECT_EQ(ValuesOf(log, "dhcp.op"), (std::vector<std::string>{"\x02"}));
    EXPECT_EQ(ValuesOf(log, "dhcp.htype"), (std::vector<std::string>{"\x01"}));
    EXPECT_EQ(ValuesOf(log, "dhcp.xid"), (std::vector<std::string>{"\x39\x03\xf3\x26"}));
    EXPECT_EQ(ValuesOf(log, "dhcp.yiaddr"), (std::vector<std::string>{"\xc0\xa8\x01\x0a"}));
    EXPECT_EQ(ValuesOf(log, "dhcp.siaddr"), (std::vector<std::string>{"\xc0\xa8\x01\x01"}));
    EXPECT_EQ(ValuesOf(log, "dhcp.chaddr"), (std::vector<std::string>{std::string(c.chaddr, 'M')})) << int{c.hlen};
  }
}

TEST_F(DhcpTest, TheMessageTypeIsFoundAmongTheOptions) {
  Subscribe({"dhcp.msgtype"});
  struct Case {
    const char* what;
    std::string options;
    std::string type;  // empty: none dispatched
  };
  const Case cases[] = {
      {"first", TypeOptions(1), "\x01"},
      {"after pads", std::string("\0\0", 2) + TypeOptions(3), "\x03"},
      {"after another option", std::string("\x0c\x05host1", 7) + TypeOptions(8), "\x08"},
      {"after a rapid commit without a value", std::string("\x50\x00", 2) + TypeOptions(1), "\x01"},
      {"length 2", std::string("\x35\x02\x01\x01\xff", 5), ""},
      {"value 9", TypeOptions(9), ""},
      {"value 0", std::string("\x35\x01\x00\xff", 4), ""},
      {"after the end option", std::string("\xff") + TypeOptions(1), ""},
      {"cut after its code", std::string("\x35", 1), ""},
      {"cut after its length", std::string("\x35\x01", 2), ""},
      {"behind an option running past the message", std::string("\x0c\x40host") + TypeOptions(1), ""},
  };
  for (const Case& c : cases) {
    AttributeLog log;
    EXPECT_EQ(SendOne(Message(Fields{}, c.options)), kDone) << c.what;
    EXPECT_EQ(ValuesOf(log, "dhcp.msgtype"), c.type.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.type})
        << c.what;
  }
}

TEST_F(DhcpTest, WithoutTheMetadataFlagNothingIsDispatched) {
  Subscribe({"dhcp.op", "dhcp.msgtype", "dhcp.chaddr"});
  AttributeLog log;
  EXPECT_EQ(SendOne(Message(Fields{}, TypeOptions(1)), true, false), kDone | kEndConnection);
  EXPECT_TRUE(log.values.empty());
}

}  // namespace
}  // namespace zorv::testing
