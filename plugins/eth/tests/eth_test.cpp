// The Ethernet layer driven directly on the test thread.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testkit/eth_rig.h"
#include "zorv/attribute.h"
#include "zorv/classification.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using pktbuild::Bytes;
using testing::CurrentName;
using testing::EthThread;
using testing::Frame;
using testing::Names;
using testing::UpperLayer;

Bytes Cut(Bytes frame, size_t size) {
  frame.resize(size);
  return frame;
}

class EthTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"IP", "IPV6", "TCP"}) RegisterProtocol(name);
  }
  void TearDown() override {
    SetAttributeSink(nullptr, nullptr);
    UnsubscribeAttribute("eth.hdr");
  }

  // Adds a layer above for `type`; the demultiplexer keeps it alive.
  UpperLayer* Above(uint16_t type, uint32_t answer, const char* name = nullptr) {
    UpperLayer* layer = new (kLocalPool) UpperLayer(answer, name ? GetProtocolId(name) : 0);
    EXPECT_TRUE(thread.demux()->Insert(type, InspectorCallback(layer)));
    return layer;
  }

  uint32_t Classify(const Bytes& frame) {
    packet = PktInfo(frame.data(), static_cast<uint32_t>(frame.size()), 0, nullptr);
    return thread.eth()->Classify(packet, conn);
  }

  EthThread thread;
  lyx::intrusive_ptr<Conn> conn;
  PktInfo packet;
};

