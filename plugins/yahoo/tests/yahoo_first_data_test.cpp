// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "yahoo_inspector.h"

namespace zorv::testing {
namespace {

TEST(YahooInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<YahooInspector> rig{&YahooInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("YMSG\x00\x10\x00\x00\x00\x00\x00\x57", 12), "<Ymsg Command=\"1\">"};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
