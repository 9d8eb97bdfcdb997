// The hulu plug-in on the test thread: the reading of a Flash media
// server's answer, and the pairs that findings register with a host-pair
// registry of the test's own, with the checks on what a finding and an
// event may carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "engine_fixture.h"
#include "hulu_inspector.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/plugin.h"
#include "framework/rtmp/host_pairs.h"
#include "zorv/sync_events.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

struct RecordingPairs : IRegisterHostPair {
  struct Pair {
    IpAddr client;
    IpAddr server;
    int32_t id;
  };
  bool Register(const IpAddr& client, const IpAddr& server, int32_t id) override {
    pairs.push_back(Pair{client, server, id});
    return true;
  }
  std::vector<Pair> pairs;
};

int Read(const std::string& body, IpAddr* out = nullptr) {
  FlowBuffer b;
  EXPECT_TRUE(b.Append(body.data(), body.size()));
  IpAddr server;
  const int r = HuluInspector::ReadFcsServer(b, 0, server);
  if (out) *out = server;
  return r;
}

TEST(HuluFcs, TheServerOfTheIpElement) {
  IpAddr server;
  EXPECT_EQ(Read("<?xml version=\"1.0\"?><fcs><ip>198.51.100.23</ip></fcs>", &server), 1);
  EXPECT_EQ(server, IpAddr(0, 0xC6336417));
  EXPECT_EQ(Read("<?xml?><fcs><ip>2001:db8::5</ip></fcs>", &server), 1);
  EXPECT_EQ(server, IpAddr(0x20010db800000000ull, 5));
  struct Case {
    std::string body;
    int result;
  };
  const Case cases[] = {
      {"<?xml?><fcs><ip>10.0.0.300</ip></fcs>", -1},          // not an address
      {"<?xml?><fcs><ip>198.51.100.23</fcs>", -1},            // no closing tag
      {"<?xml?><fcs><ip></ip></fcs>", -1},
      {"<?xml?><fcs><ip>" + std::string(46, '1') + "</ip>", -1},  // longer than any address: not copied
      {"<?xml?><fcs><ip>0000:0000:0000:0000:0000:ffff:198.51.100.230</ip>", -1},  // 45 bytes, read, not parsed here
      {"<?xml?><ip>198.51.100.23</ip>", 0},                   // no fcs element
      {"<?xml?><fcs>198.51.100.23</fcs>", 0},                 // no ip element
      {"<html><fcs><ip>198.51.100.23</ip></fcs>", 0},         // not XML
      {"<?xm", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.body), c.result) << c.body;
}

class HuluTest : public ::testing::Test {
 protected:
  HuluTest() {
    static const bool ready = HuluInspector::InitPlugin();
    EXPECT_TRUE(ready);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtmp, kIfaceHostPairs, static_cast<IRegisterHostPair*>(&pairs_)));
    EXPECT_TRUE(PluginEntries<HuluInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<HuluInspector>::BindInstance());
  }
  ~HuluTest() override {
    PluginEntries<HuluInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleRtmp, kIfaceHostPairs, static_cast<IRegisterHostPair*>(&pairs_));
  }
  HuluInspector* own() const { return ThreadInstance<HuluInspector>(); }

  EventDelivery delivery_;
  RecordingPairs pairs_;
};

TEST_F(HuluTest, ADnsAnswerRegistersOnePairPerServer) {
  DnsAnswer answer;
  for (uint32_t a : {0xCB00711Fu, 0xE0000001u, 0xCB007120u, 0xCB007121u}) answer.addresses.push_back(IpAddr(0, a));
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  tuple.src = IpAddr(0, 0xC0000235);
  tuple.dst = IpAddr(0, 0x0A050002);
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  EXPECT_EQ(own()->OnDnsAnswer(&answer, packet, tuple, conn), kNoMatch);
  DeliverPendingEvents();
  // The multicast address is left out.
  ASSERT_EQ(pairs_.pairs.size(), 3u);
  EXPECT_EQ(pairs_.pairs[0].client, IpAddr(0, 0x0A050002));
  EXPECT_EQ(pairs_.pairs[0].server, IpAddr(0, 0xCB00711F));
  EXPECT_EQ(pairs_.pairs[2].server, IpAddr(0, 0xCB007121));
  EXPECT_EQ(pairs_.pairs[1].id, own()->hulu_id());
}

TEST_F(HuluTest, EventsThatAreNotAClientAndServersRegisterNothing) {
  const IpAddr client(0, 0x0A050002);
  const IpAddr group(0, 0xE0000001);
  EXPECT_FALSE(HuluInspector::PostHostPairs(client, &group, 1));
  const IpAddr broadcast(0, 0xFFFFFFFF);
  EXPECT_FALSE(HuluInspector::PostHostPairs(client, &broadcast, 1));
  EXPECT_FALSE(HuluInspector::PostHostPairs(client, nullptr, 0));
  // From another poster: one address and a half, a client alone, an
  // unspecified server.
  uint8_t ragged[24] = {};
  ASSERT_TRUE(PostSyncEvent(HuluInspector::kPairEvent, ragged, sizeof ragged));
  ASSERT_TRUE(PostSyncEvent(HuluInspector::kPairEvent, &client, sizeof client));
  const IpAddr unspecified[2] = {client, IpAddr()};
  ASSERT_TRUE(PostSyncEvent(HuluInspector::kPairEvent, unspecified, sizeof unspecified));
  DeliverPendingEvents();
  EXPECT_TRUE(pairs_.pairs.empty());
}

TEST_F(HuluTest, EveryServerOfALongAnswerIsRegistered) {
  // 40 servers, then 1,000 (a long answer over TCP): each pair, the last
  // one too.
  const IpAddr client(0, 0x0A050002);
  for (uint32_t n : {40u, 1000u}) {
    std::vector<IpAddr> servers;
    for (uint32_t i = 0; i < n; ++i) servers.push_back(IpAddr(0, 0xCB000000 + (n << 12) + i));
    pairs_.pairs.clear();
    ASSERT_TRUE(HuluInspector::PostHostPairs(client, servers.data(), servers.size()));
    DeliverPendingEvents();
    ASSERT_EQ(pairs_.pairs.size(), n);
    EXPECT_EQ(pairs_.pairs.back().server, servers.back());
  }
}

}  // namespace
}  // namespace zorv::testing
