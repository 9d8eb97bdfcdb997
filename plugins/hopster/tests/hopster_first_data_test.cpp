// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "hopster_inspector.h"

namespace zorv::testing {
namespace {

TEST(HopsterInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<HopsterInspector> rig{&HopsterInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("\x00\x06\x00\x00\x00\x00\x00\x14\x01\x11", 10) + std::string(18, '\x07')};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
