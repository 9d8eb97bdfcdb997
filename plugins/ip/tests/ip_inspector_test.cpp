// The IPv4 layer driven on the test thread: header checks, the layer above,
// protocol names, reassembly, IP in IP, the header attribute, what it
// publishes, and the hosted rule store across worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "ip_inspector.h"
#include "pktbuild/packet.h"
#include "test_workers.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/configuration.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "ip_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using pktbuild::Bytes;
using pktbuild::Ip;

// The layer above: records what it was handed and answers `answer`.
struct Upper : Inspector {
  explicit Upper(uint32_t a) : answer(a) {}
  uint32_t Inspect(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>&) override {
    ++calls;
    offset = packet.offset;
    end = packet.end;
    seen = tuple;
    payload.assign(packet.data + packet.offset, packet.data + packet.end);
    return answer;
  }
  uint32_t answer;
  int calls = 0;
  uint32_t offset = 0, end = 0;
  Tuple seen;
  Bytes payload;
};

// The plug-in's initialisation, and one instance made and destroyed so that
// the thread's engine state exists before a test takes its heap figures.
void InitOnce() {
  static bool ok = [] {
    if (!IpInspector::InitPlugin() || !PluginEntries<IpInspector>::CreateInstance()) return false;
    return PluginEntries<IpInspector>::DestroyInstance();
  }();
  ASSERT_TRUE(ok);
}

class IpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitOnce();
    Configuration::Update("ip.defrag", "0");
    baseline_ = testing::LiveHeapBytes();
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleEth, kIfaceDemux, &eth_));
    ASSERT_TRUE(PluginEntries<IpInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<IpInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<IpInspector>::BindInstance());
    ip_ = ThreadInstance<IpInspector>();
    ASSERT_NE(ip_, nullptr);
    upper_ = new (kLocalPool) Upper(kDone);
    conn_ = Classification::Instance()->conn();
  }
  void TearDown() override {
    Configuration::Update("ip.defrag", "0");
    conn_.reset();
    upper_.reset();
    ip_ = nullptr;
    PluginEntries<IpInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleEth, kIfaceDemux, &eth_);
    Classification::Instance()->conn()->app_stack.clear();
    EXPECT_EQ(testing::LiveHeapBytes(), baseline_);
  }

  void Claim(uint8_t proto) { ASSERT_TRUE(ip_->demux().Insert(proto, InspectorCallback(upper_.get()))); }

  // Runs the packet through Classify, as the engine does for bare IPv4.
  uint32_t Classify(const Bytes& bytes, uint32_t offset = 0) {
    PktInfo packet(bytes.data(), static_cast<uint32_t>(bytes.size()), offset, nullptr);
    lyx::intrusive_ptr<Conn> conn;
    uint32_t r = ip_->Classify(packet, conn);
    last_end_ = packet.end;
    packet.Release();
    return r;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int32_t id : conn_->app_stack) out.push_back(GetProtocolName(id) ? GetProtocolName(id) : "?");
    return out;
  }
  uint64_t Count(IpInspector::Counter c) const { return ip_->counter(c); }

  EthertypeDemux eth_;
  IpInspector* ip_ = nullptr;
  lyx::intrusive_ptr<Upper> upper_;
  lyx::intrusive_ptr<Conn> conn_;
  uint32_t last_end_ = 0;
  int64_t baseline_ = 0;
};

Bytes Udp(const Bytes& payload = pktbuild::Text("hello")) {
  return pktbuild::UdpPacket({Ip("10.1.1.1"), 5000}, {Ip("10.2.2.2"), 53}, payload);
}
Bytes Raw(uint8_t proto, const Bytes& payload, const pktbuild::Ipv4Fields& f = {}) {
  return pktbuild::Ipv4(Ip("192.0.2.1"), Ip("198.51.100.7"), proto, payload, f);
}

