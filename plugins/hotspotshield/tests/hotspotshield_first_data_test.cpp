// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "hotspotshield_inspector.h"

namespace zorv::testing {
namespace {

TEST(HotspotShieldInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<hotspotshield::HotspotShieldInspector> rig{&hotspotshield::HotspotShieldInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("\x00\x0e\x20\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x00\x00", 16), std::string(32, '\x00') + std::string("\x80\x00\x00\x10", 4) + std::string(16, '\x01')};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
