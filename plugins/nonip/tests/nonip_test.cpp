// The non-IP ethertypes under eth, driven directly on the test thread.
#include <gtest/gtest.h>

#include <string>

#include "nonip_inspector.h"
#include "testkit/eth_rig.h"
#include "framework/log.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using pktbuild::Bytes;
using testing::CurrentName;
using testing::EthThread;
using testing::Frame;
using testing::Names;
using testing::UpperLayer;

using NonIp = PluginEntries<NonIpInspector>;

// nonip created and bound on the test thread (after whatever the test
// bound before it) until Exit.
class NonIpThread {
 public:
  NonIpThread() {
    EXPECT_TRUE(NonIpInspector::InitPlugin());
    EXPECT_TRUE(NonIp::CreateInstance());
    EXPECT_TRUE(NonIp::RegisterInterfaces());
    EXPECT_TRUE(NonIp::BindInstance());
  }
  ~NonIpThread() { Exit(); }
  void Exit() { NonIp::DestroyInstance(); }
  NonIpInspector* nonip() const { return ThreadInstance<NonIpInspector>(); }
};

class NonIpTest : public ::testing::Test {
 protected:
  // ipv6 registers its name from its own initialisation.
  static void SetUpTestSuite() { RegisterProtocol("IPV6"); }
  uint32_t Classify(const Bytes& frame) {
    packet = PktInfo(frame.data(), static_cast<uint32_t>(frame.size()), 0, nullptr);
    return eth.eth()->Classify(packet, conn);
  }
  // A stand-in for ipv6: its own Inspect on 0x86DD, pushing IPV6.
  UpperLayer* BindIpv6() {
    ipv6 = new (kLocalPool) UpperLayer(kKeep, GetProtocolId("IPV6"));
    ipv6_claimed = eth.demux()->Insert(0x86DD, InspectorCallback(ipv6.get()));
    return ipv6.get();
  }
  void ExitIpv6() { eth.demux()->Erase(0x86DD, ipv6.get()); }

  EthThread eth;
  lyx::intrusive_ptr<Conn> conn;
  PktInfo packet;
  lyx::intrusive_ptr<UpperLayer> ipv6;
  bool ipv6_claimed = false;
};

TEST_F(NonIpTest, EachClaimedEthertypeIsNamedAboveEth) {
  NonIpThread nonip;
  struct Case {
    uint16_t type;
    const char* name;
  } cases[] = {
      {0x0805, "X.25"},    {0x0806, "ARP"},     {0x8035, "RARP"},   {0x809B, "APPLTALK"}, {0x80F3, "APPLARP"},
      {0x8137, "IPX"},     {0x86DD, "IPV6"},    {0x8809, "SLOW"},   {0x883E, "WCCP"},     {0x8863, "PPPDISC"},
      {0x8864, "PPPSESS"}, {0x8847, "MPLSUC"},  {0x8848, "MPLSMC"}, {0x884C, "ATMMPOA"},  {0x8884, "ATMFATE"},
  };
  EXPECT_EQ(eth.demux()->size(), 15u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(GetProtocolId(c.name), 0);
    EXPECT_EQ(Classify(Frame(c.type, Bytes(46, 0xFF))), uint32_t{kDone});
    EXPECT_EQ(Names(conn->app_stack), std::string("ETH ") + c.name);
    EXPECT_EQ(CurrentName(conn->app_stack), c.name);
    EXPECT_EQ(eth.demux()->Owner(c.type), nonip.nonip());
  }
}

TEST_F(NonIpTest, AnArpFrameReadsEthArp) {
  NonIpThread nonip;
  const pktbuild::MacAddress a{2, 0, 0, 0, 0, 1}, b{2, 0, 0, 0, 0, 2};
  const Bytes arp = pktbuild::Arp(false, a, pktbuild::Ip("10.0.0.1"), b, pktbuild::Ip("10.0.0.2"));
  EXPECT_EQ(Classify(Frame(0x0806, arp)), uint32_t{kDone});
  EXPECT_EQ(Names(conn->app_stack), "ETH ARP");
  EXPECT_EQ(CurrentName(conn->app_stack), "ARP");
}