TEST_F(IpTest, MalformedHeadersAreCountedAndNeverRead) {
  Bytes good = Udp();
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t offset;
    IpInspector::Counter counter;
  };
  auto with = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Bytes padded(14, 0);
  pktbuild::Append(padded, with(3, 10));
  const Case cases[] = {
      {"19 bytes", Bytes(good.begin(), good.begin() + 19), 0, IpInspector::kCorruptLen},
      {"nothing past the offset", good, static_cast<uint32_t>(good.size()), IpInspector::kCorruptLen},
      {"offset past the end", good, static_cast<uint32_t>(good.size()) + 5, IpInspector::kCorruptLen},
      {"header length 16", with(0, 0x44), 0, IpInspector::kCorruptHdr},
      {"version 6", with(0, 0x65), 0, IpInspector::kCorruptHdr},
      {"total length 10", with(3, 10), 0, IpInspector::kTruncated},
      {"total length 10 behind a link header", padded, 14, IpInspector::kTruncated},
      {"total length past the capture", with(3, static_cast<uint8_t>(good.size() + 1)), 0, IpInspector::kTruncated},
      {"header length past the total", with(0, 0x4F), 0, IpInspector::kTruncated},
  };
  Claim(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t before = Count(c.counter);
    ClearError();
    // Exactly the case's bytes on the heap, so a read past them is caught.
    std::vector<uint8_t> exact(c.bytes);
    PktInfo packet(exact.data(), static_cast<uint32_t>(exact.size()), c.offset, nullptr);
    lyx::intrusive_ptr<Conn> conn;
    EXPECT_EQ(ip_->Classify(packet, conn), kMalformed);
    EXPECT_EQ(LastError(), 22);
    EXPECT_EQ(Count(c.counter), before + 1);
    EXPECT_TRUE(conn_->app_stack.empty());
  }
  EXPECT_EQ(upper_->calls, 0);
}

TEST_F(IpTest, TheLayerAboveGetsThePayloadWithoutLinkPadding) {
  Claim(6);
  // A 20-byte header, total length 20, protocol 6, in a 60-byte frame.
  Bytes frame(14, 0);
  pktbuild::Append(frame, Raw(6, {}));
  frame.resize(60, 0xEE);
  PktInfo packet(frame.data(), 60, 14, nullptr);
  lyx::intrusive_ptr<Conn> conn = conn_;
  EXPECT_EQ(ip_->Inspect(nullptr, packet, conn_->tuple, conn), kDone);
  EXPECT_EQ(upper_->calls, 1);
  EXPECT_EQ(upper_->offset, 34u);
  EXPECT_EQ(upper_->end, 34u);
  EXPECT_EQ(upper_->seen.src, IpAddr(0, 0xC0000201));
  EXPECT_EQ(upper_->seen.dst, IpAddr(0, 0xC6336407));
  EXPECT_EQ(upper_->seen.proto, 6);

  // 40 bytes of IPv4 in a 60-byte frame end at 14 + 40.
  Bytes tcp(14, 0);
  pktbuild::Append(tcp, Raw(6, Bytes(20, 0x11)));
  tcp.resize(60, 0xEE);
  PktInfo second(tcp.data(), 60, 14, nullptr);
  ip_->Inspect(nullptr, second, conn_->tuple, conn);
  EXPECT_EQ(second.end, 54u);
  EXPECT_EQ(upper_->payload, Bytes(20, 0x11));
  EXPECT_EQ(Names(), std::vector<std::string>{"IP"});
  EXPECT_EQ(Count(IpInspector::kFindProto), 2u);
  EXPECT_EQ(Count(IpInspector::kRxPackets), 2u);
  EXPECT_EQ(Count(IpInspector::kRxBytes), 92u);
}

// Options are part of the header: skipped, and the layer above starts after them.
TEST_F(IpTest, OptionsAreSkipped) {
  Claim(17);
  pktbuild::Ipv4Fields f;
  f.options = {0x94, 0x04, 0x00, 0x00};  // router alert
  Bytes p = Raw(17, pktbuild::Text("abc"), f);
  Classify(p);
  EXPECT_EQ(upper_->offset, 24u);
  EXPECT_EQ(upper_->payload, pktbuild::Text("abc"));
}

