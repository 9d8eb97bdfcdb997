// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <vector>

#include "testkit/first_call_rig.h"
#include "aliww_inspector.h"

namespace zorv::testing {
namespace {

TEST(AliwwInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<AliwwInspector> rig{&AliwwInspector::InitPlugin};
  FirstDataSweep sweep;
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
