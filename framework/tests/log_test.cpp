// Log messages are gated by their bit and carry level and place.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "framework/log.h"

namespace zorv {
namespace {

int g_formatted = 0;
int Counted(int v) {
  ++g_formatted;
  return v;
}

struct LogFlagsGuard {
  explicit LogFlagsGuard(uint32_t flags) { SetLogFlags(flags); }
  ~LogFlagsGuard() { SetLogFlags(0); }
};

TEST(Log, EachLevelIsWrittenOnlyWithItsBit) {
  struct Case {
    uint32_t flags;
    bool warning, info, trace;
  } cases[] = {
      {0, false, false, false},
      {8, true, false, false},
      {2, false, true, false},
      {4, false, false, true},
      {8 | 2 | 4, true, true, true},
      {1 | 16, false, false, false},
  };
  for (auto& c : cases) {
    LogFlagsGuard flags(c.flags);
    g_formatted = 0;
    ::testing::internal::CaptureStderr();
    ZORV_LOG_WARNING(ZORV_PLACE("sip::SipInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    ZORV_LOG_INFO(ZORV_PLACE("tls::TlsDpi::Inspect"), "bad record %d", Counted(5));
    ZORV_LOG_TRACE(ZORV_PLACE("tcp::TcpConn::Update"), "state %d -> %d", Counted(1), Counted(2));
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("W zorv::sip::SipInspector::InitThread: Unable to register sync event\n") !=
                  std::string::npos,
              c.warning)
        << c.flags << out;
    EXPECT_EQ(out.find("I zorv::tls::TlsDpi::Inspect: bad record 5\n") != std::string::npos, c.info) << c.flags;
    EXPECT_EQ(out.find("A zorv::tcp::TcpConn::Update: state 1 -> 2\n") != std::string::npos, c.trace) << c.flags;
    // Arguments are evaluated only for messages that are written.
    EXPECT_EQ(g_formatted, (c.info ? 1 : 0) + (c.trace ? 2 : 0)) << c.flags;
  }
}

TEST(Log, PlaceIsTheQualifiedMethodInTheFrameworkNamespace) {
  EXPECT_STREQ(ZORV_PLACE("RuleStore<struct zorv::KeyValueSpec>::InitThread"),
               "zorv::RuleStore<struct zorv::KeyValueSpec>::InitThread");
}

}  // namespace
}  // namespace zorv