TEST_F(IpTest, UnclaimedNumbersAreNamedFromTheTable) {
  struct Case {
    uint8_t proto;
    std::vector<std::string> names;
    IpInspector::Counter counter;
  };
  const Case cases[] = {
      {89, {"IP", "OSPF"}, IpInspector::kFindProtoMap},
      {2, {"IP", "IGMP"}, IpInspector::kFindProtoMap},
      {132, {"IP", "SCTP"}, IpInspector::kFindProtoMap},
      {1, {"IP"}, IpInspector::kFailProtoMap},  // icmp is not loaded
      {200, {"IP"}, IpInspector::kFailProtoMap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.proto});
    uint64_t before = Count(c.counter);
    EXPECT_EQ(Classify(Raw(c.proto, Bytes(8, 0))), kDone);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(Count(c.counter), before + 1);
    if (c.names.size() > 1) {
      EXPECT_EQ(conn_->state, kDone);
      EXPECT_EQ(GetProtocolName(conn_->app_stack.Current()), c.names.back());
    }
  }
}

TEST_F(IpTest, WhatCountsAsAFragment) {
  Claim(17);
  struct Case {
    const char* name;
    bool df, mf;
    uint16_t offset;
    bool fragment;
  };
  const Case cases[] = {
      {"don't fragment only", true, false, 0, false},
      {"more fragments at offset 0", false, true, 0, true},
      {"last fragment", false, false, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = upper_->calls;
    pktbuild::Ipv4Fields f;
    f.dont_fragment = c.df;
    f.more_fragments = c.mf;
    f.fragment_offset = c.offset;
    EXPECT_EQ(Classify(Raw(17, Bytes(16, 1), f)), kDone);
    EXPECT_EQ(upper_->calls, calls + (c.fragment ? 0 : 1));
    // With reassembly off a fragment is only named.
    std::vector<std::string> names = {"IP"};
    if (c.fragment) names.push_back("UDP");
    EXPECT_EQ(Names(), names);
  }
}

// Fragments of a 2000-byte UDP datagram, as ip would see them on the wire.
std::vector<Bytes> Fragments(uint16_t id, const Bytes& datagram_payload) {
  std::vector<Bytes> out;
  for (size_t at = 0; at < datagram_payload.size(); at += 1480) {
    size_t n = std::min<size_t>(1480, datagram_payload.size() - at);
    pktbuild::Ipv4Fields f;
    f.id = id;
    f.fragment_offset = static_cast<uint16_t>(at);
    f.more_fragments = at + n < datagram_payload.size();
    out.push_back(Raw(17, Bytes(datagram_payload.begin() + at, datagram_payload.begin() + at + n), f));
  }
  return out;
}

TEST_F(IpTest, ReassemblyIsOffByDefaultAndFollowsTheSetting) {
  EXPECT_EQ(Configuration::GetItem("ip.defrag"), "0");
  EXPECT_FALSE(ip_->defrag());
  EXPECT_TRUE(ip_->future_flow());
  EXPECT_FALSE(Configuration::Update("ip.defrag", "yes"));
  ASSERT_TRUE(Configuration::Update("ip.defrag", "1"));
  EXPECT_TRUE(ip_->defrag());
  Classify(Fragments(9, Bytes(2000, 3))[0]);
  EXPECT_EQ(ip_->frags().queue_count(), 1u);
  ASSERT_TRUE(Configuration::Update("ip.defrag", "0"));
  EXPECT_EQ(ip_->frags().queue_count(), 0u);
  ::testing::internal::CaptureStdout();
  ip_->Dump();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("IPv4 Diag:\n0 ip_no_conn\n0 ip_corrupt_len\n"), 0u) << out;
  EXPECT_NE(out.find("\n1 ip_frag_enqueue\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n1 ip_rx_packets\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ip defrag disabled\n\n"), std::string::npos) << out;
  ASSERT_TRUE(Configuration::Update("ip.futureflow", "0"));
  EXPECT_FALSE(ip_->future_flow());
  Configuration::Update("ip.futureflow", "1");
}

