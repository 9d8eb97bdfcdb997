// The message header test and the media endpoints of messages 34 and 138.
#include <gtest/gtest.h>

#include <string>

#include "sccp_message.h"
#include "sccp_wire.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

using namespace sccpwire;

struct Buffered {
  explicit Buffered(const std::string& bytes) {
    if (!bytes.empty()) EXPECT_TRUE(buffer.Append(bytes.data(), bytes.size()));
  }
  FlowBuffer buffer;
};

TEST(SccpMessage, OneWholeMessageOfAKnownVersionAndIdentifier) {
  std::string length_5 = KeepAlive();
  length_5[0] = 5;
  const struct {
    const char* what;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"keep-alive, 12 bytes, length 4", KeepAlive(), true},
      {"length 5 for 12 bytes", length_5, false},
      {"identifier 346", Message(0, 346), true},
      {"identifier 347", Message(0, 347), false},
      {"version 17", KeepAlive(17), true},
      {"version 18", KeepAlive(18), true},
      {"version 20", KeepAlive(20), true},
      {"version 16", KeepAlive(16), false},
      {"version 1", KeepAlive(1), false},
      {"11 bytes", KeepAlive().substr(0, 11), false},
      {"nothing", "", false},
      {"two messages", KeepAlive() + KeepAlive(), false},
      {"a message and a byte", KeepAlive() + "x", false},
      {"half a message", OpenReceiveChannelAck(V4(10, 0, 0, 1), 16384).substr(0, 16), false},
      // length + 8 computed without wrapping.
      {"length 0xFFFFFFF8", Le32(0xFFFFFFF8) + Le32(0) + Le32(0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Buffered b(c.bytes);
    SccpHeader h;
    EXPECT_EQ(ReadSccpHeader(b.buffer, 0, &h), c.accepted);
  }
}

TEST(SccpMessage, RunsOfWholeMessages) {
  const std::string ack = OpenReceiveChannelAck(V4(10, 0, 1, 5), 16384);
  std::string length_3 = KeepAlive();
  length_3[0] = 3;  // shorter than a header: the walk could not advance past it
  const struct {
    const char* what;
    std::string bytes;
    bool run;
  } cases[] = {
      {"one message", ack, true},
      {"three messages", KeepAlive() + ack + KeepAlive(20), true},
      {"a message and a cut one", ack + ack.substr(0, 20), false},
      {"a message and a stray byte", ack + "x", false},
      {"a message and an unknown identifier", ack + Message(0, 400), false},
      {"length 3", length_3 + ack, false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Buffered b(c.bytes);
    EXPECT_EQ(IsSccpMessageRun(b.buffer, 0), c.run);
  }
}

TEST(SccpMessage, TheTestStartsWhereItIsAsked) {
  Buffered b("xyz" + Message(20, 0x22));
  EXPECT_FALSE(ReadSccpHeader(b.buffer, 0, nullptr));
  EXPECT_TRUE(ReadSccpHeader(b.buffer, 3, nullptr));
  EXPECT_FALSE(ReadSccpHeader(b.buffer, 100, nullptr));  // beyond the end
}

struct MediaCase {
  const char* what;
  std::string bytes;
  bool announces;
  IpAddr address;
  uint16_t port;
};

TEST(SccpMessage, MediaEndpointsOfBothLayouts) {
  const std::string v6 = "\x20\x01\x0d\xb8" + std::string(11, '\0') + "\x07";
  const IpAddr v6_addr(0x20010db800000000ull, 7);
  const IpAddr v4_addr(0, 0x0A000105);
  const std::string ack = OpenReceiveChannelAck(V4(10, 0, 1, 5), 16384);
  const MediaCase cases[] = {
      {"34 basic, 24 bytes", ack.substr(0, 24), true, v4_addr, 16384},
      {"34 basic, 22 bytes", ack.substr(0, 22), true, v4_addr, 16384},
      {"34 basic, 21 bytes", ack.substr(0, 21), false, {}, 0},
      {"34 version 20, IPv4", OpenReceiveChannelAckV(20, V4(10, 0, 1, 5), 24680), true, v4_addr, 24680},
      {"34 version 17, IPv6", OpenReceiveChannelAckV(17, v6, 24680), true, v6_addr, 24680},
      {"34 version 18, 37 bytes", OpenReceiveChannelAckV(18, V4(10, 0, 1, 5), 24680).substr(0, 37), false, {}, 0},
      {"138 basic", StartMediaTransmission(V4(10, 0, 1, 5), 20000), true, v4_addr, 20000},
      {"138 basic, 25 bytes", StartMediaTransmission(V4(10, 0, 1, 5), 20000).substr(0, 25), false, {}, 0},
      {"138 version 17, IPv6, port at 40", StartMediaTransmissionV(17, v6, 20002), true, v6_addr, 20002},
      {"138 version 20, IPv4", StartMediaTransmissionV(20, V4(10, 0, 1, 5), 20002), true, v4_addr, 20002},
      // The port is the low half of its word.
      {"port word 0x00014000", OpenReceiveChannelAck(V4(10, 0, 1, 5), 0x14000), true, v4_addr, 0x4000},
      {"another message", Message(0, 35, ack.substr(12)), false, {}, 0},
  };
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The length word as the header test would accept it for the cut.
    std::string bytes = c.bytes;
    const std::string length = Le32(static_cast<uint32_t>(bytes.size() - 8));
    bytes.replace(0, 4, length);
    Buffered b(bytes);
    SccpHeader h;
    ASSERT_TRUE(ReadSccpHeader(b.buffer, 0, &h));
    Endpoint e;
    ASSERT_EQ(ReadSccpMediaEndpoint(b.buffer, 0, h, &e), c.announces);
    if (!c.announces) continue;
    EXPECT_EQ(e.address, c.address);
    EXPECT_EQ(e.port, c.port);
    EXPECT_EQ(e.transport, 17);
  }
}

}  // namespace
}  // namespace zorv::testing
