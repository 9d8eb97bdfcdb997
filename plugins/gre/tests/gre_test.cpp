// GRE driven on the test thread: names of plain and enhanced GRE and of the
// PPP control protocols, malformed headers, inner packets handed back
// through the engine's classification entry, and the callbacks of
// registered hosts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "gre_inspector.h"
#include "pktbuild/packet.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/protocol_demux.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using pktbuild::Bytes;
using pktbuild::Ip;

constexpr uint64_t kSecond = 1000000;  // test clock unit: microseconds
constexpr uint16_t kKey = 0x2000, kSeq = 0x1000, kAck = 0x0080, kCsum = 0x8000, kRouting = 0x4000;

// A GRE header: flags and version, protocol type, then the given 32-bit
// words (optional fields, routing entries), then the payload.
Bytes Gre(uint16_t flags, uint16_t type, const std::vector<uint32_t>& words, const Bytes& payload) {
  Bytes b;
  pktbuild::PutU16(b, flags);
  pktbuild::PutU16(b, type);
  for (uint32_t w : words) pktbuild::PutU32(b, w);
  pktbuild::Append(b, payload);
  return b;
}

// PPTP's enhanced GRE: version 1, key (payload length, call id) and
// sequence number, PPP.
Bytes Pptp(const Bytes& ppp) {
  return Gre(kKey | kSeq | 1, 0x880B, {(uint32_t{static_cast<uint16_t>(ppp.size())} << 16) | 7, 1}, ppp);
}

const pktbuild::Address kA = Ip("10.0.0.1");
const pktbuild::Address kB = Ip("192.0.2.9");

IpAddr ToIpAddr(const pktbuild::Address& a) { return IpAddr::FromIpv4(a.bytes.data()); }

// A host callback: records its calls and answers `answer`.
struct Watcher : Inspector {
  explicit Watcher(uint32_t a = kNoMatch) : answer(a) {}
  uint32_t Inspect(ParentDpi* p, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>&) override {
    ++calls;
    parent = p;
    offset = packet.offset;
    if (unregister) unregister->Unregister(*unregister_address, this);
    return answer;
  }
  uint32_t answer;
  int calls = 0;
  ParentDpi* parent = nullptr;
  uint32_t offset = 0;
  IRegisterHost* unregister = nullptr;
  const IpAddr* unregister_address = nullptr;
};

// The engine's IPv4 and IPv6 entries as far as these tests need them: the
// outer packet goes to gre behind a 20-byte IPv4 header, inner packets are
// recorded.
struct Entry : Inspector, IClassify {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) override {
    if (outer_done) {
      inner.push_back({static_cast<int32_t>(packet.data[0] >> 4 == 6 ? 2 : 1),
                       Bytes(packet.data, packet.data + packet.end)});
      return kDone;
    }
    outer_done = true;
    conn->flags = decapsulate ? Conn::kDefaultPolicy : Conn::kDefaultPolicy & ~uint32_t{ConnFlags::Decapsulate};
    conn->app_stack.clear();
    Conn::l_active_conn = conn.get();
    packet.offset = 20;
    Tuple tuple;
    tuple.src = IpAddr::FromIpv4(packet.data + 12);
    tuple.dst = IpAddr::FromIpv4(packet.data + 16);
    tuple.proto = 47;
    return gre->Inspect(nullptr, packet, tuple, conn);
  }
  struct Inner {
    int32_t version;
    Bytes bytes;
  };
  GreInspector* gre = nullptr;
  bool decapsulate = false;
  bool outer_done = false;
  std::vector<Inner> inner;
};

// The plug-in's names, and the thread's classification entry made once, so
// that heap figures compare from here on.
void InitOnce() {
  static bool ok = GreInspector::InitPlugin();
  ASSERT_TRUE(ok);
  ASSERT_NE(Classification::Instance(), nullptr);
}

class GreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitOnce();
    SetThreadClock(1000 * kSecond);
    baseline_ = testing::LiveHeapBytes();
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceDemux, &ip_));
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIpv6, kIfaceDemux, &ipv6_));
    ASSERT_TRUE(PluginEntries<GreInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<GreInspector>::RegisterInterfaces());
    ASSERT_TRUE(PluginEntries<GreInspector>::BindInstance());
    gre_ = ThreadInstance<GreInspector>();
    ASSERT_NE(gre_, nullptr);
    hosts_ = InterfaceBroker::Get<IRegisterHost>(IRegisterHost::kModule, IRegisterHost::kInterface);
    ASSERT_NE(hosts_, nullptr);
    conn_ = new (kLocalPool) Conn();
  }
  void TearDown() override {
    conn_.reset();
    entry_.reset();
    PluginEntries<GreInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceDemux, &ip_);
    InterfaceBroker::UnregisterInterface(kModuleIpv6, kIfaceDemux, &ipv6_);
    SetThreadClock(0);
    EXPECT_EQ(testing::LiveHeapBytes(), baseline_);
  }

  // Hands GRE bytes to ip's entry of 47 on a fresh connection.
  uint32_t Deliver(const Bytes& gre, const pktbuild::Address& src = kA, const pktbuild::Address& dst = kB,
                   uint8_t direction = 0, ParentDpi* parent = nullptr) {
    conn_ = new (kLocalPool) Conn();
    conn_->flags = 0;
    conn_->SetDirection(direction);
    const InspectorCallback* entry = ip_.Find(47);
    EXPECT_NE(entry, nullptr);
    if (!entry) return 0;
    Bytes exact(gre);  // exactly these bytes on the heap
    PktInfo packet(exact.data(), static_cast<uint32_t>(exact.size()), 0, conn_.get());
    Tuple tuple;
    tuple.src = ToIpAddr(src);
    tuple.dst = ToIpAddr(dst);
    tuple.proto = 47;
    return (*entry)(parent, packet, tuple, conn_);
  }
  // The whole road through the classification entry: IPv4 around `gre`.
  uint32_t Classify(const Bytes& gre, bool decapsulate) {
    entry_ = new (kLocalPool) Entry();
    entry_->gre = gre_;
    entry_->decapsulate = decapsulate;
    Classification::Register(Classification::kIpv4, entry_.get(), entry_.get());
    Classification::Register(Classification::kIpv6, entry_.get(), entry_.get());
    Bytes outer = pktbuild::Ipv4(kA, kB, 47, gre);
    Classification* c = Classification::Instance();
    uint32_t r = c->ClassifyPacket(Classification::kIpv4, outer.data(), static_cast<uint32_t>(outer.size()), nullptr,
                                   nullptr);
    names_ = NamesOf(c->conn());
    Classification::Unregister(Classification::kIpv4, entry_.get(), entry_.get());
    Classification::Unregister(Classification::kIpv6, entry_.get(), entry_.get());
    c->conn()->app_stack.clear();
    return r;
  }
  static std::vector<std::string> NamesOf(Conn* conn) {
    std::vector<std::string> out;
    for (int32_t id : conn->app_stack) out.push_back(GetProtocolName(id) ? GetProtocolName(id) : "?");
    return out;
  }
  std::vector<std::string> Names() const { return NamesOf(conn_.get()); }
  std::string Current() const {
    const char* n = GetProtocolName(conn_->app_stack.Current());
    return n ? n : "";
  }

  IpProtocolDemux ip_, ipv6_;
  GreInspector* gre_ = nullptr;
  IRegisterHost* hosts_ = nullptr;
  lyx::intrusive_ptr<Conn> conn_;
  lyx::intrusive_ptr<Entry> entry_;
  std::vector<std::string> names_;
  int64_t baseline_ = 0;
};

TEST_F(GreTest, BindClaimsFortySevenInBothLayersAndPublishesRegisterHost) {
  EXPECT_EQ(ip_.Owner(47), static_cast<Inspector*>(gre_));
  EXPECT_EQ(ipv6_.Owner(47), static_cast<Inspector*>(gre_));
  EXPECT_EQ(InterfaceBroker::GetInterface(280, 36), static_cast<void*>(static_cast<IRegisterHost*>(gre_)));
  EXPECT_EQ(InterfaceBroker::GetModuleId("GRE"), 280u);
  for (const char* name : {"GRE", "PPP", "PPPCOMP", "IPCP", "IPV6CP", "CCP", "LCP", "PAP", "CHAP"})
    EXPECT_NE(GetProtocolId(name), 0) << name;

  lyx::intrusive_ptr<Watcher> w(new (kLocalPool) Watcher());
  ASSERT_TRUE(hosts_->Register(ToIpAddr(kA), InspectorCallback(w.get())));
  PluginEntries<GreInspector>::DestroyInstance();
  EXPECT_EQ(ip_.Owner(47), nullptr);
  EXPECT_EQ(ipv6_.Owner(47), nullptr);
  EXPECT_EQ(InterfaceBroker::GetInterface(280, 36), nullptr);
  EXPECT_EQ(w->RefCount(), 1u);  // the host entry went with the thread
  gre_ = nullptr;
}