TEST_F(IpTest, ReassembledDatagramIsClassifiedOnceWhole) {
  Claim(17);
  ASSERT_TRUE(Configuration::Update("ip.defrag", "1"));
  Bytes body(2000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    std::vector<Bytes> f = Fragments(reversed ? 2 : 1, body);
    if (reversed) std::swap(f[0], f[1]);
    int calls = upper_->calls;
    uint64_t rx = Count(IpInspector::kRxPackets);
    EXPECT_EQ(Classify(f[0]), kDone);
    EXPECT_EQ(upper_->calls, calls);
    EXPECT_EQ(Names(), (std::vector<std::string>{"IP", "UDP"}));  // named while incomplete
    EXPECT_EQ(Classify(f[1]), kDone);
    EXPECT_EQ(upper_->calls, calls + 1);
    EXPECT_EQ(upper_->offset, 20u);
    EXPECT_EQ(upper_->payload, body);
    EXPECT_EQ(last_end_, 2020u);
    EXPECT_EQ(Names(), std::vector<std::string>{"IP"});
    EXPECT_EQ(Count(IpInspector::kRxPackets), rx + 3);  // the last fragment and the datagram
  }
  EXPECT_EQ(Count(IpInspector::kFragEnqueue), 4u);
  EXPECT_EQ(Count(IpInspector::kFragDequeue), 2u);
  ::testing::internal::CaptureStdout();
  ip_->Dump();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("4 frags_in\n4 frags_out\n0 frags_expired\n4 frags_reassembled\n2000 frag_qmin\n"
                     "2000 frag_qmax\n0 frag_memory_errors\n0 frag_overlaps\n0 frag_queues_evicted\n\n"),
            std::string::npos)
      << out;
}

// Through the engine's entry: the rebuilt datagram is what the layers see,
// and it is freed once the packet is done.
TEST_F(IpTest, RebuiltDatagramLivesUntilThePacketIsDone) {
  Claim(17);
  ASSERT_TRUE(Configuration::Update("ip.defrag", "1"));
  struct Seen {
    uint32_t end = 0;
    int packets = 0;
  } seen;
  auto observe = [](void* context, int32_t, const PktInfo& packet, Conn*, uint32_t, uint32_t) {
    auto* s = static_cast<Seen*>(context);
    s->end = packet.end;
    ++s->packets;
  };
  std::vector<Bytes> f = Fragments(5, Bytes(2000, 9));
  Classification* c = Classification::Instance();
  c->ClassifyPacket(Classification::kIpv4, f[1].data(), static_cast<uint32_t>(f[1].size()), observe, &seen);
  c->ClassifyPacket(Classification::kIpv4, f[0].data(), static_cast<uint32_t>(f[0].size()), observe, &seen);
  EXPECT_EQ(seen.packets, 2);
  EXPECT_EQ(seen.end, 2020u);
  EXPECT_EQ(upper_->payload, Bytes(2000, 9));
  // TearDown finds the heap where it was.
}

// A packet that already had a release function (a layer below rebuilt it)
// keeps it: both buffers go when the packet is done.
TEST_F(IpTest, RebuiltDatagramKeepsTheReleaseOfThePacketItReplaced) {
  Claim(17);
  ASSERT_TRUE(Configuration::Update("ip.defrag", "1"));
  std::vector<Bytes> f = Fragments(8, Bytes(2000, 4));
  Classify(f[0]);
  int released = 0;
  PktInfo packet(f[1].data(), static_cast<uint32_t>(f[1].size()), 0, nullptr);
  packet.release = [](void* context) -> uint32_t {
    ++*static_cast<int*>(context);
    return 0;
  };
  packet.release_context = &released;
  lyx::intrusive_ptr<Conn> conn = conn_;
  EXPECT_EQ(ip_->Inspect(nullptr, packet, conn_->tuple, conn), kDone);
  EXPECT_EQ(upper_->payload, Bytes(2000, 4));
  EXPECT_NE(packet.data, f[1].data());
  packet.Release();
  EXPECT_EQ(released, 1);
}

