// The red plug-in's two-packet UDP judge, its TCP check and its names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "red_inspector.h"
#include "stack_names.h"
#include "testkit/classifier_rig.h"
#include "testkit/recogniser_test_support.h"

namespace zorv::red {
namespace {

using testing::FlowTo;
using testing::ProtocolNames;

// A data packet: a non-zero first word, the tunnel value at 4, 0 at 7.
std::string DataPacket(uint16_t value, size_t size = 100, uint8_t at6 = 0, uint8_t at7 = 0) {
  std::string p(size, '\x55');
  p[0] = 1;
  p[4] = static_cast<char>(value >> 8);
  p[5] = static_cast<char>(value & 0xFF);
  p[6] = static_cast<char>(at6);
  p[7] = static_cast<char>(at7);
  return p;
}

class RedTest : public ::testing::Test {
 protected:
  // The names after two packets of the client on `port`.
  std::string TwoPackets(uint16_t port, const std::string& a, const std::string& b) {
    lyx::intrusive_ptr<testing::Wire> wire = FlowTo(kTransportUdp, port);
    wire->Send(0, a);
    wire->Send(0, b);
    return ProtocolNames(wire->app_stack);
  }
  testing::PortRuleRig<RedInspector> rig{&RedInspector::InitPlugin};
};

TEST_F(RedTest, TwoPacketsWithTheSameTunnelValue) {
  struct Case {
    const char* what;
    uint16_t port;
    std::string first, second;
    bool named;
  };
  std::string zero_word = DataPacket(7);
  zero_word.replace(0, 4, std::string(4, '\0'));
  const Case cases[] = {
      {"same value", kDataPort, DataPacket(7), DataPacket(7), true},
      {"different values", kDataPort, DataPacket(7), DataPacket(8), false},
      {"value 1024", kDataPort, DataPacket(1024), DataPacket(1024), true},
      {"value 1025", kDataPort, DataPacket(1025), DataPacket(1025), false},
      {"92 bytes", kDataPort, DataPacket(7, 92), DataPacket(7, 92), true},
      {"91 bytes", kDataPort, DataPacket(7, 91), DataPacket(7, 91), false},
      {"not 0 at 7", kDataPort, DataPacket(7), DataPacket(7, 100, 0, 1), false},
      {"a zero first word", kDataPort, DataPacket(7), zero_word, false},
      {"a full frame skips the data checks", kDataPort, DataPacket(7, 1084, 0, 9), DataPacket(7, 1084, 0, 9), true},
      {"control with 2 at 6", kControlPort, DataPacket(7, 20, 2, 9), DataPacket(7, 20, 2, 9), true},
      {"control without it", kControlPort, DataPacket(7, 20, 2), DataPacket(7, 20, 3), false},
      {"too short to be accepted", kDataPort, DataPacket(7, 19), DataPacket(7), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TwoPackets(c.port, c.first, c.second), c.named ? "IP UDP REDDEV" : "IP UDP") << c.what;
  EXPECT_EQ(rig.own()->ConnectionCount(), 0u);  // every judged connection is forgotten
}

TEST_F(RedTest, TheFirstBytesOnTcp2712) {
  const auto packet = [](int first, char second) {
    std::string p(20, 'x');
    p[0] = static_cast<char>(first);
    p[1] = second;
    return p;
  };
  testing::ExpectFirstPieces(kTransportTcp, 2712,
                             {
                                 {"3 then A", packet(3, 'A'), kDone, "IP TCP REDDEV"},
                                 {"4 then A", packet(4, 'A'), kNoMatch, "IP TCP"},
                                 {"6 then B", packet(6, 'B'), kDone, "IP TCP REDDEV"},
                                 {"7 then B", packet(7, 'B'), kNoMatch, "IP TCP"},
                                 {"0 first", packet(0, 'B'), kNoMatch, "IP TCP"},
                                 {"19 bytes", packet(3, 'A').substr(0, 19), kNoMatch, "IP TCP"},
                             });
}

TEST(RedNames, TheDevicesServerNames) {
  testing::ClassifierRig<RedInspector> rig;
  EXPECT_EQ(rig.NamedByServerName("red_server"), "SSL REDDEV");
  EXPECT_EQ(rig.NamedByServerName("red.astaro.com"), "SSL REDDEV");
  EXPECT_EQ(rig.NamedByServerName("x.red.astaro.com"), "SSL");
}

TEST_F(RedTest, RulesLeaveWithTheInstance) { testing::ExpectRulesLeaveWithTheInstance(rig, 3); }

}  // namespace
}  // namespace zorv::red
