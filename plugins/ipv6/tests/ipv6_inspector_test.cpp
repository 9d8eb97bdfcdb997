// The IPv6 layer driven on the test thread: the extension walk, the layer
// above and the protocol lists, malformed headers, reassembly through the
// inspector, IPv6 in IP and Teredo hand-back, and what it publishes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "ipv6_inspector.h"
#include "pktbuild/packet.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/configuration.h"
#include "framework/ip_layer_helpers.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"
#include "testkit/first_call_rig.h"

namespace zorv {
namespace {

using pktbuild::Bytes;
using pktbuild::Ip;

std::vector<std::string> NamesOf(const Conn* conn) {
  std::vector<std::string> out;
  for (int32_t id : conn->app_stack) out.push_back(GetProtocolName(id) ? GetProtocolName(id) : "?");
  return out;
}

// The layer above: records what it was handed; with `own` set it moves the
// packet to a connection of its own and names it, as a transport does.
struct Upper : Inspector {
  uint32_t Inspect(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    offset = packet.offset;
    end = packet.end;
    seen = tuple;
    payload.assign(packet.data + packet.offset, packet.data + packet.end);
    if (own) {
      conn = own;
      own->app_stack.Push(name, true);
    }
    return kDone;
  }
  int calls = 0;
  uint32_t offset = 0, end = 0;
  Tuple seen;
  Bytes payload;
  lyx::intrusive_ptr<Conn> own;
  int32_t name = 0;
};

// A parent that records the callbacks asked of it.
struct RecordingParent : ParentDpi {
  void AddCallback(lyx::intrusive_ptr<Conn>&, uint32_t direction, InspectorCallback callback, uint32_t event) override {
    directions.push_back(direction);
    events.push_back(event);
    callbacks.push_back(callback);
  }
  std::vector<uint32_t> directions, events;
  std::vector<InspectorCallback> callbacks;
};

// The Ethernet classifier for the hand-back tests: gives every frame to
// `handler` on `conn`, as the transport below a tunnel would.
struct TunnelFeeder : Inspector, IClassify {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& c) override {
    c = conn;
    Conn::l_active_conn = conn.get();
    return handler(parent, packet, conn->tuple, c);
  }
  InspectorCallback handler;
  lyx::intrusive_ptr<Conn> conn;
  ParentDpi* parent = nullptr;
};

void InitOnce() {
  // The thread's classification entry lives as long as the thread: made
  // here, before any heap figure is taken.
  static bool ok = Ipv6Inspector::InitPlugin() && RegisterProtocol("ETH") && Classification::Instance();
  ASSERT_TRUE(ok);
}

pktbuild::Ipv6Extension Ext(uint8_t type, const Bytes& body) { return {type, body}; }
// Hop-by-hop with length byte 0 (8 bytes), AH with length byte 4 (24
// bytes), destination options with length byte 1 (16 bytes).
pktbuild::Ipv6Extension HopByHop8() { return {0, {0, 1, 4, 0, 0, 0, 0}}; }
pktbuild::Ipv6Extension Auth24() {
  Bytes b(23, 0x11);
  b[0] = 4;
  return {51, b};
}
pktbuild::Ipv6Extension DestOptions16() {
  Bytes b(15, 0);
  b[0] = 1;
  b[1] = 1;
  b[2] = 12;
  return {60, b};
}

Bytes V6(uint8_t proto, const Bytes& payload, std::vector<pktbuild::Ipv6Extension> ext = {}) {
  pktbuild::Ipv6Fields f;
  f.extensions = std::move(ext);
  return pktbuild::Ipv6(Ip("2001:db8::1"), Ip("2001:db8::2"), proto, payload, f);
}
Bytes V6Fragment(uint32_t id, uint16_t offset, bool more, const Bytes& data) {
  return V6(17, data, {pktbuild::Fragment(offset, more, id)});
}

class Ipv6Test : public ::testing::Test {
 protected:
  void SetUp() override {
    InitOnce();
    Configuration::Update("ipv6.defrag", "0");
    saved_policy_ = Conn::l_default_policy;
    baseline_ = testing::LiveHeapBytes();
    store_ = new (kLocalPool) IpPortRuleStore(SyncEventId::None);
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleEth, kIfaceDemux, &eth_));
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceDemux, &ip_demux_));
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, store_.get()));
    Start();
    upper_ = new (kLocalPool) Upper();
    conn_ = Classification::Instance()->conn();
  }
  void TearDown() override {
    Configuration::Update("ipv6.defrag", "0");
    Conn::l_default_policy = saved_policy_;
    Conn::l_active_conn = nullptr;
    conn_->app_stack.clear();
    conn_.reset();
    upper_.reset();
    v6_ = nullptr;
    PluginEntries<Ipv6Inspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleEth, kIfaceDemux, &eth_);
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceDemux, &ip_demux_);
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store_.get());
    eth_.Clear();
    ip_demux_.Clear();
    store_.reset();
    EXPECT_EQ(testing::LiveHeapBytes(), baseline_);
  }
  void Start() {
    ASSERT_TRUE(PluginEntries<Ipv6Inspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<Ipv6Inspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<Ipv6Inspector>::BindInstance());
    v6_ = ThreadInstance<Ipv6Inspector>();
    ASSERT_NE(v6_, nullptr);
  }

  void Claim(uint8_t nh) { ASSERT_TRUE(v6_->demux().Insert(nh, InspectorCallback(upper_.get()))); }

  // Runs the packet through Classify, as the engine does for bare IPv6; the
  // bytes are copied to a block of exactly their size.
  uint32_t Classify(const Bytes& bytes, ParentDpi* parent = nullptr) {
    Bytes exact(bytes);
    PktInfo packet(exact.data(), static_cast<uint32_t>(exact.size()), 0, nullptr);
    lyx::intrusive_ptr<Conn> conn;
    uint32_t r;
    if (parent) {
      conn = conn_;
      ResetConn(conn.get());
      r = v6_->Inspect(parent, packet, conn->tuple, conn);
    } else {
      r = v6_->Classify(packet, conn);
    }
    last_end_ = packet.end;
    packet.Release();
    return r;
  }
  std::vector<std::string> Names() const { return NamesOf(conn_.get()); }
  uint64_t Count(Ipv6Inspector::Counter c) const { return v6_->counter(c); }

  EthertypeDemux eth_;
  IpProtocolDemux ip_demux_;
  lyx::intrusive_ptr<IpPortRuleStore> store_;
  Ipv6Inspector* v6_ = nullptr;
  lyx::intrusive_ptr<Upper> upper_;
  lyx::intrusive_ptr<Conn> conn_;
  uint32_t last_end_ = 0;
  uint32_t saved_policy_ = 0;
  int64_t baseline_ = 0;
};