TEST_F(NonIpTest, PayloadsAreNeverLookedAt) {
  NonIpThread nonip;
  // A PPP session frame with nothing, or garbage, behind the ethertype.
  for (const Bytes& payload : {Bytes(), Bytes(1, 0x21), Bytes(1500, 0xC0)}) {
    EXPECT_EQ(Classify(Frame(0x8864, payload)), uint32_t{kDone});
    EXPECT_EQ(Names(conn->app_stack), "ETH PPPSESS");
  }
}

TEST_F(NonIpTest, TagsAreUnwrappedByEthNotByNonIp) {
  NonIpThread nonip;
  EXPECT_EQ(eth.demux()->Find(0x8100), nullptr);
  EXPECT_EQ(Classify(Frame(0x0806, Bytes(28), {1, 2})), uint32_t{kDone});
  EXPECT_EQ(Names(conn->app_stack), "ETH ARP");
}

TEST_F(NonIpTest, Ipv6BoundFirstKeepsIpv6FramesAndNonIpsExitLeavesItsEntry) {
  UpperLayer* layer = BindIpv6();
  ASSERT_TRUE(ipv6_claimed);
  NonIpThread nonip;
  EXPECT_EQ(eth.demux()->Owner(0x86DD), layer);

  EXPECT_EQ(Classify(Frame(0x86DD, Bytes(40))), uint32_t{kKeep});
  EXPECT_EQ(layer->calls, 1);
  EXPECT_EQ(Names(conn->app_stack), "ETH IPV6");

  // nonip leaves the thread first: its fourteen entries go, ipv6's stays.
  nonip.Exit();
  EXPECT_EQ(eth.demux()->size(), 1u);
  EXPECT_EQ(eth.demux()->Owner(0x86DD), layer);
  EXPECT_EQ(Classify(Frame(0x86DD, Bytes(40))), uint32_t{kKeep});
  EXPECT_EQ(layer->calls, 2);
  EXPECT_EQ(Classify(Frame(0x0806, Bytes(28))), uint32_t{kDone});
  EXPECT_EQ(Names(conn->app_stack), "ETH");
  ExitIpv6();
}

TEST_F(NonIpTest, NonIpBoundFirstOnlyNamesIpv6FramesAndIpv6sExitLeavesItsEntry) {
  NonIpThread nonip;
  UpperLayer* layer = BindIpv6();
  EXPECT_FALSE(ipv6_claimed);
  EXPECT_EQ(ipv6->RefCount(), 1);  // the losing insertion keeps nothing

  EXPECT_EQ(Classify(Frame(0x86DD, Bytes(40))), uint32_t{kDone});
  EXPECT_EQ(layer->calls, 0);
  EXPECT_EQ(Names(conn->app_stack), "ETH IPV6");

  ExitIpv6();
  EXPECT_EQ(eth.demux()->Owner(0x86DD), nonip.nonip());
  nonip.Exit();
  EXPECT_TRUE(eth.demux()->empty());
}

TEST(NonIpWithoutEth, BindingWarnsAndExitIsHarmless) {
  ASSERT_EQ(InterfaceBroker::GetInterface(kModuleEth, kIfaceDemux), nullptr);
  SetLogFlags(kLogWarning);
  ::testing::internal::CaptureStderr();
  {
    NonIpThread nonip;
    EXPECT_EQ(nonip.nonip()->protocol_id(1), GetProtocolId("ARP"));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  SetLogFlags(0);
  EXPECT_NE(log.find("zorv::NonIpInspector::Initialize"), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to get EthStore"), std::string::npos) << log;
}

TEST(NonIpWithoutEth, AllocationFailureMeansNoInstance) {
  testing::HeapExhausted no_heap;
  EXPECT_FALSE(NonIp::CreateInstance());
  EXPECT_EQ(ThreadInstance<NonIpInspector>(), nullptr);
  EXPECT_EQ(LastError(), kErrorNoMemory);
}

}  // namespace
}  // namespace zorv
