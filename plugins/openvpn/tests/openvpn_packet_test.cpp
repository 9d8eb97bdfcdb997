// The reading of one OpenVPN packet: its fields in both forms, and the
// packets too short for what their fields announce.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "openvpn_packet.h"
#include "pktbuild/openvpn_wire.h"
#include "zorv/flow_buffer.h"

namespace zorv::openvpn {
namespace {

namespace w = test;

struct Buffered {
  explicit Buffered(const std::string& bytes) { EXPECT_TRUE(b.Append(bytes.data(), bytes.size()) || bytes.empty()); }
  bool Parse(bool long_form, Packet& out) const { return ParseOpenvpnPacket(b, b.Begin(), b.End() - b.Begin(), long_form, out); }
  FlowBuffer b;
};

struct Case {
  const char* what;
  std::string bytes;
  bool long_form;
  bool parses;
  uint8_t opcode;
  int64_t remote_at;       // offset of the peer's session id, -1 for none
  int64_t payload_at;      // offset of the control payload, -1 for none
};

TEST(OpenvpnPacket, FieldsOfEachKindOfPacket) {
  const std::string hello = "\x16\x03\x01\x00\x05hello";
  const std::vector<Case> cases = {
      {"opener", w::Opener(0x1111), false, true, 7, -1, -1},
      {"answer", w::Answer(0x2222, 0x1111), false, true, 8, 14, -1},
      {"long opener", w::Opener(0x1111, true), true, true, 7, -1, -1},
      {"long answer", w::Answer(0x2222, 0x1111, true), true, true, 8, 42, -1},
      {"first version opener", w::Opener(1, false, w::kOpHardResetClientV1), false, true, 1, -1, -1},
      {"control with an acknowledgement", w::Control(1, 2, 1, hello), false, true, 4, 14, 26},
      {"control without one", w::Control(1, 0, 1, hello), false, true, 4, -1, 14},
      {"long control", w::Control(1, 2, 1, hello, true), true, true, 4, 42, 54},
      // An acknowledgement carries no message packet id.
      {"acknowledgement", w::Ack(1, 2), false, true, 5, 14, -1},
      // Ciphertext is read as the fields would be: zero bytes fit them.
      {"data", w::Data(std::string(40, '\0')), false, true, 6, -1, -1},
      {"opcode 0", std::string(1, '\0') + w::Opener(1).substr(1), false, false, 0, -1, -1},
      {"opcode 9, the second data format", w::Be(w::kOpDataV2 << 3, 1) + std::string(40, '\x33'), false, false, 0, -1, -1},
      {"nine bytes", w::Opener(1).substr(0, 9), false, false, 0, -1, -1},
      {"opener without its message id", w::Opener(1).substr(0, 13), false, false, 0, -1, -1},
      {"answer cut in the peer's session id", w::Answer(2, 1).substr(0, 21), false, false, 0, -1, -1},
      {"acknowledgement cut", w::Ack(1, 2).substr(0, 21), false, false, 0, -1, -1},
      {"control without payload", w::Control(1, 2, 1, ""), false, false, 0, -1, -1},
      // 255 acknowledgements announced in a short packet: nothing is read past it.
      {"acknowledgement count beyond the packet", w::Opener(1).substr(0, 9) + "\xff" + std::string(8, '\0'), false, false, 0, -1, -1},
  };
  for (const Case& c : cases) {
    Buffered in(c.bytes);
    Packet p;
    EXPECT_EQ(in.Parse(c.long_form, p), c.parses) << c.what;
    if (!c.parses) continue;
    EXPECT_EQ(p.opcode, c.opcode) << c.what;
    EXPECT_EQ(p.has_remote_session, c.remote_at >= 0) << c.what;
    if (c.remote_at >= 0) EXPECT_EQ(p.remote_session, static_cast<uint64_t>(c.remote_at)) << c.what;
    if (c.payload_at >= 0) {
      EXPECT_EQ(p.payload, static_cast<uint64_t>(c.payload_at)) << c.what;
      EXPECT_EQ(p.payload_length, hello.size()) << c.what;
    } else {
      EXPECT_EQ(p.payload_length, 0u) << c.what;
    }
  }
}

TEST(OpenvpnPacket, TheLongFormNeedsRoomForItsBlock) {
  // A 37-byte packet read in the long form keeps the short layout: there
  // is no room for the authentication block and a count after it.
  Buffered in(w::Control(1, 0, 1, std::string(24, '\x17')).substr(0, 37));
  Packet p;
  ASSERT_TRUE(in.Parse(true, p));
  EXPECT_EQ(p.payload, 14u);
  EXPECT_EQ(p.payload_length, 23u);
}

TEST(OpenvpnPacket, ReadsOnlyInsideTheGivenLength) {
  // The packet lies inside a longer buffer: the view's end bounds it.
  const std::string answer = w::Answer(2, 1);
  FlowBuffer b;
  ASSERT_TRUE(b.Append(answer.data(), answer.size()));
  Packet p;
  EXPECT_FALSE(ParseOpenvpnPacket(b, b.Begin(), answer.size() - 1, false, p));
  EXPECT_TRUE(ParseOpenvpnPacket(b, b.Begin(), answer.size(), false, p));
}

}  // namespace
}  // namespace zorv::openvpn
