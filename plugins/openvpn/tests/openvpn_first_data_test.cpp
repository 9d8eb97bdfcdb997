// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "openvpn_inspector.h"

namespace zorv::testing {
namespace {

TEST(OpenvpnInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<openvpn::OpenvpnInspector> rig{&openvpn::OpenvpnInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("\x38\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x00\x00", 14), std::string("\x00\x0e\x38\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x00\x00", 16)};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