TEST_F(IpTest, FragmentsThatCannotBeCopiedAreOnlyNamed) {
  Claim(17);
  ASSERT_TRUE(Configuration::Update("ip.defrag", "1"));
  Bytes f = Fragments(6, Bytes(2000, 1))[0];
  FailNextAllocations(1);
  EXPECT_EQ(Classify(f), kDone);
  FailNextAllocations(0);
  EXPECT_EQ(Count(IpInspector::kFragEnqueueError), 1u);
  EXPECT_EQ(ip_->frags().queue_count(), 0u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"IP", "UDP"}));
}

TEST_F(IpTest, IpInIpIsHandedBackOnlyWhenTheConnectionAsksForIt) {
  Claim(17);
  Bytes inner = Udp();
  Bytes outer = Raw(4, inner);
  struct Seen {
    std::vector<uint32_t> results;
    std::vector<uint32_t> depths;
  } seen;
  auto observe = [](void* context, int32_t, const PktInfo&, Conn*, uint32_t result, uint32_t depth) {
    auto* s = static_cast<Seen*>(context);
    s->results.push_back(result);
    s->depths.push_back(depth);
  };
  Classification* c = Classification::Instance();
  uint32_t saved = Conn::l_default_policy;
  Conn::l_default_policy = Conn::kDefaultPolicy;
  EXPECT_EQ(c->ClassifyPacket(Classification::kIpv4, outer.data(), static_cast<uint32_t>(outer.size()), observe,
                              &seen),
            kReinjected);
  EXPECT_EQ(seen.depths, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(upper_->calls, 1);
  EXPECT_EQ(upper_->payload, inner.size() >= 28 ? Bytes(inner.begin() + 20, inner.end()) : Bytes());

  Conn::l_default_policy = Conn::kDefaultPolicy & ~uint32_t{ConnFlags::Decapsulate};
  EXPECT_EQ(Classify(outer), kDone);
  EXPECT_EQ(Names(), std::vector<std::string>{"IP"});
  EXPECT_EQ(upper_->calls, 1);
  Conn::l_default_policy = saved;
}

TEST_F(IpTest, HeaderAttributeCarriesTheWholeHeaderAndKeepsTheConnection) {
  struct Got {
    std::string name;
    Bytes value;
  } got;
  SetAttributeSink(
      [](void* context, void*, const char* name, const uint8_t* value, uint64_t length, int32_t, int32_t) {
        auto* g = static_cast<Got*>(context);
        g->name = name;
        g->value.assign(value, value + length);
      },
      &got);
  ASSERT_TRUE(SubscribeAttribute("ip.hdr"));
  pktbuild::Ipv4Fields f;
  f.options = {0x94, 0x04, 0x00, 0x00};
  Bytes p = Raw(89, Bytes(4, 0), f);
  EXPECT_EQ(Classify(p), kDone | kKeepAttributes);
  EXPECT_EQ(got.name, "ip.hdr");
  EXPECT_EQ(got.value, Bytes(p.begin(), p.begin() + 24));
  EXPECT_EQ(conn_->state, kDone | kKeepAttributes);
  UnsubscribeAttribute("ip.hdr");
  SetAttributeSink(nullptr, nullptr);
  EXPECT_EQ(Classify(p), kDone);
}

TEST_F(IpTest, PublishesAndWithdrawsItsInterfaces) {
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIp, kIfaceIpPortRules), ip_->rules());
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIp, kIfaceDemux), &ip_->demux());
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIp, kIfaceDiag), static_cast<IDiag*>(ip_));
  EXPECT_EQ(InterfaceBroker::GetModuleId("IP"), uint32_t{kModuleIp});
  EXPECT_EQ(eth_.Owner(0x0800), static_cast<Inspector*>(ip_));
  EXPECT_NE(ip_->demux().Find(4), nullptr);
  EXPECT_EQ(ip_->rules()->sync_event(), kIpRulesEvent);
  PluginEntries<IpInspector>::DestroyInstance();
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIp, kIfaceIpPortRules), nullptr);
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIp, kIfaceDemux), nullptr);
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIp, kIfaceDiag), nullptr);
  EXPECT_EQ(eth_.Owner(0x0800), nullptr);
  // SetUp's instance is gone; TearDown's destroy finds none.
  ip_ = nullptr;
}

