// The pjl plug-in against its own TCP port rule.
#include <gtest/gtest.h>

#include <string>

#include "testkit/recogniser_test_support.h"
#include "pjl_inspector.h"

namespace zorv::testing {
namespace {

const std::string kExit = "\x1b%-12345X";

class PjlTest : public ::testing::Test {
 protected:
  PortRuleRig<PjlInspector> rig{&PjlInspector::InitPlugin};
};

TEST_F(PjlTest, JobsOpenWithTheUniversalExit) {
  ExpectFirstPieces(
      6, 9100,
      {
          {"job", kExit + "@PJL JOB NAME=\"report\"\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\r\n", kDone, "IP TCP PJL"},
          {"the nine bytes alone", kExit, kDone, "IP TCP PJL"},
          {"command line without the exit", "@PJL INFO STATUS\r\n", kNoMatch, "IP TCP"},
          {"eight bytes", kExit.substr(0, 8), kNoMatch, "IP TCP"},
          {"exit without the escape byte", "%-12345X@PJL\r\n", kNoMatch, "IP TCP"},
          {"PostScript", "%!PS-Adobe-3.0\n", kNoMatch, "IP TCP"},
      });
  ExpectFirstPieces(6, 9101, {{"another port", kExit + "@PJL\r\n", kNoMatch, "IP TCP"}});
}

TEST_F(PjlTest, ARefusalLeavesTheCurrentNameAlone) {
  EXPECT_TRUE(CurrentSurvivesRefusal(6, 9100, "%!PS-Adobe-3.0\n", rig.own()->protocol_id()));
}

TEST_F(PjlTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 1u); }

}  // namespace
}  // namespace zorv::testing
