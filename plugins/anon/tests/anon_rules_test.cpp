// The anon plug-in's rules: the directory authorities' two ports, and the
// directory requests and headers of Tor over HTTP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anon_inspector.h"
#include "framework/address_text.h"
#include "stack_names.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/service_table_rig.h"

namespace zorv {
namespace {

using testing::FlowTo;
using testing::ProtocolNames;

uint64_t AuthorityCount() {
  uint64_t n = 0;
  for (const DirectoryAuthority* a = kDirectoryAuthorities; a->address; ++a) ++n;
  return n;
}

class AnonAuthorities : public ::testing::Test {
 protected:
  // The names a TCP connection to `address` on `port` gets from its first
  // bytes of data.
  static std::string Named(const IpAddr& address, uint16_t port) {
    lyx::intrusive_ptr<testing::Wire> w = FlowTo(kTransportTcp, port);
    w->tuple.dst = address;
    w->Send(0, "\x16\x03\x01");
    return ProtocolNames(w->app_stack);
  }
  testing::PortRuleRig<AnonInspector> rig{&AnonInspector::InitPlugin};
};

TEST_F(AnonAuthorities, EveryAuthorityIsTorOnItsTwoPortsOnly) {
  ASSERT_GT(AuthorityCount(), 0u);
  for (const DirectoryAuthority* a = kDirectoryAuthorities; a->address; ++a) {
    IpAddr address;
    ASSERT_TRUE(ParseIpAddress(a->address, address)) << a->address;
    EXPECT_EQ(Named(address, a->dir_port), "IP TCP TOR") << a->address;
    EXPECT_EQ(Named(address, a->relay_port), "IP TCP TOR") << a->address;
    EXPECT_EQ(Named(address, 8080), "IP TCP") << a->address;
  }
  IpAddr elsewhere;
  ASSERT_TRUE(ParseIpAddress("192.0.2.77", elsewhere));
  EXPECT_EQ(Named(elsewhere, kDirectoryAuthorities[0].dir_port), "IP TCP");
}

TEST_F(AnonAuthorities, TheRulesLeaveWithTheInstance) {
  testing::ExpectRulesLeaveWithTheInstance(rig, 2 * AuthorityCount());
}

class AnonDirectory : public ::testing::Test {
 protected:
  testing::ServiceTableRig<AnonInspector> rig{&AnonInspector::InitPlugin};
};

TEST_F(AnonDirectory, DocumentRequestsAndTorsHeaders) {
  testing::ExpectHeaderNames(rig, {
      {"GET", "/tor/status-vote/current/consensus", "TOR TORDIR"},
      {"GET", "/tor/status/all", "TOR TORDIR"},
      {"GET", "/tor/server/authority.z", "TOR TORDIR"},
      {"GET", "/tor/keys/all.z", "TOR TORDIR"},
      {"GET", "/tor/micro/d/abc", ""},
      {"GET", "/index.html", ""},
      {"User-Agent", "Tor", "TOR TORDIR"},
      {"User-Agent", "Tor Browser", ""},
      {"X-Your-Address-Is", "198.51.100.7", "TOR TORDIR"},
      {"X-Desc-Gen-Reason", "periodic", "TOR TORDIR"},
  });
}

TEST_F(AnonDirectory, TheWebRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig.http().RuleCount(), 7u);
  rig.own()->ExitThread();
  EXPECT_EQ(rig.http().RuleCount(), 0u);
}

}  // namespace
}  // namespace zorv
