// ip under eth on one thread, as the engine runs them for Ethernet frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "eth_inspector.h"
#include "ip_inspector.h"
#include "pktbuild/packet.h"
#include "zorv/classification.h"
#include "zorv/configuration.h"
#include "zorv/protocol.h"

namespace zorv {
namespace {

using pktbuild::Bytes;
using pktbuild::Ip;

struct Seen {
  uint32_t end = 0;
  uint32_t result = 0;
  std::vector<std::string> names;
};

void Observe(void* context, int32_t, const PktInfo& packet, Conn* conn, uint32_t result, uint32_t) {
  auto* s = static_cast<Seen*>(context);
  s->end = packet.end;
  s->result = result;
  s->names.clear();
  if (conn)
    for (int32_t id : conn->app_stack) s->names.push_back(GetProtocolName(id) ? GetProtocolName(id) : "?");
}

class IpUnderEth : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool ok = EthInspector::InitPlugin() && IpInspector::InitPlugin();
    ASSERT_TRUE(ok);
    ASSERT_TRUE(PluginEntries<EthInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<IpInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<EthInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<IpInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<EthInspector>::BindInstance());
    ASSERT_TRUE(PluginEntries<IpInspector>::BindInstance());
  }
  void TearDown() override {
    Configuration::Update("ip.defrag", "0");
    PluginEntries<IpInspector>::DestroyInstance();
    PluginEntries<EthInspector>::DestroyInstance();
  }

  Seen Run(const Bytes& frame) {
    Seen s;
    Classification::Instance()->ClassifyPacket(Classification::kEthernet, frame.data(),
                                               static_cast<uint32_t>(frame.size()), &Observe, &s);
    return s;
  }
};

Bytes Frame(const Bytes& ip) {
  Bytes f = pktbuild::Ethernet(pktbuild::MacFor(Ip("10.0.0.2")), pktbuild::MacFor(Ip("10.0.0.1")),
                               pktbuild::kEtherIpv4, ip);
  if (f.size() < 60) f.resize(60, 0xEE);  // the minimum frame, padded
  return f;
}

TEST_F(IpUnderEth, PaddedFrameReadsEthIpAndTheNamedProtocol) {
  Seen s = Run(Frame(pktbuild::Ipv4(Ip("10.0.0.1"), Ip("224.0.0.5"), 89, Bytes(20, 1))));
  EXPECT_EQ(s.end, 14u + 40u);
  EXPECT_EQ(s.result, kDone);
  EXPECT_EQ(s.names, (std::vector<std::string>{"ETH", "IP", "OSPF"}));

  s = Run(Frame(pktbuild::Ipv4(Ip("10.0.0.1"), Ip("224.0.0.1"), 2, Bytes(8, 0))));
  EXPECT_EQ(s.names, (std::vector<std::string>{"ETH", "IP", "IGMP"}));
}

TEST_F(IpUnderEth, MalformedIpHeaderInAFrame) {
  Bytes ip = pktbuild::Ipv4(Ip("10.0.0.1"), Ip("10.0.0.2"), 89, Bytes(20, 1));
  ip[3] = 10;  // total length below the header
  Seen s = Run(Frame(ip));
  EXPECT_EQ(s.result & kMalformed, kMalformed);
  EXPECT_EQ(ThreadInstance<IpInspector>()->counter(IpInspector::kTruncated), 1u);
}

TEST_F(IpUnderEth, FragmentedDatagramInFramesIsNamedOnceWhole) {
  ASSERT_TRUE(Configuration::Update("ip.defrag", "1"));
  Bytes body(3000, 0x5A);
  std::vector<Seen> seen;
  for (uint32_t at = 0; at < body.size(); at += 1480) {
    pktbuild::Ipv4Fields f;
    f.id = 77;
    f.fragment_offset = static_cast<uint16_t>(at);
    uint32_t n = std::min<uint32_t>(1480, static_cast<uint32_t>(body.size()) - at);
    f.more_fragments = at + n < body.size();
    seen.push_back(Run(Frame(pktbuild::Ipv4(Ip("10.0.0.1"), Ip("10.0.0.2"), 89,
                                            Bytes(body.begin() + at, body.begin() + at + n), f))));
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.back().end, 3020u);  // the rebuilt datagram, from offset 0
  EXPECT_EQ(seen.back().names, (std::vector<std::string>{"ETH", "IP", "OSPF"}));
  EXPECT_EQ(ThreadInstance<IpInspector>()->counter(IpInspector::kFragDequeue), 1u);
}

}  // namespace
}  // namespace zorv
