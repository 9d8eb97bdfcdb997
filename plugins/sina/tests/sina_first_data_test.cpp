// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <vector>

#include "testkit/first_call_rig.h"
#include "sina_inspector.h"

namespace zorv::testing {
namespace {

TEST(SinaInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<SinaInspector> rig{&SinaInspector::InitPlugin};
  FirstDataSweep sweep;
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
