// The ares plug-in: its TCP messages and scrambled header, the dispatch of
// the UDP datagrams on their first byte and the comparisons across packets
// and directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ares_inspector.h"
#include "ares_scrambler.h"
#include "testkit/byte_text.h"
#include "testkit/first_call_rig.h"
#include "testkit/recogniser_test_support.h"

namespace zorv::testing {
namespace {

constexpr uint16_t kPort = 27000;

// A plain header of `size` bytes: a short field of `field` bytes, the
// length after it, then `type`.
std::string PlainHeader(uint8_t field, size_t size, uint8_t type, int64_t length_error = 0) {
  std::string d(size, '\x44');
  d[2] = static_cast<char>(field);
  const uint64_t length = size - field - 5 + length_error;
  d[field + 3] = static_cast<char>(length & 0xFF);
  d[field + 4] = static_cast<char>(length >> 8);
  d[field + 5] = static_cast<char>(type);
  return d;
}

// A length-prefixed TCP message of `type` with `body` bytes after the type.
std::string Framed(uint8_t type, size_t body) {
  return LittleEndian(body, 2) + ByteText({type}) + std::string(body, '\x21');
}

std::string Datagram(std::initializer_list<uint8_t> head, size_t size) { return PaddedTo(ByteText(head), size); }

class AresTest : public ::testing::Test {
 protected:
  static bool Named(Wire& w) { return ProtocolNames(w.app_stack).find("ARES") != std::string::npos; }
  PortRuleRig<AresInspector> rig{&AresInspector::InitPlugin};
};

TEST(AresScrambler, DescramblesWhatTheScramblerWrote) {
  const std::string plain = "\x01\x02\x03 scrambled text of some length \xff\x00";
  const std::string scrambled = ScrambleAres(plain);
  std::vector<uint8_t> out(plain.size());
  DescrambleAres(reinterpret_cast<const uint8_t*>(scrambled.data()), scrambled.size(), out.data());
  EXPECT_EQ(std::string(out.begin(), out.end()), plain);
  // The first byte is XORed with the seed's high byte alone.
  EXPECT_EQ(static_cast<uint8_t>(scrambled[0]), 0x01 ^ (kAresSeed >> 8));
}

TEST_F(AresTest, TcpFirstPackets) {
  ExpectFirstPieces(
      kTransportTcp, kPort,
      {
          {"login", ByteText({0x03, 0x00, 0x5A, 0x06, 0x06, 0x05}), kDone, "IP TCP ARES"},
          {"login with another last byte", ByteText({0x03, 0x00, 0x5A, 0x06, 0x06, 0x04}), kNoMatch, "IP TCP"},
          {"login and one more byte", ByteText({0x03, 0x00, 0x5A, 0x06, 0x06, 0x05, 0x00}), kNoMatch, "IP TCP"},
          {"framed, known type: waits", Framed(0x50, 5), kMoreData, "IP TCP"},
          {"framed, type 0x37", Framed(0x37, 100), kMoreData, "IP TCP"},
          {"framed with a one-byte body", Framed(0x09, 1), kMoreData, "IP TCP"},
          {"framed, unknown type", Framed(0x5A, 10), kNoMatch, "IP TCP"},
          {"framed, length one short", Framed(0x50, 5).substr(0, 7), kNoMatch, "IP TCP"},
          {"three bytes", Framed(0x00, 0), kNoMatch, "IP TCP"},
          {"scrambled header", ScrambleAres(PlainHeader(4, 30, 0x3C)), kDone, "IP TCP ARES"},
          {"scrambled, 22-byte window edge", ScrambleAres(PlainHeader(16, 300, 0x3B)), kDone, "IP TCP ARES"},
          {"scrambled, seven bytes", ScrambleAres(PlainHeader(1, 7, 0x3F)), kDone, "IP TCP ARES"},
          {"scrambled, type 0x40", ScrambleAres(PlainHeader(4, 30, 0x40)), kNoMatch, "IP TCP"},
          {"scrambled, type 0x3A", ScrambleAres(PlainHeader(4, 30, 0x3A)), kNoMatch, "IP TCP"},
          {"scrambled, length off by one", ScrambleAres(PlainHeader(4, 30, 0x3C, 1)), kNoMatch, "IP TCP"},
          {"scrambled, field of 17", ScrambleAres(PlainHeader(17, 300, 0x3C)), kNoMatch, "IP TCP"},
          {"not scrambled", PlainHeader(4, 30, 0x3C), kNoMatch, "IP TCP"},
          {"text", "GET / HTTP/1.1\r\n\r\n", kNoMatch, "IP TCP"},
      });
}

TEST_F(AresTest, AFramedMessageNeedsASecondPacket) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, kPort);
  EXPECT_EQ(w->Send(0, Framed(0x50, 5)), kMoreData);
  EXPECT_EQ(w->Send(1, Framed(0x51, 12)), kDone);
  EXPECT_TRUE(Named(*w));
  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportTcp, kPort, 40001);
  EXPECT_EQ(other->Send(0, Framed(0x50, 5)), kMoreData);
  EXPECT_EQ(other->Send(0, "no frame"), StateAfter(kNoMatch));
  EXPECT_FALSE(Named(*other));
}

