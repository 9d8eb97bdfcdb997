// The line2 plug-in on the test thread: the first message's framing, the
// server reply's media endpoint and the learnt rules, and the probe.
#include <gtest/gtest.h>

#include <string>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "zorv/host_services.h"
#include "line2_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string Header(uint32_t length, char marker) {
  return std::string("\xff\xa5\x00", 3) + std::string(4, '\x01') + Le32(length) + std::string(1, marker);
}
// A 372-byte reply: address bytes, port, and their texts.
std::string Reply(const std::string& address_bytes, uint16_t port, const std::string& address_text,
                  const std::string& port_text, uint32_t length = 360) {
  std::string r = Header(length, '#') + std::string(372 - 12, '\0');
  r.replace(28, address_text.size(), address_text);
  r.replace(92, 4, address_bytes);
  r.replace(96, port_text.size(), port_text);
  r[104] = static_cast<char>(port & 0xFF);
  r[105] = static_cast<char>(port >> 8);
  return r;
}
const char kProbe[] = "This is a test packet to check IP client-to-server connectivity";

class Line2Test : public ::testing::Test {
 protected:
  Line2Inspector* line2() const { return rig_.own(); }
  bool TakeRule(uint8_t proto, uint32_t address, uint16_t port) {
    IpAddr a(0, address), b(0, address);
    InspectorCallback cb = InspectorCallback::Bind<&Line2Inspector::PushLine2>(line2());
    return rig_.ports->RemoveRule(proto, cb, port, port, a, b);
  }

  EventDelivery delivery_;
  PortRuleRig<Line2Inspector> rig_{&Line2Inspector::InitPlugin};
};

TEST_F(Line2Test, FirstMessageFraming) {
  struct Case {
    const char* what;
    std::string data;
    bool follow;
    uint32_t result;
    bool named;
  } const cases[] = {
      {"11 bytes", Header(16, '#').substr(0, 11), true, kMoreData, false},
      {"12 bytes, followed", Header(16, '#'), true, kKeepFollow, true},
      {"12 bytes", Header(16, '#'), false, kDone, true},
      {"marker 0", Header(4096, '\0'), false, kDone, true},
      {"length 4097", Header(4097, '#'), false, kNoMatch, false},
      {"marker 0x24", Header(16, '$'), false, kNoMatch, false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, 443);
    if (!c.follow) w->flags &= ~ConnFlags::Follow;
    PktInfo p(reinterpret_cast<const uint8_t*>(c.data.data()), static_cast<uint32_t>(c.data.size()), 0, nullptr);
    w->direction = 0;
    ASSERT_TRUE(w->buffers[0].Append(c.data.data(), c.data.size()));
    lyx::intrusive_ptr<Conn> conn(w.get());
    EXPECT_EQ(line2()->Inspect(w.get(), p, w->tuple, conn), c.result) << c.what;
    EXPECT_EQ(w->app_stack.Contains(line2()->ProtocolId()), c.named) << c.what;
  }
}

TEST_F(Line2Test, ReplyTeachesTheMediaEndpointOnEveryTransport) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 443);
  w->Send(0, Header(16, '#') + std::string(16, 'a'));
  const std::string reply = Reply("\xc0\xa8\x01\x02", 45845, "192.168.1.2", ":45845");
  // Split: the first 371 bytes wait for the rest.
  w->Send(1, reply.substr(0, 371));
  DeliverPendingEvents();
  EXPECT_FALSE(TakeRule(17, 0xC0A80102, 45845));
  w->Send(1, reply.substr(371));
  DeliverPendingEvents();
  EXPECT_TRUE(TakeRule(17, 0xC0A80102, 45845));
  EXPECT_TRUE(TakeRule(6, 0xC0A80102, 45845));
}

TEST_F(Line2Test, RepliesThatTeachNothing) {
  const std::string replies[] = {
      Reply("\xc0\xa8\x01\x02", 45845, "192.168.001.002", ":45845"),
      Reply("\xc0\xa8\x01\x02", 45845, "192.168.1.2", ":45846"),
      Reply("\xc0\xa8\x01\x02", 45845, "192.168.1.2", ":45845", 361),
      Reply(std::string(4, '\0'), 45845, "0.0.0.0", ":45845"),
      Reply("\xe0\x00\x00\x05", 45845, "224.0.0.5", ":45845"),
      Reply("\xff\xff\xff\xff", 45845, "255.255.255.255", ":45845"),
      Reply("\xc0\xa8\x01\x02", 0, "192.168.1.2", ":0"),
  };
  for (const std::string& r : replies) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, 443);
    w->Send(0, Header(16, '#'));
    w->Send(1, r);
  }
  DeliverPendingEvents();
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
}

TEST_F(Line2Test, ProbeOnTcpAndAfterTwoBytesOnUdp) {
  struct Case {
    uint8_t proto;
    std::string data;
    bool named;
  } const cases[] = {
      {6, kProbe, true},
      {6, std::string("xx") + kProbe, false},
      {17, std::string("\x00\x01", 2) + kProbe, true},
      {17, kProbe + std::string("xx"), false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(c.proto, 5055);
    w->Send(0, c.data);
    EXPECT_EQ(w->app_stack.Contains(line2()->ProtocolId()), c.named) << int(c.proto) << " " << c.data.size();
  }
}

TEST_F(Line2Test, TeardownRemovesThePortRules) {
  EXPECT_EQ(rig_.ports->RuleCount(), 3u);
  ExpectTeardownAfterTheStoreEnded<Line2Inspector>(rig_.ports.get(), 3);
}

}  // namespace
}  // namespace zorv::testing