TEST_F(GreTest, LeavingKeepsAnotherLayersEntry) {
  lyx::intrusive_ptr<Watcher> other(new (kLocalPool) Watcher());
  ASSERT_TRUE(ipv6_.Erase(47, gre_));
  ASSERT_TRUE(ipv6_.Insert(47, InspectorCallback(other.get())));
  PluginEntries<GreInspector>::DestroyInstance();
  EXPECT_EQ(ipv6_.Owner(47), other.get());
  ipv6_.Clear();
  gre_ = nullptr;
}

TEST_F(GreTest, PptpDataPacketNamesGrePppAndTheControlProtocol) {
  EXPECT_EQ(Deliver(Pptp({0xFF, 0x03, 0xC0, 0x21, 0x01, 0x01, 0x00, 0x04})), kDone);
  EXPECT_EQ(Names(), (std::vector<std::string>{"GRE", "PPP", "LCP"}));
  EXPECT_EQ(Current(), "PPP");
  // Through the engine with decapsulation asked for: still nothing queued.
  EXPECT_EQ(Classify(Pptp({0xFF, 0x03, 0xC0, 0x21}), true), kDone);
  EXPECT_EQ(names_, (std::vector<std::string>{"GRE", "PPP", "LCP"}));
  EXPECT_TRUE(entry_->inner.empty());
}