// A scripted UDP exchange: each step's direction, datagram and the state
// the connection is left in.
struct Step {
  uint8_t direction;
  std::string datagram;
  uint32_t state;
};
struct Exchange {
  const char* what;
  std::vector<Step> steps;
  bool named;
};

// Each exchange on a flow of its own, from client ports counting up.
template <size_t N>
void RunExchanges(const Exchange (&exchanges)[N], uint16_t first_client) {
  uint16_t client = first_client;
  for (const Exchange& e : exchanges) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, kPort, client++);
    for (size_t i = 0; i < e.steps.size(); ++i)
      EXPECT_EQ(w->Send(e.steps[i].direction, e.steps[i].datagram), e.steps[i].state) << e.what << " step " << i;
    EXPECT_EQ(ProtocolNames(w->app_stack).find("ARES") != std::string::npos, e.named) << e.what;
  }
}

// Wherever a rule's first-data test refuses, the first call answers no
// match and leaves nothing behind; the bodies are real first messages.
TEST(AresFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<AresInspector> rig{&AresInspector::InitPlugin};
  FirstDataSweep tcp;
  tcp.bodies = {ByteText({0x03, 0x00, 0x5A, 0x06, 0x06, 0x05}), Framed(0x09, 1), Framed(0x00, 20)};
  EXPECT_GT(rig.SweepRow(0, tcp), 0u);
  FirstDataSweep udp;
  udp.bodies = {Datagram({0x01}, 3), Datagram({0x03, 0, 0, 0, 0, 4, 0, 9, 9, 9, 9, 0, 0, 0, 0, 0, 3}, 35),
                Datagram({0x0B, 0x01, 0x02}, 25), Datagram({0x04, 0x10}, 29), Datagram({0xE9, 0x51, 1, 0}, 20)};
  udp.sizes = {3, 13, 25, 27, 29, 34};
  EXPECT_GT(rig.SweepRow(1, udp), 0u);
}

