// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "google_inspector.h"

namespace zorv::testing {
namespace {

TEST(GoogleInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<google::GoogleInspector> rig{&google::GoogleInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("\x00\x38\x00\x01\x00\x24\x21\x12\xa4\x42", 10) + std::string(48, '\x01')};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
