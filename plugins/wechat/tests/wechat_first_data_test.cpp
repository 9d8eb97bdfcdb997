// The first-data tests of the plug-in's any-port rules: wherever one
// refuses a connection's first data, the rule's first call refuses it too
// and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/first_call_rig.h"
#include "wechat_inspector.h"

namespace zorv::testing {
namespace {

TEST(WechatInspectorFirstData, WhatTheTestRefusesTheFirstCallRefuses) {
  FirstCallRig<WechatInspector> rig{&WechatInspector::InitPlugin};
  FirstDataSweep sweep;
  // Real messages of the protocol, their first byte swept.
  sweep.bodies = {std::string("\x00\x00\x00\x10\x00\x10\x00\x01\x00\x00\x00\x01\x7f\xff\xff\xff", 16), std::string("\x73\xea\x68\xfb\x03\x04\x00\x00", 8), std::string("\xd0\x0a\x00\x0a\x06\x08\x02\x10", 8)};
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv::testing
