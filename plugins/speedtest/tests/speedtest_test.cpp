// The speedtest plug-in: the test-protocol check on the test thread and the
// form-field reader over a buffer cut in two.
#include <string>

#include "testkit/port_rule_rig.h"
#include "speedtest_inspector.h"
#include "zorv/conn.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

TEST(SpeedtestForm, FieldValuesEndAtAnAmpersandInsideTheRange) {
  const std::string body = "download=937&ping=12&upload=410&hash=x&last=1";
  FlowBuffer b;
  ASSERT_TRUE(b.Append(body.data(), 15));
  ASSERT_TRUE(b.Append(body.data() + 15, body.size() - 15));
  struct Case {
    const char* name;
    uint64_t to;
    const char* value;  // null: not found
  };
  const Case cases[] = {
      {"download=", body.size(), "937"},
      {"ping=", body.size(), "12"},
      {"upload=", body.size(), "410"},
      {"last=", body.size(), nullptr},  // no "&" after it
      {"upload=", 31, nullptr},         // the "&" lies past the range
      {"jitter=", body.size(), nullptr},
  };
  for (const Case& c : cases) {
    const FormValue v = FindFormValue(b, 0, c.to, c.name, std::string(c.name).size());
    EXPECT_EQ(v.found, c.value != nullptr) << c.name;
    if (v.found && c.value) EXPECT_EQ(body.substr(v.start, v.length), c.value);
  }
}

class SpeedtestTest : public ::testing::Test {
 protected:
  bool Named(Conn& c) const { return c.app_stack.Current() == rig_.own()->ProtocolId(); }
  PortRuleRig<SpeedtestInspector> rig_{&SpeedtestInspector::InitPlugin};
};

TEST_F(SpeedtestTest, HiAnsweredByHello) {
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  struct Case {
    std::string hi;
    std::string hello;
    bool named;
  };
  const Case cases[] = {
      {"HI\n", "HELLO 2.7 (2.7.2) 2020-\n", true},
      {"HI\r\n", "HELLO 2.7 (2.7.2) 2020-\n", false},
      {"HI\n", "HELLO 2.7 (2.7.2) 2020\n", false},  // 23 bytes
      {"HO\n", "HELLO 2.7 (2.7.2) 2020-\n", false},
      {"HI\n", "HELLO 2.7 (2.7.2) 2020-\n", true},
  };
  uint16_t port = 40000;
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 8080, port++);
    w->Send(0, c.hi);
    w->Send(1, c.hello);
    EXPECT_EQ(Named(*w), c.named) << c.hi.size() << " " << c.hello.size();
  }
  // The server must answer the first packet: a second client packet fails.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 8080, port++);
  w->Send(0, "HI\n");
  w->Send(0, "HI\n");
  w->Send(1, "HELLO 2.7 (2.7.2) 2020-\n");
  EXPECT_FALSE(Named(*w));
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// First data the first-data test refuses is refused by the first call.
TEST(SpeedtestFirstData, RefusedFirstDataIsNoMatch) {
  FirstCallRig<SpeedtestInspector> rig{&SpeedtestInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {"HI\n", "HELLO 2.4 (2.4.5) 2019-1\n"}}), 0u);
}

}  // namespace
}  // namespace zorv::testing