TEST_F(AresTest, UdpExchanges) {
  const std::string block = Datagram({0x0A, 0x01, 0x02}, 25);
  const std::string other_block = Datagram({0x0A, 0x01, 0x03}, 25);
  const std::string hello = Datagram({0x02, 0x10}, 29);
  const std::string answer = hello.substr(0, 5).replace(0, 1, 1, '\x03') + hello.substr(5);
  std::string changed = answer;
  changed[20] = '\x7F';
  // 0x03 and its record list: fields of 4, 0 and 0 bytes, then 3 records.
  const std::string records = Datagram({0x03, 0, 0, 0, 0, 4, 0, 9, 9, 9, 9, 0, 0, 0, 0, 0, 3}, 35);
  const uint32_t m = kMoreData;
  const uint32_t gone = StateAfter(kNoMatch);
  const Exchange exchanges[] = {
      {"probe and answer", {{0, Datagram({0x00}, 3), m}, {1, Datagram({0x01}, 3), kDone}}, true},
      {"answer of four bytes", {{0, Datagram({0x00}, 3), m}, {1, Datagram({0x01}, 4), gone}}, false},
      {"probe of four bytes", {{0, Datagram({0x00}, 4), gone}}, false},
      {"answer to an answer", {{0, Datagram({0x00}, 3), m}, {0, Datagram({0x01}, 3), gone}}, false},
      {"hello and its echo", {{0, hello, m}, {1, answer, kDone}}, true},
      {"hello and another echo", {{0, hello, m}, {1, changed, gone}}, false},
      {"echo of 28 bytes", {{0, hello, m}, {1, answer.substr(0, 28), gone}}, false},
      {"three equal blocks", {{0, block, m}, {0, block, m}, {0, block, kDone}}, true},
      {"blocks answered by single bytes",
       {{0, block, m}, {1, ByteText({0x0D}), m}, {0, block, m}, {0, block, kDone}},
       true},
      {"third block differs", {{0, block, m}, {0, block, m}, {0, other_block, gone}}, false},
      {"answer of two bytes", {{0, block, m}, {1, Datagram({0x0D}, 2), gone}}, false},
      {"a block after two short datagrams",
       {{0, Datagram({0x15}, 1), m}, {0, Datagram({0x15}, 13), m}, {0, block, gone}},
       false},
      {"three acknowledgements",
       {{0, ByteText({0x0D}), m}, {0, ByteText({0x0D}), m}, {0, ByteText({0x0D}), kDone}},
       true},
      {"short datagrams of 0x02 and 0x15", {{0, Datagram({0x02}, 1), m}, {0, Datagram({0x15}, 13), m}}, false},
      {"0x15 answered", {{1, Datagram({0x00}, 3), m}, {0, Datagram({0x15}, 13), gone}}, false},
      {"0x15 of five bytes", {{0, Datagram({0x15}, 5), gone}}, false},
      {"record list", {{1, Datagram({0x00}, 3), m}, {0, records, kDone}}, true},
      {"record list first", {{0, records, gone}}, false},
      {"record list one byte long", {{1, Datagram({0x00}, 3), m}, {0, records + "x", gone}}, false},
      {"other first byte", {{0, Datagram({0x47}, 30), gone}}, false},
  };
  RunExchanges(exchanges, 41000);
}

TEST_F(AresTest, ReplyBlocksCompareWithTheOtherSide) {
  // The other side's blocks are kept; a reply block 0x0B whose offset is
  // its direction's count less one (earlier packets of one byte each).
  const std::string block = Datagram({0x0A, 0x05, 0x06}, 25);
  std::string reply = block;
  reply[0] = '\x0B';
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, kPort);
  EXPECT_EQ(w->Send(0, block), kMoreData);
  EXPECT_EQ(w->Send(1, reply), kDone);
  lyx::intrusive_ptr<Wire> late = FlowTo(kTransportUdp, kPort, 40001);
  EXPECT_EQ(late->Send(0, block), kMoreData);
  EXPECT_EQ(late->Send(1, ByteText({0x0D})), kMoreData);
  EXPECT_EQ(late->Send(1, reply), kDone);
  lyx::intrusive_ptr<Wire> wrong = FlowTo(kTransportUdp, kPort, 40002);
  EXPECT_EQ(wrong->Send(0, block), kMoreData);
  reply[10] = '\x00';
  EXPECT_EQ(wrong->Send(1, reply), StateAfter(kNoMatch));
  EXPECT_FALSE(Named(*wrong));
}

