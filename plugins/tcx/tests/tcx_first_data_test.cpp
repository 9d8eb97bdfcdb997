// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "tcx_inspector.h"

namespace zorv::testing {
namespace {

TEST(TcxInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<TcxInspector> rig{&TcxInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("\x14\x52\x00\x00", 4), std::string("\x2c\x4e\x00\x00", 4)};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
