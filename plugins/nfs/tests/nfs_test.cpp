// The nfs plug-in against its own port rules: RPC calls over UDP and TCP.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "nfs_inspector.h"
#include "stack_names.h"

namespace zorv::testing {
namespace {

std::string U32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// An RPC message: xid, type, RPC version, program, program version,
// procedure, then two empty credentials.
std::string Rpc(uint32_t type, uint32_t rpc_version, uint32_t program, uint32_t version = 3) {
  return U32(0x12345678) + U32(type) + U32(rpc_version) + U32(program) + U32(version) + U32(1) + U32(0) + U32(0) +
         U32(0) + U32(0);
}
std::string RecordMarked(const std::string& call) {
  return U32(0x80000000u | static_cast<uint32_t>(call.size())) + call;
}

class NfsTest : public ::testing::Test {
 protected:
  PortRuleRig<NfsInspector> rig{&NfsInspector::InitPlugin};
};

TEST_F(NfsTest, CallsOverUdpAndTcp) {
  struct Case {
    const char* what;
    std::string call;
    bool nfs;
  };
  const Case cases[] = {
      {"NFS call", Rpc(0, 2, 100003), true},
      {"MOUNT version 3 with RPC version 2", Rpc(0, 2, 100005, 3), true},
      {"RPC version 3", Rpc(0, 3, 100003), true},
      {"portmapper", Rpc(0, 2, 100000), false},
      {"reply", Rpc(1, 2, 100003), false},
      {"RPC version 1", Rpc(0, 1, 100003), false},
      {"RPC version 4", Rpc(0, 4, 100003), false},
      {"NFS ACL program", Rpc(0, 2, 100227), false},
      {"text", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> udp = FlowTo(kTransportUdp, 2049);
    udp->Send(0, c.call);
    EXPECT_EQ(ProtocolNames(udp->app_stack), c.nfs ? "IP UDP NFS" : "IP UDP") << c.what;
    lyx::intrusive_ptr<Wire> tcp = FlowTo(kTransportTcp, 2049);
    tcp->Send(0, RecordMarked(c.call));
    EXPECT_EQ(ProtocolNames(tcp->app_stack), c.nfs ? "IP TCP NFS" : "IP TCP") << c.what;
  }
}

TEST_F(NfsTest, ATcpCallInPiecesIsDecidedAtItsTwentiethByte) {
  const std::string framed = RecordMarked(Rpc(0, 2, 100003));
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 2049);
  EXPECT_EQ(w->Send(0, framed.substr(0, 3)), kMoreData);
  EXPECT_EQ(w->Send(0, framed.substr(3, 16)), kMoreData);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
  EXPECT_EQ(w->Send(0, framed.substr(19, 1)), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP NFS");
}

TEST_F(NfsTest, ShortDatagramsAndServerFirstAreRefused) {
  for (size_t n : {0u, 1u, 15u}) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 2049);
    w->Send(0, Rpc(0, 2, 100003).substr(0, n));
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP") << n;
  }
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 2049);
  w->Send(1, Rpc(0, 2, 100003));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP");
}

TEST_F(NfsTest, TheRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
  PluginEntries<NfsInspector>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
}

TEST_F(NfsTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<NfsInspector>(rig.ports.get(), 2u);
}

}  // namespace
}  // namespace zorv::testing
