// The snmp plug-in against its own UDP port rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recogniser_test_support.h"
#include "pktbuild/ber.h"
#include "snmp_inspector.h"

namespace zorv::testing {
namespace {

namespace pb = pktbuild;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A GetRequest for sysDescr.0 of the given version and community.
std::string GetRequest(uint8_t version, const std::string& community) {
  const std::string oid = Bytes({0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
  const std::string varbind = pb::Ber(0x30, pb::Ber(0x30, oid + Bytes({0x05, 0x00})));
  const std::string pdu =
      pb::Ber(0xa0, pb::BerSmall(0x02, 7) + pb::BerSmall(0x02, 0) + pb::BerSmall(0x02, 0) + varbind);
  return pb::Ber(0x30, pb::BerSmall(0x02, version) + pb::BerText(community) + pdu);
}

class SnmpTest : public ::testing::Test {
 protected:
  PortRuleRig<SnmpInspector> rig{&SnmpInspector::InitPlugin};
};

TEST_F(SnmpTest, MessagesOfEachVersionOnBothPorts) {
  for (uint16_t port : {161, 162}) {
    ExpectFirstPieces(
        17, port,
        {
            {"v1 get", GetRequest(0, "public"), kDone, "IP UDP SNMP"},
            {"v2c get", GetRequest(1, "public"), kDone, "IP UDP SNMP"},
            {"v3 header", GetRequest(3, ""), kDone, "IP UDP SNMP"},
            {"short form, nine more bytes", Bytes({0x30, 0x0c, 0x02, 0x01, 0x01}) + std::string(9, 'x'), kDone,
             "IP UDP SNMP"},
            {"long form of one octet", Bytes({0x30, 0x81, 0x2c, 0x02, 0x01, 0x00}) + std::string(44, 'x'), kDone,
             "IP UDP SNMP"},
            {"long form of two octets", Bytes({0x30, 0x82, 0x00, 0xb5, 0x02, 0x01, 0x01, 0x04}) + std::string(180, 'x'),
             kDone, "IP UDP SNMP"},
        });
  }
  ExpectFirstPieces(17, 5161, {{"another port", GetRequest(1, "public"), kNoMatch, "IP UDP"}});
}

TEST_F(SnmpTest, OtherDatagramsAreRefused) {
  const std::string tail(12, 'x');
  ExpectFirstPieces(
      17, 161,
      {
          {"version 4", Bytes({0x30, 0x0c, 0x02, 0x01, 0x04}) + tail, kNoMatch, "IP UDP"},
          {"not a SEQUENCE", Bytes({0x31, 0x0c, 0x02, 0x01, 0x01}) + tail, kNoMatch, "IP UDP"},
          {"version not an INTEGER", Bytes({0x30, 0x0c, 0x04, 0x01, 0x01}) + tail, kNoMatch, "IP UDP"},
          {"version of two bytes", Bytes({0x30, 0x0c, 0x02, 0x02, 0x00, 0x01}) + tail, kNoMatch, "IP UDP"},
          {"nine bytes", GetRequest(1, "public").substr(0, 9), kNoMatch, "IP UDP"},
      });
}

// The length byte is stepped over as it reads: a high nibble of 8 counts
// the octets that follow (0x80 none), anything else is a length of its own,
// and the length itself is not checked.
TEST_F(SnmpTest, EveryLengthFormReachesTheVersion) {
  const std::string tail(12, 'x');
  ExpectFirstPieces(
      17, 161,
      {
          {"zero length", Bytes({0x30, 0x00, 0x02, 0x01, 0x01}) + tail, kDone, "IP UDP SNMP"},
          {"length of two", Bytes({0x30, 0x02, 0x02, 0x01, 0x01}) + tail, kDone, "IP UDP SNMP"},
          {"0x80 adds no octet", Bytes({0x30, 0x80, 0x02, 0x01, 0x01}) + tail, kDone, "IP UDP SNMP"},
          {"0x90 is a length", Bytes({0x30, 0x90, 0x02, 0x01, 0x01}) + tail, kDone, "IP UDP SNMP"},
          {"0xff is a length", Bytes({0x30, 0xff, 0x02, 0x01, 0x01}) + tail, kDone, "IP UDP SNMP"},
          {"long form naming zero", Bytes({0x30, 0x81, 0x00, 0x02, 0x01, 0x01}) + tail, kDone, "IP UDP SNMP"},
          {"long form of five octets", Bytes({0x30, 0x85, 0, 0, 0, 0, 0x20, 0x02, 0x01, 0x01}) + tail, kDone,
           "IP UDP SNMP"},
          {"long form of fifteen octets", Bytes({0x30, 0x8f}) + std::string(15, '\0') + Bytes({0x02, 0x01, 0x03}),
           kDone, "IP UDP SNMP"},
      });
}

// Octets counted past the datagram leave the check without an answer and
// the current name alone.
TEST_F(SnmpTest, ALengthPastTheDatagramLeavesTheCurrentName) {
  const std::string counted_past = Bytes({0x30, 0x8f}) + std::string(10, 'x');
  ExpectFirstPieces(17, 161, {{"fifteen octets in twelve bytes", counted_past, kNoMatch, "IP UDP"}});
  EXPECT_TRUE(CurrentSurvivesRefusal(17, 161, counted_past, rig.own()->protocol_id()));
}

TEST_F(SnmpTest, ARefusalSetsTheCurrentNameBack) {
  const int32_t snmp = rig.own()->protocol_id();
  EXPECT_FALSE(CurrentSurvivesRefusal(17, 161, "not an SNMP message", snmp));
}

TEST_F(SnmpTest, SnmpIsNotPushedTwice) {
  lyx::intrusive_ptr<Wire> w = FlowTo(17, 161);
  w->app_stack.Push(rig.own()->protocol_id(), true);
  EXPECT_EQ(w->Send(0, GetRequest(1, "public")), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP SNMP");
}

TEST_F(SnmpTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 2u); }

}  // namespace
}  // namespace zorv::testing
