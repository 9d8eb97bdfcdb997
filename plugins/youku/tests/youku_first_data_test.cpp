// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "youku_inspector.h"

namespace zorv::testing {
namespace {

TEST(YoukuInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<YoukuInspector> rig{&YoukuInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("KU\x00\x01\x00\x00\x00\x10", 8), std::string("KU\x00\x03\x00\x00\x00\x08", 8)};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