// Another layer's entry under 0x0800 stays when ip leaves.
TEST_F(IpTest, LeavingKeepsAnotherLayersEntry) {
  ASSERT_TRUE(eth_.Erase(0x0800, ip_));
  ASSERT_TRUE(eth_.Insert(0x0800, InspectorCallback(upper_.get())));
  PluginEntries<IpInspector>::DestroyInstance();
  EXPECT_EQ(eth_.Owner(0x0800), upper_.get());
  eth_.Clear();
  ip_ = nullptr;
}

// Mutated and cut packets, fragments among them, through the engine's
// entry with reassembly on: every result is a result word, every byte read
// lies inside the packet (each case is its own heap block of exactly its
// size), and nothing stays behind on the heap.
TEST_F(IpTest, HostilePacketsNeverCrashOrLeak) {
  Claim(17);
  ASSERT_TRUE(Configuration::Update("ip.defrag", "1"));
  std::vector<Bytes> seeds = {Udp(), Raw(4, Udp()), Raw(89, Bytes(40, 2))};
  for (const Bytes& f : Fragments(3, Bytes(4000, 7))) seeds.push_back(f);
  pktbuild::Ipv4Fields opts;
  opts.options = Bytes(40, 1);
  seeds.push_back(Raw(6, Bytes(10, 0), opts));
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  Classification* c = Classification::Instance();
  auto observe = [](void*, int32_t, const PktInfo& packet, Conn*, uint32_t, uint32_t) {
    EXPECT_LE(packet.offset, packet.end);
  };
  for (int round = 0; round < 20000; ++round) {
    Bytes b = seeds[next() % seeds.size()];
    int edits = 1 + next() % 4;
    for (int e = 0; e < edits; ++e) {
      // Mostly the header: version, lengths, identification, flags, offset.
      size_t at = next() % 3 ? next() % 20 : next() % b.size();
      b[at] = static_cast<uint8_t>(next());
    }
    if (next() % 4 == 0) b.resize(next() % (b.size() + 1));
    std::vector<uint8_t> exact(b);
    uint32_t r = c->ClassifyPacket(Classification::kIpv4, exact.empty() ? nullptr : exact.data(),
                                   static_cast<uint32_t>(exact.size()), observe, nullptr);
    EXPECT_EQ(r & ~uint32_t{0x81FF}, 0u);
    if (round % 5000 == 0) SetThreadClock((round / 5000) * uint64_t{61} * 1000000);
  }
  SetThreadClock(0);
}

// Every allocation the thread instance makes may be refused: creation then
// fails, leaves no slot, no published interface and nothing on the heap.
TEST(IpLifecycle, RefusedAllocationsLeaveNothingBehind) {
  InitOnce();
  int64_t baseline = testing::LiveHeapBytes();
  bool created = false;
  int failures = 0;
  for (int64_t room = 0; room < 64 * 1024 && !created; room += 8) {
    SetHeapLimit(baseline + room);
    created = PluginEntries<IpInspector>::CreateInstance();
    SetHeapLimit(0);
    if (created) break;
    ++failures;
    ASSERT_EQ(ThreadInstance<IpInspector>(), nullptr);
    ASSERT_EQ(testing::LiveHeapBytes(), baseline) << room;
  }
  ASSERT_TRUE(created);
  EXPECT_GT(failures, 1);
  EXPECT_TRUE(PluginEntries<IpInspector>::DestroyInstance());
  EXPECT_EQ(testing::LiveHeapBytes(), baseline);
  EXPECT_EQ(InterfaceBroker::GetInterface(kModuleIp, kIfaceIpPortRules), nullptr);
}

