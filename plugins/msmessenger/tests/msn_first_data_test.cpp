// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "msn_inspector.h"

namespace zorv::testing {
namespace {

TEST(MSMessengerInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<MSMessengerInspector> rig{&MSMessengerInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("\x04\x00\x00\x00\x66\x6f\x6f\x00", 8)};
  // A refusal gives way to MSNP when it is current, which the port table
  // makes it on no port: no name is current at the first call.
  const std::vector<const char*> none;
  sweep.current_names = &none;
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
