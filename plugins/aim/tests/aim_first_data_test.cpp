// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "aim_inspector.h"

namespace zorv::testing {
namespace {

TEST(AimInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<AimInspector> rig{&AimInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("*\x01\x00\x01\x00\x04" "abcd", 10), std::string("OFT2\x01\x00", 6) + std::string(250, '\x00')};
  // A refusal gives way to AOL_IM when it is current, which the port table
  // makes it on no port: no name is current at the first call.
  const std::vector<const char*> none;
  sweep.current_names = &none;
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
