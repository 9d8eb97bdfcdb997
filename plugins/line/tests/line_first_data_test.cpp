// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "line_inspector.h"

namespace zorv::testing {
namespace {

TEST(LineInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<LineInspector> rig{&LineInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("\xa7\xd7\x01\x82" "5" "abcdef", 11), std::string("\xb6\x09\x00\x0c", 4) + std::string(12, '\x01'), std::string("\x80\x78\x00\x01\x00\x00\x00\x00", 8), std::string("\x80\x02\x00\x01\x00", 5), std::string("\x59\x00\x00\x41", 4) + std::string(65, '\x02')};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