TEST_F(EthTest, FramingHandsThePayloadOffsetToTheEntryOfTheInnerType) {
  UpperLayer* ip = Above(0x0800, 0x80, "IP");
  UpperLayer* ip6 = Above(0x86DD, 0x80, "IPV6");
  struct Case {
    const char* what;
    Bytes frame;
    UpperLayer* layer;  // null: nobody is called
    uint32_t offset;
    uint32_t result;
  } cases[] = {
      {"14 bytes of IPv4", Frame(0x0800), ip, 14, 0x80},
      {"two tags around IPv6", Frame(0x86DD, Bytes(40), {5, 6}), ip6, 22, 0x80},
      {"18 bytes with one tag: empty payload", Frame(0x0800, {}, {7}), ip, 18, 0x80},
      {"service tag is an ethertype", Frame(0x88A8, Bytes(8)), nullptr, 0, 0x80},
      {"tag inside the last type field", Frame(0x8100, {}, {7}), nullptr, 0, 0x8000},
      {"tag without its type field", Cut(Frame(0x0800, {}, {7}), 17), nullptr, 0, 0x8000},
      {"tag without room for a type field", Cut(Frame(0x0800, {}, {7}), 16), nullptr, 0, 0x8000},
      {"13 bytes", Bytes(13), nullptr, 0, 0x8000},
      {"nothing", Bytes(), nullptr, 0, 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int ip_calls = ip->calls, ip6_calls = ip6->calls;
    EXPECT_EQ(Classify(c.frame), c.result);
    EXPECT_EQ(ip->calls - ip_calls + ip6->calls - ip6_calls, c.layer ? 1 : 0);
    if (c.layer) {
      EXPECT_EQ(c.layer->offset_seen, c.offset);
      EXPECT_EQ(c.layer->parent_seen, nullptr);
      EXPECT_EQ(c.layer->conn_seen, thread.eth()->default_conn.get());
    }
  }
}

TEST_F(EthTest, MalformedFramesLeaveTheConnectionArgumentAndThePacketAlone) {
  lyx::intrusive_ptr<Conn> other(new (kLocalPool) Conn());
  other->app_stack.Push(GetProtocolId("TCP"), true);
  for (const Bytes& frame : {Bytes(13), Frame(0x8100, {}, {1})}) {
    conn = other;
    ThrowError(kErrorNone);
    packet = PktInfo(frame.data(), static_cast<uint32_t>(frame.size()), 0, nullptr);
    EXPECT_EQ(thread.eth()->Inspect(nullptr, packet, other->tuple, conn), 0x8000u);
    EXPECT_EQ(LastError(), 22);
    EXPECT_EQ(conn.get(), other.get());
    EXPECT_EQ(Names(other->app_stack), "TCP");
    EXPECT_EQ(packet.offset, 0u);
  }
}

TEST_F(EthTest, TagsUpToTheLastByteAreMalformedAtEverySize) {
  // Addresses followed by nothing but 0x8100 fields, each frame exactly as
  // long as its bytes (reads past them would be caught by the sanitiser).
  for (size_t size = 0; size <= 64; ++size) {
    Bytes frame(size, 0x00);
    for (size_t i = 12; i + 1 < size; i += 2) {
      frame[i] = 0x81;
      frame[i + 1] = 0x00;
    }
    EXPECT_EQ(Classify(frame), 0x8000u) << size;
  }
}

TEST_F(EthTest, AnUnregisteredEthertypeReadsEthAlone) {
  conn = new (kLocalPool) Conn();  // a foreign argument is replaced
  EXPECT_EQ(Classify(Frame(0x0806, Bytes(28))), 0x80u);
  EXPECT_EQ(conn.get(), thread.eth()->default_conn.get());
  EXPECT_EQ(Names(conn->app_stack), "ETH");
  EXPECT_EQ(CurrentName(conn->app_stack), "ETH");
  EXPECT_EQ(Conn::l_active_conn, conn.get());
}

TEST_F(EthTest, EveryFrameStartsFromAFreshClassificationConnection) {
  Conn* c = thread.eth()->default_conn.get();
  c->app_stack.Push(GetProtocolId("TCP"), true);
  c->app_word = 9;
  c->state = 0x82;
  c->flags &= ~uint32_t{ConnFlags::Decapsulate};
  EXPECT_EQ(Classify(Frame(0x1234)), 0x80u);
  EXPECT_EQ(Names(c->app_stack), "ETH");
  EXPECT_EQ(c->app_word, 0u);
  EXPECT_EQ(c->state, 1);
  EXPECT_EQ(c->flags & ConnFlags::PolicyMask, Conn::l_default_policy & ConnFlags::PolicyMask);
}

TEST_F(EthTest, EthGoesBelowWhatTheLayerAboveLeftUnlessItIsFirstAlready) {
  const int32_t eth = GetProtocolId("ETH"), ip = GetProtocolId("IP"), tcp = GetProtocolId("TCP");
  UpperLayer* layer = Above(0x0800, 0x02, "TCP");

  // The layer above names the classification connection: [TCP] -> [ETH, TCP].
  EXPECT_EQ(Classify(Frame(0x0800, Bytes(20))), 0x02u);
  EXPECT_EQ(Names(conn->app_stack), "ETH TCP");
  EXPECT_EQ(CurrentName(conn->app_stack), "TCP");

  // tcp moved the packet to its own connection listing [IP, TCP].
  layer->own_conn = new (kLocalPool) Conn();
  layer->own_conn->app_stack.Push(ip, false);
  layer->id = 0;
  layer->own_conn->app_stack.Push(tcp, true);
  EXPECT_EQ(Classify(Frame(0x0800, Bytes(20))), 0x02u);
  EXPECT_EQ(conn.get(), layer->own_conn.get());
  EXPECT_EQ(Names(conn->app_stack), "ETH IP TCP");
  EXPECT_EQ(CurrentName(conn->app_stack), "TCP");

  // Its list already reads ETH first: nothing is added.
  EXPECT_EQ(Classify(Frame(0x0800, Bytes(20))), 0x02u);
  EXPECT_EQ(Names(conn->app_stack), "ETH IP TCP");

  // Only the first entry is compared.
  layer->own_conn->app_stack.clear();
  layer->own_conn->app_stack.Push(ip, false);
  layer->own_conn->app_stack.Push(eth, true);
  EXPECT_EQ(Classify(Frame(0x0800, Bytes(20))), 0x02u);
  EXPECT_EQ(Names(conn->app_stack), "ETH IP ETH");
}

TEST_F(EthTest, ASubscriberGetsTheUntaggedHeaderAndKeepsEveryFrameFlowing) {
  std::vector<Bytes> seen;
  SetAttributeSink(
      [](void* context, void*, const char* name, const uint8_t* value, uint64_t length, int32_t, int32_t) {
        if (std::strcmp(name, "eth.hdr") == 0) static_cast<std::vector<Bytes>*>(context)->emplace_back(value, value + length);
      },
      &seen);
  ASSERT_TRUE(SubscribeAttribute("eth.hdr"));
  EXPECT_GT(thread.eth()->hdr_attr, 0);
  Above(0x86DD, 0x02, "IPV6");

  const Bytes tagged = Frame(0x86DD, Bytes(40), {5, 6});
  EXPECT_EQ(Classify(tagged), 0x02u | 0x10u);
  EXPECT_TRUE(conn->state & 0x10);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], Bytes(tagged.begin(), tagged.begin() + 14));

  EXPECT_EQ(Classify(Frame(0x88A8)), 0x80u | 0x10u);
  EXPECT_EQ(Classify(Bytes(10)), 0x8000u);
  EXPECT_EQ(seen.size(), 2u);

  ASSERT_TRUE(UnsubscribeAttribute("eth.hdr"));
  EXPECT_EQ(thread.eth()->hdr_attr, 0);
  EXPECT_EQ(Classify(Frame(0x88A8)), 0x80u);
}