TEST_F(AresTest, E9Datagrams) {
  std::string announce = Datagram({0xE9, 0x50}, 27);
  announce[26] = '\0';
  std::string results = Datagram({0xE9, 0x61}, 44);
  results[18] = 1;  // 25 * 1 + 19
  std::string full = Datagram({0xE9, 0x61}, 100);
  full[18] = 0x20;
  std::string long_results = Datagram({0xE9, 0x61}, 844);
  long_results[18] = 0x05;
  std::string short_results = Datagram({0xE9, 0x61}, 18);
  std::string bad_results = Datagram({0xE9, 0x61}, 45);
  bad_results[18] = 1;
  const uint32_t m = kMoreData;
  const uint32_t gone = StateAfter(kNoMatch);
  const Exchange exchanges[] = {
      {"announce twice", {{0, announce, m}, {0, announce, kDone}}, true},
      {"announce ending in a byte", {{0, Datagram({0xE9, 0x55}, 27), gone}}, false},
      {"announce of 28 bytes", {{0, Datagram({0xE9, 0x56, 0}, 28).replace(27, 1, 1, '\0'), gone}}, false},
      {"one record", {{0, Datagram({0xE9, 0x51, 1, 0}, 29), kDone}}, true},
      {"21 records, the largest", {{0, Datagram({0xE9, 0x51, 21, 0}, 529), kDone}}, true},
      {"record count beyond the length", {{0, Datagram({0xE9, 0x51, 2, 0}, 29), gone}}, false},
      {"past the largest", {{0, Datagram({0xE9, 0x51, 22, 0}, 554), gone}}, false},
      {"results by count", {{0, results, kDone}}, true},
      {"results, full page", {{0, full, kDone}}, true},
      {"results of 844 bytes", {{0, long_results, kDone}}, true},
      {"results of 18 bytes", {{0, short_results, gone}}, false},
      {"results, count off", {{0, bad_results, gone}}, false},
      {"query, then its answer", {{0, Datagram({0xE9, 0x60}, 34), m}, {1, Datagram({0xE9, 0x62}, 34), m},
                                  {0, Datagram({0xE9, 0x62}, 34), kDone}}, true},
      {"ping", {{0, ByteText({0xE9, 0x92, 0x00}), m}, {0, ByteText({0xE9, 0x92, 0x00}), kDone}}, true},
      {"ping with a flag", {{0, ByteText({0xE9, 0x92, 0x01}), gone}}, false},
      {"pong", {{0, Datagram({0xE9, 0x95}, 4), m}}, false},
      {"short", {{0, Datagram({0xE9, 0x97}, 7), m}}, false},
      {"short of eight", {{0, Datagram({0xE9, 0x97}, 8), gone}}, false},
      {"unknown kind", {{0, Datagram({0xE9, 0x99}, 7), gone}}, false},
      {"marker alone", {{0, ByteText({0xE9}), gone}}, false},
  };
  RunExchanges(exchanges, 42000);
}

TEST_F(AresTest, MutatedSessionsStayInsideTheirBytes) {
  // Every byte changed, every cut and every split of sessions that reach
  // each reader: the scrambled header, the record list, the kept blocks and
  // the E9 kinds.  Under the sanitizer build a read past a packet shows.
  const std::string records = Datagram({0x03, 0, 0, 0, 0, 4, 0, 9, 9, 9, 9, 0, 0, 0, 0, 0, 3}, 35);
  const std::string block = Datagram({0x0A, 0x01, 0x02}, 25);
  const std::vector<Session> sessions = {
      {{0, ScrambleAres(PlainHeader(16, 40, 0x3B))}},
      {{1, Datagram({0x00}, 3)}, {0, records}},
      {{0, block}, {1, ByteText({0x0D})}, {0, block}, {0, block}},
      {{0, Datagram({0x02, 0x10}, 29)}, {1, Datagram({0x03, 0x10}, 29)}},
      {{0, Datagram({0xE9, 0x51, 1, 0}, 29)}, {1, Datagram({0xE9, 0x61}, 44)}},
  };
  for (uint8_t proto : {kTransportTcp, kTransportUdp}) EXPECT_GT(FeedMutatedSessions(proto, kPort, sessions), 0u);
}

TEST_F(AresTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 2u); }

}  // namespace
}  // namespace zorv::testing
