// The mix protocol's two payload shapes, and the plug-in's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mix_packets.h"
#include "testkit/packet_view_support.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace {

std::string Framed(const std::string& data, int length_delta = 0) {
  const uint32_t n = static_cast<uint32_t>(data.size()) + static_cast<uint32_t>(length_delta);
  std::string s("\xFF\x00\xF0\x0F", 4);
  s += std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                   static_cast<char>(n)};
  return s + data + std::string("\xFF\x00\xE1\x1E", 4);
}

std::string Cascade(const std::string& body, int length_delta = 0) {
  std::string text = "<?xml" + body;
  const uint32_t n = static_cast<uint32_t>(text.size() + 2) + static_cast<uint32_t>(length_delta);
  return std::string{static_cast<char>(n >> 8), static_cast<char>(n)} + text;
}

// Filler that puts `mark` at byte `at` of the packet.
std::string CascadeWithMarkAt(const std::string& mark, size_t at) {
  std::string body = " version=\"1.0\"?>";
  body.resize(at - 7, ' ');
  return Cascade(body + mark + std::string(60, ' '));
}

bool IsFramed(const std::string& bytes) {
  FlowBuffer b;
  return IsFramedMixPacket(testing::ViewOf(b, bytes, 0, 1));
}

bool IsCascade(const std::string& bytes) {
  FlowBuffer b;
  return IsCascadeDescription(testing::ViewOf(b, bytes, 1, 1));
}

TEST(JondoMixPackets, FramedPackets) {
  struct Case {
    const char* name;
    std::string bytes;
    bool framed;
  };
  std::string wrong_end = Framed("abc");
  wrong_end.back() = '\x1F';
  std::string wrong_start = Framed("abc");
  wrong_start[3] = '\x0E';
  const std::vector<Case> cases = {
      {"one byte of data, thirteen in all", Framed("x"), true},
      {"a longer packet", Framed(std::string(300, 'q')), true},
      {"no data: twelve bytes", Framed(""), false},
      {"length one too many", Framed("abc", 1), false},
      {"length one too few", Framed("abc", -1), false},
      {"another end marker", wrong_end, false},
      {"another start", wrong_start, false},
      {"cut before its end", Framed("abcdef").substr(0, 15), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFramed(c.bytes), c.framed) << c.name;
}

TEST(JondoMixPackets, CascadeDescriptions) {
  struct Case {
    const char* name;
    std::string bytes;
    bool cascade;
  };
  const std::vector<Case> cases = {
      {"the cascade element", CascadeWithMarkAt("<MixCascade id=\"x\">", 40), true},
      {"the organisation", CascadeWithMarkAt("<Organisation>JAP-Team</Organisation>", 30), true},
      {"the element ending at byte 156", CascadeWithMarkAt("<MixCascade", 146), true},
      {"the element running past byte 156", CascadeWithMarkAt("<MixCascade", 150), false},
      {"length below the packet's", Cascade(" ?><MixCascade>" + std::string(60, ' '), -1), false},
      {"length above the packet's", Cascade(" ?><MixCascade>" + std::string(60, ' '), 100), true},
      {"no xml", "  <?xmm ?><MixCascade>" + std::string(60, ' '), false},
      {"too short", Cascade("<MixCascade>"), false},
      {"another organisation", CascadeWithMarkAt("<Organisation>JAP-Teams", 30), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCascade(c.bytes), c.cascade) << c.name;
}

}  // namespace
}  // namespace zorv
