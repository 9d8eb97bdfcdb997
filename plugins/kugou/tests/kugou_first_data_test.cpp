// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "kugou_inspector.h"

namespace zorv::testing {
namespace {

TEST(KugouInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<kugou::KugouInspector> rig{&kugou::KugouInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("i\x00\xc0\x00\x02\x01\x41\x9c", 8), "d\x00\x00abcdef"};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
