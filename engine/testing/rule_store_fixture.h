// Shared by the rule-store tests: the capture clock at a chosen second and
// inspectors that live as long as the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "answering_inspector.h"
#include "engine_fixture.h"
#include "zorv/types.h"

namespace zorv::testing {

inline IpAddr V4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return IpAddr(0, (a << 24) | (b << 16) | (c << 8) | d);
}

class CaptureClockTest : public ::testing::Test {
 protected:
  void SetUp() override { At(1000); }
  void TearDown() override { SetThreadClock(0); }
  static void At(uint64_t sec) { SetThreadClock(sec * 1000000); }

  Inspector* NewInspector() {
    inspectors.emplace_back(new (kLocalPool) Answering(kNoMatch));
    return inspectors.back().get();
  }

  std::vector<lyx::intrusive_ptr<Answering>> inspectors;
};

}  // namespace zorv::testing
