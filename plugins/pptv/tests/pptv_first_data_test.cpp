// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "pptv_inspector.h"

namespace zorv::testing {
namespace {

TEST(PptvInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<pptv::PptvInspector> rig{&pptv::PptvInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("\xb0", 1) + std::string(22, 'x') + "\r\n\r\n"};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
