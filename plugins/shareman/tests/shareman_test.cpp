// The shareman plug-in: the banner test of the opener's first and later
// packets, and the answering side refused whatever it sends.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"
#include "shareman_inspector.h"

namespace zorv::testing {
namespace {

const std::string kTransport = "---Shareman Transport Protocol---";
const std::string kControl = "---Shareman Control Protocol---";
const std::string kZeros(3, '\0');

class SharemanTest : public ::testing::Test {
 protected:
  // The pieces in turn; whether the flow ends SHAREMAN.
  bool Named(uint16_t port, std::initializer_list<std::pair<uint8_t, std::string>> pieces) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, port);
    for (const auto& [d, bytes] : pieces) w->Send(d, bytes);
    return w->app_stack.Current() == rig_.own()->ProtocolId();
  }
  PortRuleRig<SharemanInspector> rig_{&SharemanInspector::InitPlugin};
};

TEST_F(SharemanTest, TheFirstPacketOfTheOpener) {
  ExpectFirstPieces(kTransportTcp, 7777,
                    {
                        {"banner behind any byte", "\x7F" + kTransport, kDone, "IP TCP SHAREMAN"},
                        {"banner and more", "A" + kTransport + "tail", kDone, "IP TCP SHAREMAN"},
                        {"banner at offset 0", kTransport, kNoMatch, "IP TCP"},
                        {"one byte waits", "A", kMoreData, "IP TCP"},
                        {"two bytes", "AB", kNoMatch, "IP TCP"},
                        {"banner cut by one", "A" + kTransport.substr(0, 32), kNoMatch, "IP TCP"},
                        {"lower case", "A---shareman Transport Protocol---", kNoMatch, "IP TCP"},
                    });
}

TEST_F(SharemanTest, LaterPacketsEndWithABannerRecord) {
  const std::string control = std::string(51, 'p') + kZeros + kControl;
  const std::string transport = std::string(51, 'p') + kZeros + kTransport;
  ASSERT_EQ(control.size(), 85u);
  ASSERT_EQ(transport.size(), 87u);
  EXPECT_TRUE(Named(8000, {{0, "A"}, {0, control}}));
  EXPECT_TRUE(Named(7999, {{0, "A"}, {0, transport}}));
  EXPECT_TRUE(Named(4444, {{0, "A"}, {0, transport}}));
  // 86 bytes, a record without its zeros, the wrong record for the size.
  EXPECT_FALSE(Named(8000, {{0, "A"}, {0, control + "x"}}));
  EXPECT_FALSE(Named(8000, {{0, "A"}, {0, std::string(54, 'p') + kControl}}));
  EXPECT_FALSE(Named(8000, {{0, "A"}, {0, std::string(53, 'p') + kZeros + kControl.substr(0, 29)}}));
}

TEST_F(SharemanTest, TheAnsweringSideIsRefused) {
  EXPECT_FALSE(Named(7777, {{1, "A" + kTransport}}));
  EXPECT_FALSE(Named(7777, {{1, "A"}, {0, "A" + kTransport}}));
}

TEST_F(SharemanTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig_, 4); }

TEST_F(SharemanTest, MutatedBannersAreReadWithinTheirBytes) {
  const Session valid = {{0, "A"}, {0, std::string(51, 'p') + kZeros + kControl}};
  EXPECT_GT(ForEachMutation(valid,
                            [&](const Session& s) {
                              lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 7777);
                              for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
                            }),
            0u);
}

}  // namespace
}  // namespace zorv::testing
