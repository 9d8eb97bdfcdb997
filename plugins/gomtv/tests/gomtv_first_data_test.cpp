// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "gomtv_inspector.h"

namespace zorv::testing {
namespace {

TEST(GomtvInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<GomtvInspector> rig{&GomtvInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {"WhereIsGomtray", "MCLK00001234", "MOUS000012345678"};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