// The hosted store on two workers: a rule of expiry type 2 added on each
// thread ends on both when one thread posts its use under event 33, and a
// rule of type 1 is renewed on both.
TEST(IpRuleStore, EventThirtyThreeReachesTheStoreOfEveryThread) {
  InitOnce();
  int64_t before = testing::LiveHeapBytes();
  {
    testing::TestWorkers pool(2);
    std::atomic<int> failures{0};
    lyx::intrusive_ptr<Upper> shared[2];
    pool.RunOnAll([&](unsigned i) {
      SetThreadClock(uint64_t{1000} * 1000000);
      if (!PluginEntries<IpInspector>::CreateInstance() || !PluginEntries<IpInspector>::RegisterInterfaces() ||
          !PluginEntries<IpInspector>::BindInstance())
        ++failures;
      auto* store = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
      if (!store) {
        ++failures;
        return;
      }
      shared[i] = new (kLocalPool) Upper(kDone);
      uint8_t proto = 17;
      uint16_t low = 4000, high = 4000, low1 = 5000, high1 = 5000;
      IpAddr a(0, 0x0A000001), b = a;
      if (!store->AddRule(proto, InspectorCallback(shared[i].get()), low, high, a, b, kIpRulesEvent, 100,
                          kExpirySingleUse, kPriorityDefault) ||
          !store->AddRule(proto, InspectorCallback(shared[i].get()), low1, high1, a, b, kIpRulesEvent, 100,
                          kExpiryRenewOnUse, kPriorityDefault))
        ++failures;
    });
    ASSERT_EQ(failures, 0);
    pool.RunOnAll([](unsigned) { SetThreadClock(uint64_t{1050} * 1000000); });
    pool.RunOnAll([&](unsigned i) {
      if (i != 0) return;
      uint8_t event[kIpPortRuleEventHostSize];
      MakeIpPortRuleEvent(uint32_t(kIpRulesEvent),
                          IpPortSpec(17, 4000, 4000, IpAddr(0, 0x0A000001), IpAddr(0, 0x0A000001)), event);
      if (!PostSyncEvent(kIpRulesEvent, event, sizeof event)) ++failures;
      MakeIpPortRuleEvent(uint32_t(kIpRulesEvent),
                          IpPortSpec(17, 5000, 5000, IpAddr(0, 0x0A000001), IpAddr(0, 0x0A000001)), event);
      if (!PostSyncEvent(kIpRulesEvent, event, sizeof event)) ++failures;
    });
    for (int round = 0; round < 3; ++round) pool.RunOnAll([](unsigned) {});
    std::atomic<int> renewed{0}, left{0};
    pool.RunOnAll([&](unsigned i) {
      auto* store = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
      left += static_cast<int>(store->RuleCount());
      IpPortSpec spec(17, 5000, 5000, IpAddr(0, 0x0A000001), IpAddr(0, 0x0A000001));
      if (store->DeadlineOf(spec, InspectorCallback(shared[i].get())) == 1150) ++renewed;
      PluginEntries<IpInspector>::DestroyInstance();
      shared[i].reset();
      SetThreadClock(0);
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(left, 2);     // the type-1 rule on each thread
    EXPECT_EQ(renewed, 2);  // renewed from second 1050 on both
    pool.Stop();
  }
  EXPECT_EQ(testing::LiveHeapBytes(), before);
}

}  // namespace
}  // namespace zorv
