// The logmein plug-in: the UDP request that states its size and the
// answer that repeats its session bytes; the web, console and TLS names.
#include <gtest/gtest.h>

#include <string>

#include "logmein_inspector.h"
#include "testkit/classifier_rig.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

const std::string kSession = "0123456789abcdef";

// A datagram of `size` bytes: its size, 0, two bytes, the session bytes.
std::string Datagram(size_t size, const std::string& session = kSession) {
  std::string d = std::string{static_cast<char>(size), 0, 7, 7} + session;
  d.resize(size, 'z');
  return d;
}

class LogmeinTest : public ::testing::Test {
 protected:
  PortRuleRig<LogmeinInspector> rig{&LogmeinInspector::InitPlugin};
};

TEST_F(LogmeinTest, TheRequestStatesItsSize) {
  std::string second_byte = Datagram(24);
  second_byte[1] = 1;
  ExpectFirstPieces(kTransportUdp, 1152,
                    {
                        {"24 bytes", Datagram(24), kMoreData, "IP UDP"},
                        {"36 bytes", Datagram(36), kMoreData, "IP UDP"},
                        {"30 bytes", Datagram(30), kNoMatch, "IP UDP"},
                        {"size byte 36 on 24 bytes", Datagram(36).substr(0, 24), kNoMatch, "IP UDP"},
                        {"second byte not 0", second_byte, kNoMatch, "IP UDP"},
                    });
}

TEST_F(LogmeinTest, TheAnswerRepeatsTheSessionBytes) {
  struct Case {
    const char* what;
    std::string answer;
    const char* names;
  } cases[] = {
      {"same size", Datagram(24), "IP UDP LOGMEIN"},
      {"longer", Datagram(36), "IP UDP LOGMEIN"},
      {"20 bytes", Datagram(24).substr(0, 20), "IP UDP"},
      {"other session bytes", Datagram(24, "fedcba9876543210"), "IP UDP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 1152);
    EXPECT_EQ(w->Send(0, Datagram(24)), kMoreData) << c.what;
    w->Send(1, c.answer);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.what;
  }
  // A second request is no answer.
  lyx::intrusive_ptr<Wire> twice = FlowTo(kTransportUdp, 1152);
  twice->Send(0, Datagram(24));
  twice->Send(0, Datagram(24));
  EXPECT_EQ(ProtocolNames(twice->app_stack), "IP UDP");
}

TEST(LogmeinNameTest, TheServiceNames) {
  ClassifierRig<LogmeinInspector> names;
  names.ExpectHeaders({
      {"Host", "secure.logmein.com", "HTTP LOGMEIN"},
      {"Host", "logmein.com.example", "HTTP"},
      {"User-Agent", "RAConsole", "HTTP LOGMEIN"},
      {"User-Agent", "RAConsole/2", "HTTP"},
  });
  EXPECT_EQ(names.NamedByServerName("control.logmein.com"), "SSL LOGMEIN");
}

TEST_F(LogmeinTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 2u); }

TEST_F(LogmeinTest, MutatedExchangesAreReadSafely) {
  EXPECT_GT(FeedMutatedSessions(kTransportUdp, 1152, {{{0, Datagram(24)}, {1, Datagram(36)}}}), 0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// A first datagram the first-data test refuses is refused by the first
// call and kept nowhere; the bodies are both requests.
TEST(LogmeinFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<LogmeinInspector> rig{&LogmeinInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {Datagram(24), Datagram(36)}}), 0u);
}

}  // namespace
}  // namespace zorv::testing
