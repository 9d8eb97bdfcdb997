// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "paltalk_inspector.h"

namespace zorv::testing {
namespace {

TEST(PaltalkInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<PaltalkInspector> rig{&PaltalkInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("\xff\x89\x00\x00\x00\x06\xc0\x00\x02\x01\x13\x88", 12), "012345Hello-From:PaLTALK", "CONNECT 1 2", "INTRO 1"};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