TEST_F(GreTest, PppProtocolsAreNamedFromTheWordAfterAddressAndControl) {
  struct Case {
    Bytes ppp;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{0xFF, 0x03, 0x80, 0x21}, {"GRE", "PPP", "IPCP"}},
      {{0xFF, 0x03, 0x80, 0x57}, {"GRE", "PPP", "IPV6CP"}},
      {{0xFF, 0x03, 0x80, 0xFD}, {"GRE", "PPP", "CCP"}},
      {{0xFF, 0x03, 0xC0, 0x23}, {"GRE", "PPP", "PAP"}},
      {{0xFF, 0x03, 0xC2, 0x23}, {"GRE", "PPP", "CHAP"}},
      {{0xFF, 0x03, 0x00, 0xFD}, {"GRE", "PPP", "PPPCOMP"}},
      {{0x00, 0x00, 0xC0, 0x21}, {"GRE", "PPP", "LCP"}},  // address and control not examined
      {{0xFF, 0x03, 0x00, 0x21, 0x45}, {"GRE", "PPP"}},    // IP in PPP
      {{0xFD}, {"GRE", "PPP", "PPPCOMP"}},                 // compressed: no word read
      {{0xFD, 0x03, 0xC0, 0x21}, {"GRE", "PPP", "PPPCOMP"}},
      {{0xFF, 0x03, 0xC0}, {"GRE", "PPP"}},  // the word does not fit
      {{}, {"GRE", "PPP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ppp));
    EXPECT_EQ(Deliver(Pptp(c.ppp)), kDone);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(Current(), "PPP");
  }
}

TEST_F(GreTest, VersionsZeroAndOneAreGre) {
  for (uint16_t version = 0; version < 8; ++version) {
    SCOPED_TRACE(version);
    const uint32_t r = Deliver(Gre(version, 0x6558, {}, Bytes(14, 0)));
    if (version <= 1) {
      EXPECT_EQ(r, kDone);
      EXPECT_EQ(Names(), std::vector<std::string>{"GRE"});
    } else {
      EXPECT_EQ(r, kNoMatch);
      EXPECT_TRUE(Names().empty());
    }
  }
}

// Every optional field and every routing entry is checked against the end.
TEST_F(GreTest, HeadersThatDoNotFitAreNoMatchAndNeverRead) {
  const Bytes base = Gre(0, 0x0800, {}, {});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"one byte", {0x00}},
      {"three bytes", {0x00, 0x00, 0x08}},
      {"checksum cut", Bytes{0x80, 0x00, 0x08, 0x00, 0x12, 0x34}},
      {"key missing", Gre(kKey, 0x0800, {}, {})},
      {"sequence cut", Gre(kKey | kSeq | 1, 0x880B, {1}, {0xFF, 0x03})},
      {"acknowledgment missing", Gre(kKey | kSeq | kAck | 1, 0x880B, {1, 2}, {})},
      {"routing without entries", Gre(kRouting, 0x0800, {0}, {})},
      {"routing entry cut", Gre(kRouting, 0x0800, {0}, {0x08, 0x00, 0x00})},
      {"routing data past the end", Gre(kRouting, 0x0800, {0, 0x08000008}, {1, 2, 3, 4})},
      {"routing without terminator", Gre(kRouting, 0x0800, {0, 0x08000004, 0xC0000201}, {})},
      {"routing length 255", Gre(kRouting, 0x0800, {0, 0x080000FF}, Bytes(200, 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Deliver(c.bytes), kNoMatch);
    EXPECT_TRUE(Names().empty());
  }
  // The last field ending at the end is a header with an empty payload.
  EXPECT_EQ(Deliver(Gre(kCsum | kKey | kSeq | kAck | 1, 0x880B, {0, 1, 2, 3}, {})), kDone);
  EXPECT_EQ(Names(), (std::vector<std::string>{"GRE", "PPP"}));
}

TEST_F(GreTest, InnerIpv4IsQueuedOnlyWhenTheConnectionAsksForIt) {
  const Bytes inner = pktbuild::UdpPacket({Ip("172.16.0.1"), 5000}, {Ip("172.16.0.2"), 53}, pktbuild::Text("q"));
  const Bytes gre = Gre(0, 0x0800, {}, inner);
  EXPECT_EQ(Classify(gre, false), kDone);
  EXPECT_EQ(names_, std::vector<std::string>{"GRE"});
  EXPECT_TRUE(entry_->inner.empty());
  EXPECT_EQ(Classify(gre, true), kReinjected);
  ASSERT_EQ(entry_->inner.size(), 1u);
  EXPECT_EQ(entry_->inner[0].version, 1);
  EXPECT_EQ(entry_->inner[0].bytes, inner);
  // Directly on a connection without the flag.
  EXPECT_EQ(Deliver(gre), kDone);
}

TEST_F(GreTest, InnerPacketStartsAfterEveryOptionalFieldAndRoutingEntry) {
  const Bytes inner6 = pktbuild::UdpPacket({Ip("fd00::1"), 5000}, {Ip("fd00::2"), 53}, pktbuild::Text("q"));
  const Bytes inner4 = pktbuild::UdpPacket({Ip("172.16.0.1"), 5000}, {Ip("172.16.0.2"), 53}, pktbuild::Text("q"));
  struct Case {
    const char* name;
    Bytes gre;
    int32_t version;
    const Bytes* inner;
  };
  const Case cases[] = {
      {"IPv6", Gre(0, 0x86DD, {}, inner6), 2, &inner6},
      {"key and sequence", Gre(kKey | kSeq, 0x0800, {5, 6}, inner4), 1, &inner4},
      {"checksum", Gre(kCsum, 0x86DD, {0}, inner6), 2, &inner6},
      // One IPv4 source-route entry of 8 bytes (4 + its length 4), then
      // the terminating entry.
      {"routing", Gre(kRouting, 0x0800, {0, 0x08000404, 0xC0000201, 0}, inner4), 1, &inner4},
      {"two routing entries", Gre(kRouting | kKey, 0x0800, {0, 9, 0x08000008, 1, 2, 0x08000000 | 4, 3, 0}, inner4), 1, &inner4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Classify(c.gre, true), kReinjected);
    ASSERT_EQ(entry_->inner.size(), 1u);
    EXPECT_EQ(entry_->inner[0].version, c.version);
    EXPECT_EQ(entry_->inner[0].bytes, *c.inner);
  }
}

TEST_F(GreTest, OtherPayloadsAreAnsweredReinjectedWithNothingQueued) {
  for (const Bytes& gre : {Gre(0, 0x6558, {}, Bytes(60, 0)), Gre(0, 0x0800, {}, {}), Gre(0, 0x86DD, {}, {})}) {
    SCOPED_TRACE(gre.size());
    EXPECT_EQ(Classify(gre, true), kReinjected);
    EXPECT_TRUE(entry_->inner.empty());
    EXPECT_EQ(names_, std::vector<std::string>{"GRE"});
  }
}

TEST_F(GreTest, RegisteredHostSeesItsPacketsInBothDirections) {
  lyx::intrusive_ptr<Watcher> w(new (kLocalPool) Watcher(kDone));
  ASSERT_TRUE(hosts_->Register(ToIpAddr(kB), InspectorCallback(w.get())));
  const Bytes gre = Pptp({0xFF, 0x03, 0xC0, 0x21});
  struct Parent : ParentDpi {
  } parent;
  EXPECT_EQ(Deliver(gre, kA, kB, 0, &parent), kDone);
  EXPECT_EQ(w->parent, &parent);  // gre's own parent argument
  EXPECT_EQ(Deliver(gre, kB, kA, 0), kDone);
  EXPECT_EQ(Deliver(gre, kA, kB, 1), kDone);
  EXPECT_EQ(w->calls, 3);
  EXPECT_EQ(w->offset, 0u);  // at the GRE header
  EXPECT_EQ(Deliver(gre, kA, Ip("198.51.100.1")), kDone);
  EXPECT_EQ(w->calls, 3);
  // Plain GRE too, and malformed GRE never.
  EXPECT_EQ(Deliver(Gre(0, 0x0800, {}, Bytes(20, 0x45)), kA, kB), kDone);
  EXPECT_EQ(Deliver(Gre(3, 0x0800, {}, {}), kA, kB), kNoMatch);
  EXPECT_EQ(w->calls, 4);
}

TEST_F(GreTest, TheDirectionsAddressIsAskedFirstAndADoneAnswerStopsTheOther) {
  struct Case {
    uint8_t direction;
    uint32_t first_answer;
    int a_calls, b_calls;
  };
  // Packet A -> B: direction 0 asks A first, direction 1 asks B first.
  const Case cases[] = {
      {0, kDone, 1, 0}, {0, kNoMatch, 1, 1}, {0, kKeep, 1, 1}, {1, kDone, 0, 1}, {1, kMoreData, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction * 1000 + c.first_answer);
    lyx::intrusive_ptr<Watcher> a(new (kLocalPool) Watcher(c.direction == 0 ? c.first_answer : kDone));
    lyx::intrusive_ptr<Watcher> b(new (kLocalPool) Watcher(c.direction == 1 ? c.first_answer : kDone));
    ASSERT_TRUE(hosts_->Register(ToIpAddr(kA), InspectorCallback(a.get())));
    ASSERT_TRUE(hosts_->Register(ToIpAddr(kB), InspectorCallback(b.get())));
    EXPECT_EQ(Deliver(Gre(0, 0x6558, {}, {}), kA, kB, c.direction), kDone);  // whatever they answer
    EXPECT_EQ(a->calls, c.a_calls);
    EXPECT_EQ(b->calls, c.b_calls);
  }
}

TEST_F(GreTest, RegisterReplacesAndUnregisterRemovesWhateverInspectorItHolds) {
  lyx::intrusive_ptr<Watcher> first(new (kLocalPool) Watcher()), second(new (kLocalPool) Watcher());
  ASSERT_TRUE(hosts_->Register(ToIpAddr(kA), InspectorCallback(first.get())));
  ASSERT_TRUE(hosts_->Register(ToIpAddr(kA), InspectorCallback(second.get())));
  EXPECT_EQ(gre_->host_count(), 1u);
  EXPECT_EQ(first->RefCount(), 1u);  // the old callback was released
  Deliver(Gre(0, 0x6558, {}, {}));
  EXPECT_EQ(first->calls, 0);
  EXPECT_EQ(second->calls, 1);
  EXPECT_TRUE(hosts_->Unregister(ToIpAddr(kA), first.get()));
  EXPECT_FALSE(hosts_->Unregister(ToIpAddr(kA), second.get()));
  EXPECT_EQ(second->RefCount(), 1u);
  EXPECT_EQ(gre_->host_count(), 0u);
}

TEST_F(GreTest, HostsGoThreeHundredSecondsAfterTheirLastRegistration) {
  lyx::intrusive_ptr<Watcher> w(new (kLocalPool) Watcher());
  ASSERT_TRUE(hosts_->Register(ToIpAddr(kA), InspectorCallback(w.get())));
  SetThreadClock(1200 * kSecond);
  Deliver(Gre(0, 0x6558, {}, {}));  // traffic does not refresh
  EXPECT_EQ(w->calls, 1);
  SetThreadClock(1301 * kSecond);
  Deliver(Gre(0, 0x6558, {}, {}));
  EXPECT_EQ(w->calls, 1);
  EXPECT_EQ(gre_->host_count(), 0u);
  // A new registration refreshes.
  ASSERT_TRUE(hosts_->Register(ToIpAddr(kA), InspectorCallback(w.get())));
  SetThreadClock(1500 * kSecond);
  ASSERT_TRUE(hosts_->Register(ToIpAddr(kA), InspectorCallback(w.get())));
  SetThreadClock(1700 * kSecond);
  Deliver(Gre(0, 0x6558, {}, {}));
  EXPECT_EQ(w->calls, 2);
}

// A look-up moves its host to the recent end without renewing it: a host
// past its 300 s behind one still live is gone all the same, whatever
// look-ups this worker made (another worker, which made none, forgets it
// at the same time).
TEST_F(GreTest, AHostPastItsTimeIsGoneWhereverItLies) {
  lyx::intrusive_ptr<Watcher> early(new (kLocalPool) Watcher());
  lyx::intrusive_ptr<Watcher> late(new (kLocalPool) Watcher());
  const pktbuild::Address other = Ip("198.51.100.1");
  ASSERT_TRUE(hosts_->Register(ToIpAddr(kA), InspectorCallback(early.get())));
  SetThreadClock(1100 * kSecond);
  ASSERT_TRUE(hosts_->Register(ToIpAddr(kB), InspectorCallback(late.get())));
  SetThreadClock(1150 * kSecond);
  Deliver(Gre(0, 0x6558, {}, {}), kA, other);  // kA moves behind kB
  EXPECT_EQ(early->calls, 1);
  SetThreadClock(1350 * kSecond);
  Deliver(Gre(0, 0x6558, {}, {}), kA, other);
  EXPECT_EQ(early->calls, 1);
  Deliver(Gre(0, 0x6558, {}, {}), kB, other);
  EXPECT_EQ(late->calls, 1);
  EXPECT_EQ(gre_->host_count(), 1u);
}

// Hosts come from traffic (servers in DNS answers): a flood of them evicts
// the least recently used, each counted, and the table stays at its bound.
TEST_F(GreTest, TheHostTableHoldsAtMost32768) {
  lyx::intrusive_ptr<Watcher> w(new (kLocalPool) Watcher());
  const uint64_t evicted = TotalTableEvictions();
  const uint32_t n = static_cast<uint32_t>(GreInspector::kMaxHosts) + 2;
  for (uint32_t i = 1; i <= n; ++i) {
    ASSERT_TRUE(hosts_->Register(IpAddr(0, 0x0A000000u + i), InspectorCallback(w.get())));
    // The first host stays in use: each registration renews it.
    if (i == 1 || i % 1000 == 0) {
      ASSERT_TRUE(hosts_->Register(IpAddr(0, 0x0A000001u), InspectorCallback(w.get())));
    }
  }
  EXPECT_EQ(gre_->host_count(), GreInspector::kMaxHosts);
  EXPECT_EQ(TotalTableEvictions() - evicted, 2u);
  EXPECT_EQ(w->RefCount(), 1u + GreInspector::kMaxHosts);  // evicted entries let their callback go
  EXPECT_TRUE(hosts_->Unregister(IpAddr(0, 0x0A000001u), nullptr));
  EXPECT_FALSE(hosts_->Unregister(IpAddr(0, 0x0A000002u), nullptr));
  EXPECT_FALSE(hosts_->Unregister(IpAddr(0, 0x0A000003u), nullptr));
  EXPECT_TRUE(hosts_->Unregister(IpAddr(0, 0x0A000004u), nullptr));
}

// The entry goes while its callback runs: the call finishes on the copy.
TEST_F(GreTest, ACallbackMayUnregisterItself) {
  lyx::intrusive_ptr<Watcher> w(new (kLocalPool) Watcher());
  const IpAddr a = ToIpAddr(kA);
  w->unregister = hosts_;
  w->unregister_address = &a;
  ASSERT_TRUE(hosts_->Register(a, InspectorCallback(w.get())));
  w.reset();  // only the entry holds it now
  EXPECT_EQ(Deliver(Gre(0, 0x6558, {}, {})), kDone);
  EXPECT_EQ(gre_->host_count(), 0u);
}

TEST_F(GreTest, ARegistrationThatCannotBeStoredIsRefused) {
  lyx::intrusive_ptr<Watcher> w(new (kLocalPool) Watcher());
  {
    testing::HeapExhausted no_memory;
    EXPECT_FALSE(hosts_->Register(ToIpAddr(kA), InspectorCallback(w.get())));
  }
  EXPECT_EQ(w->RefCount(), 1u);
  EXPECT_EQ(gre_->host_count(), 0u);
}

TEST_F(GreTest, WithoutAConnectionNothingIsNamed) {
  const Bytes gre = Gre(0, 0x0800, {}, {});
  PktInfo packet(gre.data(), static_cast<uint32_t>(gre.size()), 0, nullptr);
  Tuple tuple;
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(gre_->Inspect(nullptr, packet, tuple, none), kNoMatch);
}

}  // namespace
}  // namespace zorv
