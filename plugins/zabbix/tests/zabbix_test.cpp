// The zabbix plug-in against its own TCP port rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recogniser_test_support.h"
#include "zabbix_inspector.h"

namespace zorv::testing {
namespace {

const std::string kHeader("ZBXD\x01", 5);

// Little-endian number of `width` bytes.
std::string Le(uint64_t v, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Header with flags, data length and reserved length, then the data.
std::string Framed(uint8_t flags, const std::string& data, uint64_t length, int width = 4) {
  return std::string("ZBXD") + static_cast<char>(flags) + Le(length, width) + Le(0, width) + data;
}

class ZabbixTest : public ::testing::Test {
 protected:
  PortRuleRig<ZabbixInspector> rig{&ZabbixInspector::InitPlugin};
};

TEST_F(ZabbixTest, TextRequestAnsweredByTheHeader) {
  for (uint16_t port : {10050, 10051, 8080}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, port);
    EXPECT_EQ(w->Send(0, "agent.ping\n"), kMoreData) << port;
    EXPECT_EQ(w->Send(1, kHeader), kDone) << port;
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP ZABBIX") << port;
  }
}

TEST_F(ZabbixTest, HeaderThenLengthAndData) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 10051);
  EXPECT_EQ(w->Send(0, kHeader), kMoreData);
  EXPECT_EQ(w->Send(0, Le(10, 8) + "agent.ping"), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP ZABBIX");
}

TEST_F(ZabbixTest, HeaderLengthAndDataInOnePiece) {
  ExpectFirstPieces(
      6, 10050,
      {
          {"plain request", Framed(0x01, "proc.num[]", 10), kDone, "IP TCP ZABBIX"},
          {"compressed", Framed(0x03, std::string("x\x9c\xaaV*J-", 7), 7), kDone, "IP TCP ZABBIX"},
          {"large packet", Framed(0x05, "agent.ping", 10, 8), kDone, "IP TCP ZABBIX"},
          {"first part of a long request", Framed(0x01, std::string(100, 'j'), 4000), kDone, "IP TCP ZABBIX"},
          {"header and length, data to follow", Framed(0x01, "", 10), kDone, "IP TCP ZABBIX"},
          {"more than the length announces", Framed(0x01, "proc.num[]", 4), kNoMatch, "IP TCP"},
          {"zero length", Framed(0x01, "proc.num[]", 0), kNoMatch, "IP TCP"},
          {"length beyond 1 GiB", Framed(0x05, "x", uint64_t{1} << 31, 8), kNoMatch, "IP TCP"},
          {"without the protocol flag", Framed(0x02, "proc.num[]", 10), kNoMatch, "IP TCP"},
          {"unknown flag", Framed(0x09, "proc.num[]", 10), kNoMatch, "IP TCP"},
          {"other magic", "ZBXE" + Framed(0x01, "proc.num[]", 10).substr(4), kNoMatch, "IP TCP"},
          {"large header cut short", Framed(0x05, "", 10, 8).substr(0, 20), kNoMatch, "IP TCP"},
          {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), kNoMatch, "IP TCP"},
          {"four header bytes", "ZBXD", kNoMatch, "IP TCP"},
      });
}

TEST_F(ZabbixTest, WrongAnswersAndLengthsAreRefused) {
  struct Case {
    const char* what;
    std::string first;
    uint8_t direction;
    std::string second;
  };
  const Case cases[] = {
      {"text answered by text", "agent.ping\n", 1, "1\n"},
      {"text answered by a header with another version", "agent.ping\n", 1, std::string("ZBXD\x02", 5)},
      {"header then a length that disagrees", kHeader, 0, Le(11, 8) + "agent.ping"},
      {"header then a length with high bytes", kHeader, 0, Le(10 + (uint64_t{1} << 40), 8) + "agent.ping"},
      {"header then a zero length", kHeader, 0, Le(0, 8)},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, 10050);
    EXPECT_EQ(w->Send(0, c.first), kMoreData) << c.what;
    w->Send(c.direction, c.second);
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP") << c.what;
  }
  // The header answers only the client's one opening piece.
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 10050);
  EXPECT_EQ(w->Send(0, "agent"), kDone);  // no line feed: refused at once
  lyx::intrusive_ptr<Wire> server_first = FlowTo(6, 10050);
  server_first->Send(1, kHeader);
  EXPECT_EQ(ProtocolNames(server_first->app_stack), "IP TCP");
}

TEST_F(ZabbixTest, ARefusalSetsTheCurrentNameBack) {
  EXPECT_FALSE(CurrentSurvivesRefusal(6, 10050, "agent.ping", rig.own()->protocol_id()));
}

TEST_F(ZabbixTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 3u); }

}  // namespace
}  // namespace zorv::testing
