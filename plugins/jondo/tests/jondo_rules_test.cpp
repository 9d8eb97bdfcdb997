// The jondo plug-in's rules: the every-port TCP test of the mix packets,
// and the names of the network's sites, services and mixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jondo_inspector.h"
#include "stack_names.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/service_table_rig.h"
#include "testkit/first_call_rig.h"

namespace zorv {
namespace {

using testing::FlowTo;
using testing::ProtocolNames;

std::string Framed(const std::string& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  std::string s("\xFF\x00\xF0\x0F", 4);
  s += std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                   static_cast<char>(n)};
  return s + data + std::string("\xFF\x00\xE1\x1E", 4);
}

std::string Cascade() {
  const std::string text = "<?xml version=\"1.0\"?><MixCascade id=\"c\">" + std::string(40, ' ');
  const uint32_t n = static_cast<uint32_t>(text.size() + 2);
  return std::string{static_cast<char>(n >> 8), static_cast<char>(n)} + text;
}

class JondoPorts : public ::testing::Test {
 protected:
  // The names after one piece from direction `d` of a TCP connection to
  // an arbitrary port.
  static std::string Named(uint8_t d, const std::string& bytes) {
    lyx::intrusive_ptr<testing::Wire> w = FlowTo(kTransportTcp, 31337);
    w->Send(d, bytes);
    return ProtocolNames(w->app_stack);
  }
  testing::PortRuleRig<JondoInspector> rig{&JondoInspector::InitPlugin};
};

TEST_F(JondoPorts, MixPacketsOnAnyPort) {
  EXPECT_EQ(Named(0, Framed("hello")), "IP TCP JONDO");
  EXPECT_EQ(Named(1, Framed("hello")), "IP TCP JONDO");
  EXPECT_EQ(Named(1, Cascade()), "IP TCP JONDO");
  EXPECT_EQ(Named(0, Cascade()), "IP TCP");  // a description comes from the server only
  EXPECT_EQ(Named(0, "GET / HTTP/1.1\r\n\r\n"), "IP TCP");
}

TEST_F(JondoPorts, TheRuleLeavesWithTheInstance) { testing::ExpectRulesLeaveWithTheInstance(rig, 1u); }

class JondoNames : public ::testing::Test {
 protected:
  testing::ServiceTableRig<JondoInspector> rig{&JondoInspector::InitPlugin};
};

TEST_F(JondoNames, SitesServicesAndTheClientsHeader) {
  testing::ExpectHeaderNames(rig, {
      {"Host", "mix.inf.tu-dresden.de", "JONDO"},
      {"Host", "ip-check.info", "JONDO"},
      {"Host", "www.ip-check.info", "JONDO"},
      {"Host", "jondos.de", "JONDO"},
      {"Host", "www.jondos.de", "JONDO"},
      {"Host", "anonymous-proxy-servers.net", "JONDO"},
      {"Host", "ip-check.info.example.org", ""},
      {"statistics-anonlib-version", "00.20.001", "JONDO"},
  });
  EXPECT_EQ(rig.TlsNamed("JonDos *"), "JONDO");
  EXPECT_EQ(rig.TlsNamed("*.jondos.de"), "JONDO");
}

TEST_F(JondoNames, TheNameRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig.http().RuleCount(), 7u);
  EXPECT_EQ(rig.tls().rules.size(), 5u);
  rig.own()->ExitThread();
  EXPECT_EQ(rig.http().RuleCount(), 0u);
  EXPECT_TRUE(rig.tls().rules.empty());
}

}  // namespace
}  // namespace zorv

namespace zorv {
namespace {

// First data the first-data test refuses is refused by the first call;
// the bodies are a framed packet and a cascade description.
TEST(JondoFirstData, RefusedFirstDataIsNoMatch) {
  testing::FirstCallRig<JondoInspector> rig{&JondoInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {Framed("x"), Cascade()}}), 0u);
}

}  // namespace
}  // namespace zorv