TEST_F(Ipv6Test, TcpWithoutExtensionsReachesTheLayerAboveBelowItsOwnName) {
  upper_->own = new (kLocalPool) Conn();
  upper_->name = GetProtocolId("TCP");
  Claim(6);
  Bytes p = V6(6, Bytes(20, 7));
  EXPECT_EQ(Classify(p), kDone);
  EXPECT_EQ(upper_->calls, 1);
  EXPECT_EQ(upper_->offset, 40u);
  EXPECT_EQ(upper_->seen.proto, 6);
  EXPECT_EQ(upper_->seen.src, IpAddr(0x20010db800000000ull, 1));
  EXPECT_EQ(upper_->seen.dst, IpAddr(0x20010db800000000ull, 2));
  // The lower layer's names go below the transport's, in order.
  upper_->own->app_stack.PushFront(GetProtocolId("ETH"));
  EXPECT_EQ(NamesOf(upper_->own.get()), (std::vector<std::string>{"ETH", "IPV6", "TCP"}));
  EXPECT_EQ(Count(Ipv6Inspector::kFindProto), 1u);
  upper_->own.reset();
}

TEST_F(Ipv6Test, ExtensionHeadersAreWalkedAndPublished) {
  struct Got {
    std::vector<uint64_t> lengths;
  } got;
  SetAttributeSink([](void* context, void*, const char*, const uint8_t*, uint64_t length, int32_t,
                      int32_t) { static_cast<Got*>(context)->lengths.push_back(length); },
                   &got);
  ASSERT_TRUE(SubscribeAttribute("ipv6.hdr"));
  Claim(6);
  struct Case {
    const char* name;
    std::vector<pktbuild::Ipv6Extension> ext;
    uint32_t pos;
  };
  const Case cases[] = {
      {"hop-by-hop then AH", {HopByHop8(), Auth24()}, 72},
      {"AH then destination options", {Auth24(), DestOptions16()}, 80},
      {"routing", {Ext(43, Bytes(7, 0))}, 48},
      {"mobility", {Ext(135, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    got.lengths.clear();
    int before = upper_->calls;
    EXPECT_EQ(Classify(V6(6, Bytes(20, 1), c.ext)), kDone | kKeepAttributes);
    EXPECT_EQ(upper_->calls, before + 1);
    EXPECT_EQ(upper_->offset, c.pos);
    EXPECT_EQ(got.lengths, std::vector<uint64_t>{c.pos});
    EXPECT_EQ(conn_->state & kKeepAttributes, kKeepAttributes);
  }
  UnsubscribeAttribute("ipv6.hdr");
  SetAttributeSink(nullptr, nullptr);
}

TEST_F(Ipv6Test, LinkPaddingIsCutOff) {
  Claim(17);
  Bytes p = V6(17, Bytes(8, 3));
  Bytes padded = p;
  padded.resize(p.size() + 10, 0);
  EXPECT_EQ(Classify(padded), kDone);
  EXPECT_EQ(upper_->end, p.size());
  EXPECT_EQ(upper_->payload, Bytes(8, 3));
}

TEST_F(Ipv6Test, JumboPayloadLengthComesFromTheHopByHopOption) {
  Claim(17);
  const uint32_t jumbo = 70000;
  Bytes hbh = {0, 0xC2, 4};
  pktbuild::PutU32(hbh, jumbo);
  Bytes p = V6(17, Bytes(jumbo - 8, 5), {Ext(0, hbh)});
  p[4] = p[5] = 0;
  EXPECT_EQ(Classify(p), kDone);
  EXPECT_EQ(upper_->offset, 48u);
  EXPECT_EQ(upper_->end, 40u + jumbo);
  p.pop_back();  // the jumbo length runs past the capture
  EXPECT_EQ(Classify(p), kMalformed);
  EXPECT_EQ(upper_->calls, 1);
}

TEST_F(Ipv6Test, MalformedPacketsAreRefusedWithoutReadingPastThem) {
  Claim(6);
  Claim(17);
  Bytes good = V6(17, Bytes(8, 1));
  auto with = [&](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  auto bare = [&](uint8_t nh, const Bytes& after) {
    Bytes b = V6(nh, after);
    return b;
  };
  Bytes jumbo_bad = V6(17, Bytes(8, 1), {Ext(0, {0, 0xC2, 4, 0, 0, 0xFF, 0xFF})});
  jumbo_bad[4] = jumbo_bad[5] = 0;
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t result;
    int counter;  // -1: none of the header counters
  };
  const Case cases[] = {
      {"39 bytes", Bytes(good.begin(), good.begin() + 39), kMalformed, Ipv6Inspector::kCorruptLen},
      {"empty", Bytes(), kMalformed, Ipv6Inspector::kCorruptLen},
      {"version 4", with(good, 0, 0x45), kMalformed, Ipv6Inspector::kCorruptLen},
      {"payload length past the capture", with(good, 5, 9), kMalformed, Ipv6Inspector::kCorruptHdr},
      {"jumbo length of 65535", jumbo_bad, kMalformed, Ipv6Inspector::kCorruptHdr},
      {"hop-by-hop without its length byte", bare(0, {6}), kNoMatch, -1},
      {"routing length past the end", bare(43, {6, 200, 0, 0, 0, 0, 0, 0}), kNoMatch, -1},
      {"AH length past the end", bare(51, {6, 9, 0, 0, 0, 0, 0, 0}), kNoMatch, -1},
      {"fragment header cut", bare(44, {17, 0, 0, 0}), kNoMatch, -1},
      {"destination options then nothing", bare(60, {0, 0, 1, 4, 0, 0, 0, 0}), kNoMatch, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t before = c.counter >= 0 ? Count(static_cast<Ipv6Inspector::Counter>(c.counter)) : 0;
    EXPECT_EQ(Classify(c.bytes), c.result);
    if (c.counter >= 0) {
      EXPECT_EQ(Count(static_cast<Ipv6Inspector::Counter>(c.counter)), before + 1);
    }
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(upper_->calls, 0);
  }
}

TEST_F(Ipv6Test, NoNextHeaderAndUnclaimedNumbers) {
  EXPECT_EQ(Classify(V6(59, Bytes())), kKeep);
  EXPECT_EQ(Names(), std::vector<std::string>{"IPV6"});
  EXPECT_EQ(Classify(V6(58, Bytes(8, 0))), kKeep);
  EXPECT_EQ(Count(Ipv6Inspector::kFailProtoMap), 1u);
  EXPECT_EQ(Names(), std::vector<std::string>{"IPV6"});
  EXPECT_EQ(Classify(V6(89, Bytes(8, 0))), kKeep);
  EXPECT_EQ(Count(Ipv6Inspector::kFindProtoMap), 1u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"IPV6", "OSPF"}));
  EXPECT_EQ(conn_->app_stack.Current(), GetProtocolId("OSPF"));
  EXPECT_EQ(upper_->calls, 0);
}

TEST_F(Ipv6Test, DefragIsOffByDefaultAndFragmentsAreOnlyNamed) {
  EXPECT_EQ(Configuration::GetItem("ipv6.defrag"), lyx::string("0"));
  EXPECT_FALSE(Configuration::Update("ipv6.defrag", "true"));
  EXPECT_FALSE(v6_->defrag());
  Claim(17);
  EXPECT_EQ(Classify(V6Fragment(1, 0, true, Bytes(1232, 1))), kDone);
  EXPECT_EQ(Names(), (std::vector<std::string>{"IPV6", "UDP"}));
  EXPECT_EQ(conn_->app_stack.Current(), GetProtocolId("UDP"));
  EXPECT_EQ(conn_->state, kDone);
  EXPECT_EQ(upper_->calls, 0);
  EXPECT_EQ(v6_->frags().queue_count(), 0u);
}

TEST_F(Ipv6Test, FragmentsAreReassembledAndInspectedAgain) {
  Claim(17);
  ASSERT_TRUE(Configuration::Update("ipv6.defrag", "1"));
  ASSERT_TRUE(v6_->defrag());
  Bytes first = V6Fragment(5, 0, true, Bytes(1232, 1));
  Bytes last = V6Fragment(5, 1232, false, Bytes(100, 2));
  Bytes whole(1232, 1);
  whole.insert(whole.end(), 100, 2);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    upper_->calls = 0;
    EXPECT_EQ(Classify(reversed ? last : first), kDone);
    EXPECT_EQ(upper_->calls, 0);
    EXPECT_EQ(Classify(reversed ? first : last), kDone);
    EXPECT_EQ(upper_->calls, 1);
    EXPECT_EQ(upper_->offset, 40u);
    EXPECT_EQ(upper_->end, 40u + 1332u);
    EXPECT_EQ(upper_->payload, whole);
    EXPECT_EQ(Names(), (std::vector<std::string>{"IPV6"}));
    EXPECT_EQ(v6_->frags().queue_count(), 0u);
  }
  EXPECT_EQ(Count(Ipv6Inspector::kRxPackets), 6u);
}

TEST_F(Ipv6Test, RefusedFragmentsDropTheirQueue) {
  Claim(17);
  ASSERT_TRUE(Configuration::Update("ipv6.defrag", "1"));
  struct Case {
    const char* name;
    Bytes refused;
  };
  const Case cases[] = {
      {"overlapping", V6Fragment(3, 1224, true, Bytes(16, 0))},
      {"duplicate", V6Fragment(3, 0, true, Bytes(1232, 0))},
      {"conflicting last", V6Fragment(3, 0, false, Bytes(800, 0))},
      {"oversize", V6Fragment(3, 65528, false, Bytes(16, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Classify(V6Fragment(3, 0, true, Bytes(1232, 1))), kDone);
    if (std::string(c.name) == "conflicting last") {
      ASSERT_EQ(Classify(V6Fragment(3, 1600, true, Bytes(8, 1))), kDone);
    }
    EXPECT_EQ(v6_->frags().queue_count(), 1u);
    EXPECT_EQ(Classify(c.refused), kDone);
    EXPECT_EQ(v6_->frags().queue_count(), 0u);
  }
  EXPECT_EQ(upper_->calls, 0);
}

TEST_F(Ipv6Test, IncompleteFragmentsWithAParentWaitForMoreData) {
  ASSERT_TRUE(Configuration::Update("ipv6.defrag", "1"));
  RecordingParent parent;
  EXPECT_EQ(Classify(V6Fragment(4, 0, true, Bytes(8, 1)), &parent), kKeep);
  EXPECT_EQ(parent.directions, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(parent.events, (std::vector<uint32_t>{Inspector::Data, Inspector::Data}));
  EXPECT_EQ(parent.callbacks[0].object(), static_cast<Inspector*>(v6_));
  // Switching reassembly off drops what was queued.
  EXPECT_EQ(v6_->frags().queue_count(), 1u);
  ASSERT_TRUE(Configuration::Update("ipv6.defrag", "0"));
  EXPECT_EQ(v6_->frags().queue_count(), 0u);
}

TEST_F(Ipv6Test, QueuesExpireOnTheCaptureClockWhenTheNextFragmentArrives) {
  ASSERT_TRUE(Configuration::Update("ipv6.defrag", "1"));
  SetThreadClock(uint64_t{100} * 1000000);
  Classify(V6Fragment(1, 0, true, Bytes(8, 1)));
  SetThreadClock(uint64_t{159} * 1000000 + 999000);
  Classify(V6Fragment(2, 0, true, Bytes(8, 1)));
  EXPECT_EQ(v6_->frags().queue_count(), 2u);
  SetThreadClock(uint64_t{160} * 1000000);
  Classify(V6(59, Bytes()));  // not a fragment: no expiry
  EXPECT_EQ(v6_->frags().queue_count(), 2u);
  Classify(V6Fragment(3, 0, true, Bytes(8, 1)));
  EXPECT_EQ(v6_->frags().queue_count(), 2u);
  SetThreadClock(0);
}

// A fragment inside a rebuilt packet is only named, never reassembled
// again, so nesting cannot recurse.
TEST_F(Ipv6Test, AFragmentInsideARebuiltPacketIsOnlyNamed) {
  Claim(17);
  ASSERT_TRUE(Configuration::Update("ipv6.defrag", "1"));
  Bytes inner_fragment = {17, 0, 0, 0, 0, 0, 0, 9};  // offset 0, last, id 9
  inner_fragment.insert(inner_fragment.end(), 16, 4);
  pktbuild::Ipv6Fields f;
  f.extensions.push_back(pktbuild::Fragment(0, false, 8));
  Bytes outer = pktbuild::Ipv6(Ip("2001:db8::1"), Ip("2001:db8::2"), 44, inner_fragment, f);
  EXPECT_EQ(Classify(outer), kDone);
  EXPECT_EQ(upper_->calls, 0);
  EXPECT_EQ(v6_->frags().queue_count(), 0u);
}

class Ipv6TunnelTest : public Ipv6Test {
 protected:
  void SetUp() override {
    Ipv6Test::SetUp();
    feeder_ = new (kLocalPool) TunnelFeeder();
    feeder_->conn = new (kLocalPool) Conn();
    ASSERT_TRUE(Classification::Register(Classification::kEthernet, feeder_.get(), feeder_.get()));
  }
  void TearDown() override {
    Classification::Unregister(Classification::kEthernet, feeder_.get(), feeder_.get());
    feeder_->handler.reset();
    feeder_->conn.reset();
    feeder_.reset();
    Ipv6Test::TearDown();
  }
  struct Seen {
    std::vector<int32_t> types;
    std::vector<uint32_t> depths;
  };
  // Classifies the outer bytes; the inner packets the tunnel queued follow.
  uint32_t Run(const Bytes& outer, Seen& seen) {
    Bytes exact(outer);
    auto observe = [](void* context, int32_t type, const PktInfo&, Conn*, uint32_t, uint32_t depth) {
      static_cast<Seen*>(context)->types.push_back(type);
      static_cast<Seen*>(context)->depths.push_back(depth);
    };
    return Classification::Instance()->ClassifyPacket(Classification::kEthernet, exact.data(),
                                                      static_cast<uint32_t>(exact.size()), observe, &seen);
  }
  void Decapsulate(bool on) {
    if (on) {
      feeder_->conn->flags |= ConnFlags::Decapsulate;
    } else {
      feeder_->conn->flags &= ~uint32_t{ConnFlags::Decapsulate};
    }
  }
  lyx::intrusive_ptr<TunnelFeeder> feeder_;
};

TEST_F(Ipv6TunnelTest, Ipv6InIpIsHandedBackOnlyWithDecapsulation) {
  Claim(17);
  const InspectorCallback* entry = ip_demux_.Find(41);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->object(), static_cast<Inspector*>(v6_));
  EXPECT_NE(v6_->demux().Find(41), nullptr);
  feeder_->handler = *entry;
  Bytes inner = V6(17, Bytes(8, 6));
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "decapsulate" : "no decapsulation");
    Decapsulate(on);
    Seen seen;
    EXPECT_EQ(Run(inner, seen), on ? kReinjected : kDone);
    EXPECT_EQ(seen.types, on ? (std::vector<int32_t>{0, 2}) : (std::vector<int32_t>{0}));
    EXPECT_EQ(upper_->calls, 1);
    EXPECT_EQ(upper_->payload, Bytes(8, 6));
    EXPECT_TRUE(NamesOf(feeder_->conn.get()).empty());
  }
}

TEST_F(Ipv6TunnelTest, TeredoIsNamedAndHandedBackOnlyWithDecapsulation) {
  Claim(17);
  RecordingParent parent;
  feeder_->parent = &parent;
  feeder_->handler = InspectorCallback::Bind<&Ipv6Inspector::InspectTeredo>(v6_);
  Bytes teredo = {0, 0, 0x12, 0x34, 1, 2, 3, 4};  // origin indication
  Bytes inner = V6(17, Bytes(8, 9));
  teredo.insert(teredo.end(), inner.begin(), inner.end());

  Decapsulate(true);
  Seen seen;
  EXPECT_EQ(Run(teredo, seen), kReinjected);
  EXPECT_EQ(seen.types, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(upper_->calls, 1);
  EXPECT_EQ(upper_->payload, Bytes(8, 9));
  EXPECT_EQ(NamesOf(feeder_->conn.get()), std::vector<std::string>{"TEREDO"});
  EXPECT_EQ(feeder_->conn->app_stack.Current(), v6_->teredo_id());
  ASSERT_EQ(parent.directions, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(parent.events, (std::vector<uint32_t>{Inspector::Data, Inspector::Data}));

  // The next datagram through the registered callback: handed back and
  // registered once more.
  feeder_->handler = parent.callbacks[0];
  parent.directions.clear();
  seen = Seen();
  EXPECT_EQ(Run(teredo, seen), kReinjected);
  EXPECT_EQ(seen.types, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(parent.directions, std::vector<uint32_t>{0});

  Decapsulate(false);
  seen = Seen();
  EXPECT_EQ(Run(teredo, seen), kDone);
  feeder_->handler = InspectorCallback::Bind<&Ipv6Inspector::InspectTeredo>(v6_);
  EXPECT_EQ(Run(teredo, seen), kDone);
  EXPECT_EQ(seen.types, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(upper_->calls, 2);
}

TEST_F(Ipv6TunnelTest, MalformedTeredoIsNoMatch) {
  Claim(17);
  Decapsulate(true);
  Bytes inner = V6(17, Bytes(8, 9));
  auto after = [&](Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  Bytes wrong_length = inner;
  wrong_length.push_back(0);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"one byte", {0x60}},
      {"payload length not the datagram's", wrong_length},
      {"origin indication cut", {0, 0, 1, 2, 3, 4, 5}},
      {"origin indication and nothing after", {0, 0, 1, 2, 3, 4, 5, 6}},
      {"authentication cut", {0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"authentication lengths past the end", after({0, 1, 200, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0}, inner)},
      {"unknown header", after({0, 2}, inner)},
      {"inner header too short", {0x60, 0, 0, 0, 0, 0}},
      {"unknown next header", V6(58, Bytes(8, 0))},
      {"truncated extension", V6(0, {17, 9, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes exact(c.bytes);
    PktInfo packet(exact.data(), static_cast<uint32_t>(exact.size()), 0, nullptr);
    lyx::intrusive_ptr<Conn> conn = feeder_->conn;
    Conn::l_active_conn = conn.get();
    EXPECT_EQ(v6_->InspectTeredo(nullptr, packet, conn->tuple, conn), kNoMatch);
    EXPECT_TRUE(NamesOf(conn.get()).empty());
  }
  // With authentication (client identifier 2, value 1) before the packet.
  feeder_->handler = InspectorCallback::Bind<&Ipv6Inspector::InspectTeredo>(v6_);
  Seen seen;
  EXPECT_EQ(Run(after({0, 1, 2, 1, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0, 0, 0, 0, 0}, inner), seen), kReinjected);
  EXPECT_EQ(seen.types, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(upper_->payload, Bytes(8, 9));
  // The data callback refuses what it cannot skip.
  lyx::intrusive_ptr<Conn> conn = feeder_->conn;
  Bytes junk = {0, 5, 0};
  PktInfo bad(junk.data(), static_cast<uint32_t>(junk.size()), 0, nullptr);
  EXPECT_EQ(v6_->OnTeredoData(nullptr, bad, conn->tuple, conn), kDone);
  conn->app_stack.clear();
}

TEST_F(Ipv6Test, PublishesItsEntriesAndTakesThemOutAgain) {
  EXPECT_EQ(InterfaceBroker::GetModuleId("IPV6"), uint32_t{kModuleIpv6});
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIpv6, kIfaceDemux), &v6_->demux());
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIpv6, kIfaceDiag), static_cast<IDiag*>(v6_));
  EXPECT_EQ(eth_.Owner(0x86DD), static_cast<Inspector*>(v6_));
  EXPECT_EQ(ip_demux_.Owner(41), static_cast<Inspector*>(v6_));
  EXPECT_EQ(store_->RuleCount(), 2u);  // UDP 3544 and any port
  EXPECT_EQ(v6_->nh_id(6), GetProtocolId("TCP"));
  EXPECT_EQ(v6_->nh_id(17), GetProtocolId("UDP"));
  EXPECT_EQ(v6_->nh_id(58), 0);
  EXPECT_TRUE(v6_->Dump());
  PluginEntries<Ipv6Inspector>::DestroyInstance();
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIpv6, kIfaceDemux), nullptr);
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIpv6, kIfaceDiag), nullptr);
  EXPECT_EQ(eth_.Owner(0x86DD), nullptr);
  EXPECT_EQ(ip_demux_.Owner(41), nullptr);
  EXPECT_EQ(store_->RuleCount(), 0u);
  v6_ = nullptr;

  // Another layer holding 0x86DD keeps it, through ipv6's start and exit;
  // without a rule store no next header is named.
  ASSERT_TRUE(eth_.Insert(0x86DD, InspectorCallback(upper_.get())));
  InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store_.get());
  Start();
  EXPECT_EQ(eth_.Owner(0x86DD), upper_.get());
  EXPECT_EQ(v6_->nh_id(6), 0);
  EXPECT_EQ(store_->RuleCount(), 0u);
  PluginEntries<Ipv6Inspector>::DestroyInstance();
  EXPECT_EQ(eth_.Owner(0x86DD), upper_.get());
  Start();
}

}  // namespace
}  // namespace zorv

namespace zorv {
namespace {

// A datagram the Teredo rule's first-data test refuses is refused by the
// first call, and nothing is handed back; the bodies are a bare IPv6
// packet and one behind each Teredo header.
TEST(Ipv6FirstData, RefusedTeredoDatagramsAreNoMatch) {
  testing::FirstCallRig<Ipv6Inspector> rig{&Ipv6Inspector::InitPlugin};
  const Bytes inner = V6(17, Bytes(8, 9));
  Bytes origin = {0, 0, 0x12, 0x34, 1, 2, 3, 4};
  origin.insert(origin.end(), inner.begin(), inner.end());
  Bytes authentication = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  authentication.insert(authentication.end(), inner.begin(), inner.end());
  testing::FirstDataSweep sweep;
  for (const Bytes& b : {inner, origin, authentication}) sweep.bodies.emplace_back(b.begin(), b.end());
  EXPECT_GT(rig.SweepRefusals(sweep), 0u);
}

}  // namespace
}  // namespace zorv
