// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "slingbox_inspector.h"

namespace zorv::testing {
namespace {

TEST(SlingboxInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<SlingboxInspector> rig{&SlingboxInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {"REG 0000 abcd", "ACK 0000 abcd", std::string("\x30\x88\xd1\x02\xf4\x46\x24\x8f", 8)};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