TEST_F(EthTest, TheEngineReachesEthForLinkTypeZeroWhileItIsBound) {
  Classification* c = Classification::Instance();
  ASSERT_NE(c, nullptr);
  const Bytes frame = Frame(0x0806, Bytes(28));
  Conn* classified = nullptr;
  auto observe = [](void* context, int32_t, const PktInfo&, Conn* conn, uint32_t, uint32_t) {
    *static_cast<Conn**>(context) = conn;
  };
  EXPECT_EQ(c->ClassifyPacket(0, frame.data(), static_cast<uint32_t>(frame.size()), observe, &classified), 0x80u);
  ASSERT_EQ(classified, c->conn());
  EXPECT_EQ(Names(c->conn()->app_stack), "ETH");
}

// A frame too short for an Ethernet header is left unnamed, whatever the
// frame before it was named: nothing of one packet shows in the next.
TEST_F(EthTest, AFrameTooShortAfterANamedOneIsLeftUnnamed) {
  Classification* c = Classification::Instance();
  ASSERT_NE(c, nullptr);
  const Bytes named = Frame(0x0806, Bytes(28));
  ASSERT_EQ(c->ClassifyPacket(0, named.data(), static_cast<uint32_t>(named.size()), nullptr, nullptr), 0x80u);
  ASSERT_EQ(Names(c->conn()->app_stack), "ETH");
  const Bytes cut(named.begin(), named.begin() + 4);
  c->ClassifyPacket(0, cut.data(), static_cast<uint32_t>(cut.size()), nullptr, nullptr);
  EXPECT_TRUE(c->conn()->app_stack.empty());
  EXPECT_EQ(c->conn()->app_stack.Current(), 0);
}

TEST(EthLifecycle, ThreadExitWithdrawsEverythingItInstalled) {
  {
    EthThread thread;
    EXPECT_NE(thread.demux(), nullptr);
    EXPECT_EQ(thread.eth()->protocol_id(), GetProtocolId("ETH"));
    EXPECT_EQ(thread.eth()->default_conn.get(), Classification::Instance()->conn());
  }
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleEth, kIfaceDemux), nullptr);
  EXPECT_EQ(ThreadInstance<EthInspector>(), nullptr);
  // Link type 0 has no classifier any more: the frame is left unnamed.
  const Bytes frame = Frame(0x0806);
  Classification* c = Classification::Instance();
  EXPECT_EQ(c->ClassifyPacket(0, frame.data(), static_cast<uint32_t>(frame.size()), nullptr, nullptr), 0u);
  EXPECT_TRUE(c->conn()->app_stack.empty());
  EXPECT_FALSE(AttributeMgr::Unregister("eth.hdr"));  // nothing left registered
}

TEST(EthLifecycle, AllocationFailureMeansNoInstance) {
  ASSERT_TRUE(EthInspector::InitPlugin());
  {
    testing::HeapExhausted no_heap;
    EXPECT_FALSE(PluginEntries<EthInspector>::CreateInstance());
  }
  EXPECT_EQ(ThreadInstance<EthInspector>(), nullptr);
  EXPECT_EQ(LastError(), 12);
}

TEST(EthLifecycle, NoClassificationConnectionMeansNoInstance) {
  ASSERT_TRUE(EthInspector::InitPlugin());
  // A fresh engine instance whose classification connection cannot be had;
  // the eth instance itself still fits.
  SetThreadInstance(5);
  SetHeapLimit(testing::LiveHeapBytes() + static_cast<int64_t>(sizeof(EthInspector) + sizeof(uint64_t)));
  ThrowError(kErrorNone);
  EXPECT_EQ(Classification::Instance(), nullptr);
  EXPECT_FALSE(PluginEntries<EthInspector>::CreateInstance());
  SetHeapLimit(0);
  EXPECT_EQ(LastError(), 12);
  EXPECT_EQ(ThreadInstance<EthInspector>(), nullptr);
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleEth, kIfaceDemux), nullptr);
  SetThreadInstance(0);
}

}  // namespace
}  // namespace zorv
