// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "sopcast_inspector.h"

namespace zorv::testing {
namespace {

TEST(SopcastInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<SopcastInspector> rig{&SopcastInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string(45, '\x11') + "\x21\x22\x23\x00\x21\x22\x23\x00\x00"};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
