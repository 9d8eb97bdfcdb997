// The notes plug-in on TCP 1352 and 1353.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "notes_inspector.h"
#include "stack_names.h"

namespace zorv::testing {
namespace {

class NotesTest : public ::testing::Test {
 protected:
  PortRuleRig<LotusNotesInspector> rig{&LotusNotesInspector::InitPlugin};
};

TEST_F(NotesTest, OneWholeLengthPrefixedMessageIsNotes) {
  struct Case {
    const char* what;
    std::string data;
    const char* names;
  };
  const Case cases[] = {
      {"length 8, 10 bytes", std::string("\x08\x00", 2) + std::string(8, '\x41'), "IP TCP NOTES"},
      {"length 0, 2 bytes", std::string(2, '\0'), "IP TCP NOTES"},
      {"big-endian length", std::string("\x00\x08", 2) + std::string(8, '\x41'), "IP TCP"},
      {"one byte more than the length", std::string("\x08\x00", 2) + std::string(9, '\x41'), "IP TCP"},
      {"one byte fewer", std::string("\x08\x00", 2) + std::string(7, '\x41'), "IP TCP"},
      {"one byte", std::string(1, '\0'), "IP TCP"},
      {"length 0xFFFF, 2 bytes", std::string("\xff\xff", 2), "IP TCP"},
  };
  for (const PortRuleRow& rule : LotusNotesInspector::kPortRules)
    for (const Case& c : cases) {
      lyx::intrusive_ptr<Wire> w = FlowTo(rule.transport, rule.port);
      w->Send(0, c.data);
      EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.what << " on " << rule.port;
    }
}

TEST_F(NotesTest, OnlyTheTwoTcpPorts) {
  const std::string message = std::string("\x04\x00", 2) + "abcd";
  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportTcp, 1354);
  other->Send(0, message);
  EXPECT_EQ(ProtocolNames(other->app_stack), "IP TCP");
  lyx::intrusive_ptr<Wire> udp = FlowTo(kTransportUdp, 1352);
  udp->Send(0, message);
  EXPECT_EQ(ProtocolNames(udp->app_stack), "IP UDP");
}

TEST_F(NotesTest, TheRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
  PluginEntries<LotusNotesInspector>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
}

TEST_F(NotesTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<LotusNotesInspector>(rig.ports.get(), 2u);
}

}  // namespace
}  // namespace zorv::testing
