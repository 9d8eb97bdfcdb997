// The naverisk plug-in: the framed session message, the agent's
// announcement and the service's names.
#include <gtest/gtest.h>

#include <string>

#include "naverisk_inspector.h"
#include "testkit/classifier_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"

namespace zorv::testing {
namespace {

std::string Le32(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}

// A session message: length, kind, the mark 16, then `rest`.
std::string Session(uint32_t kind, const std::string& rest = "", uint32_t mark = 16) {
  const std::string body = Le32(kind) + Le32(mark) + rest;
  return Le32(static_cast<uint32_t>(body.size())) + body;
}

// The agent's message with the braced identifier after `gap` bytes.
std::string Agent(size_t gap, bool closed = true) {
  std::string id = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" + std::string(closed ? "}" : ")");
  std::string body = Le32(3) + "AGENT" + std::string(gap, ' ') + id + std::string(12, '.');
  return Le32(static_cast<uint32_t>(body.size())) + body;
}

class NaveriskTest : public ::testing::Test {
 protected:
  PortRuleRig<NaveriskInspector> rig{&NaveriskInspector::InitPlugin};
};

TEST_F(NaveriskTest, TheSessionMessage) {
  ExpectFirstPieces(kTransportTcp, 8092,
                    {
                        {"twelve bytes", Session(4), kDone, "IP TCP NAVERISK"},
                        {"kind 11, twenty bytes", Session(11, "12345678"), kDone, "IP TCP NAVERISK"},
                        {"kind 12", Session(12), kNoMatch, "IP TCP"},
                        {"length 12", Session(4, "1234"), kNoMatch, "IP TCP"},
                        {"mark 17", Session(4, "", 17), kNoMatch, "IP TCP"},
                        {"eleven bytes", Session(4).substr(0, 11), kMoreData, "IP TCP"},
                        {"length beyond the bytes", Session(4, "12345678").substr(0, 16), kNoMatch, "IP TCP"},
                    });
  ExpectFirstPieces(kTransportTcp, 9999, {{"another port", Session(4), kDone, "IP TCP NAVERISK"}});
}

TEST_F(NaveriskTest, OnlyTheClientsMessage) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 9202);
  w->Send(1, Session(4));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
}

TEST_F(NaveriskTest, TheAgentsAnnouncement) {
  ExpectFirstPieces(kTransportTcp, 9990,
                    {
                        {"brace right after AGENT", Agent(0), kDone, "IP TCP NAVERISK"},
                        {"brace eleven bytes on", Agent(11), kDone, "IP TCP NAVERISK"},
                        {"brace twelve bytes on", Agent(12), kNoMatch, "IP TCP"},
                        {"no closing brace", Agent(2, false), kNoMatch, "IP TCP"},
                        {"a session message", Session(4, std::string(48, 'x')), kNoMatch, "IP TCP"},
                        {"53 bytes", Agent(0).substr(0, 53), kMoreData, "IP TCP"},
                    });
}

TEST(NaveriskNameTest, TheServiceNames) {
  ClassifierRig<NaveriskInspector> names;
  EXPECT_EQ(names.NamedByHost("naverisk.com"), "HTTP NAVERISK");
  EXPECT_EQ(names.NamedByHost("eu.naverisk.com"), "HTTP NAVERISK");
  EXPECT_EQ(names.NamedByHost("notnaverisk.com"), "HTTP");
  EXPECT_EQ(names.NamedByServerName("portal.naverisk.com"), "SSL NAVERISK");
}

TEST_F(NaveriskTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 4u); }

TEST_F(NaveriskTest, MutatedMessagesAreReadSafely) {
  EXPECT_GT(FeedMutatedSessions(kTransportTcp, 8092, {{{0, Session(4, "12345678")}}}), 0u);
  EXPECT_GT(FeedMutatedSessions(kTransportTcp, 9990, {{{0, Agent(3)}}}), 0u);
}

}  // namespace
}  // namespace zorv::testing
