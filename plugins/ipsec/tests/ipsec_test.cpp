// ESP under IPv4 and IPv6 driven through the thread's classification entry
// (so that queued inner packets are seen as the engine sees them), IKE on
// UDP 4500 driven with a connection whose buffer holds the datagram, and
// what bind installs and exit takes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "ipsec_inspector.h"
#include "pktbuild/packet.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/conn.h"
#include "zorv/inspector_chain.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/protocol.h"
#include "framework/protocol_demux.h"
#include "framework/module_ids.h"

namespace zorv::ipsec {
namespace {

using pktbuild::Bytes;

// Stands in for the link layer (type 0: hands the whole packet to the ESP
// callback of ip or ipv6 with the flags asked for) and records the inner
// packets that come back as IPv4 and IPv6.
struct FakeLayers : Inspector, IClassify {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) override {
    if (outer_done) {
      inner.push_back({type_of_next, Bytes(packet.data, packet.data + packet.end)});
      return kDone;
    }
    outer_done = true;
    conn->flags = flags;
    conn->app_stack.clear();
    Conn::l_active_conn = conn.get();
    Tuple tuple;
    result = esp(nullptr, packet, tuple, conn);
    stack.clear();
    for (int32_t id : conn->app_stack) stack.push_back(id);
    return result;
  }
  struct Inner {
    int32_t type;
    Bytes bytes;
  };
  InspectorCallback esp;
  uint32_t flags = 0;
  bool outer_done = false;
  int32_t type_of_next = 0;
  uint32_t result = 0;
  std::vector<int32_t> stack;
  std::vector<Inner> inner;
};

// The inner layers: one object per type, so the type is known.
struct InnerLayer : Inspector, IClassify {
  InnerLayer(FakeLayers* l, int32_t t) : layers(l), type(t) {}
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) override {
    layers->type_of_next = type;
    return layers->Classify(packet, conn);
  }
  FakeLayers* layers;
  int32_t type;
};

Bytes Ipv4Packet(size_t total, const pktbuild::Ipv4Fields& fields = {}) {
  size_t header = 20 + ((fields.options.size() + 3) / 4) * 4;
  Bytes payload(total - header, 0xAB);
  return pktbuild::Ipv4(pktbuild::Ip("10.1.1.1"), pktbuild::Ip("10.2.2.2"), 17, payload, fields);
}

// SPI, sequence number, the payload, then pad length 0 and next header.
Bytes Esp(const Bytes& payload, uint8_t next_header = 4) {
  Bytes out;
  pktbuild::PutU32(out, 0x1000);
  pktbuild::PutU32(out, 7);
  pktbuild::Append(out, payload);
  out.push_back(0);
  out.push_back(next_header);
  return out;
}

class IpsecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IpsecInspector::InitPlugin());
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceDemux, &ip_demux));
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIpv6, kIfaceDemux, &ipv6_demux));
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, store.get()));
    ASSERT_TRUE(PluginEntries<IpsecInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<IpsecInspector>::BindInstance());
    ipsec = ThreadInstance<IpsecInspector>();
    ASSERT_NE(ipsec, nullptr);
    layers = new (kLocalPool) FakeLayers();
    v4 = new (kLocalPool) InnerLayer(layers.get(), Classification::kIpv4);
    v6 = new (kLocalPool) InnerLayer(layers.get(), Classification::kIpv6);
    ASSERT_TRUE(Classification::Register(Classification::kEthernet, layers.get(), layers.get()));
    ASSERT_TRUE(Classification::Register(Classification::kIpv4, v4.get(), v4.get()));
    ASSERT_TRUE(Classification::Register(Classification::kIpv6, v6.get(), v6.get()));
  }
  void TearDown() override {
    Classification::Unregister(Classification::kEthernet, layers.get(), layers.get());
    Classification::Unregister(Classification::kIpv4, v4.get(), v4.get());
    Classification::Unregister(Classification::kIpv6, v6.get(), v6.get());
    ipsec = nullptr;
    PluginEntries<IpsecInspector>::DestroyInstance();
    EXPECT_TRUE(ip_demux.empty());
    EXPECT_TRUE(ipv6_demux.empty());
    EXPECT_EQ(store->RuleCount(), 0u);
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store.get());
    InterfaceBroker::UnregisterInterface(kModuleIpv6, kIfaceDemux, &ipv6_demux);
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceDemux, &ip_demux);
    Classification::Instance()->conn()->app_stack.clear();
  }

  // Runs one ESP packet (held in a block of exactly its size) through the
  // demultiplexer entry of `demux` on a connection with `flags`.
  uint32_t Run(IpProtocolDemux& demux, const Bytes& esp, uint32_t flags) {
    const InspectorCallback* entry = demux.Find(IpsecInspector::kEspProtocol);
    EXPECT_NE(entry, nullptr);
    if (!entry) return 0;
    layers->esp = *entry;
    layers->flags = flags;
    layers->outer_done = false;
    layers->inner.clear();
    std::vector<uint8_t> exact(esp.begin(), esp.end());
    const uint8_t* data = exact.empty() ? nullptr : exact.data();
    Classification::Instance()->ClassifyPacket(Classification::kEthernet, data, static_cast<uint32_t>(exact.size()),
                                               nullptr, nullptr);
    return layers->result;
  }

  IpProtocolDemux ip_demux;
  IpProtocolDemux ipv6_demux;
  lyx::intrusive_ptr<IpPortRuleStore> store{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  IpsecInspector* ipsec = nullptr;
  lyx::intrusive_ptr<FakeLayers> layers;
  lyx::intrusive_ptr<InnerLayer> v4;
  lyx::intrusive_ptr<InnerLayer> v6;
};

constexpr uint32_t kDecap = ConnFlags::Decapsulate;

TEST_F(IpsecTest, BindFillsBothDemultiplexersAndThePortRule) {
  EXPECT_EQ(ip_demux.Owner(kIpProtoEsp), ipsec);
  EXPECT_EQ(ipv6_demux.Owner(kIpProtoEsp), ipsec);
  EXPECT_EQ(store->RuleCount(), 1u);
  InspectorChain chain;
  IpAddr a(0, 0x0A000001), b(0, 0x0A000002);
  store->SetupInspection(a, b, 40000, 4500, kTransportUdp, chain);
  EXPECT_EQ(chain.size(), 1u);
  InspectorChain none;
  store->SetupInspection(a, b, 40000, 500, kTransportUdp, none);
  EXPECT_EQ(none.size(), 0u);
}

TEST_F(IpsecTest, ExitLeavesAnotherLayersEntryForFifty) {
  lyx::intrusive_ptr<FakeLayers> other(new (kLocalPool) FakeLayers());
  ip_demux.Erase(kIpProtoEsp);
  ASSERT_TRUE(ip_demux.Insert(kIpProtoEsp, InspectorCallback(other.get())));
  ipsec->ExitThread();
  EXPECT_EQ(ip_demux.Owner(kIpProtoEsp), other.get());
  EXPECT_TRUE(ipv6_demux.empty());
  ip_demux.Erase(kIpProtoEsp);
  ipsec->Initialize();  // for TearDown
}

TEST_F(IpsecTest, EncryptedEspIsNamedAndNothingIsQueued) {
  Bytes random;
  uint32_t x = 12345;
  for (int i = 0; i < 120; ++i) {
    x = x * 1103515245u + 12345u;
    random.push_back(static_cast<uint8_t>(x >> 16));
  }
  random[0] = 0x8F;  // not an IPv4 header
  for (IpProtocolDemux* d : {&ip_demux, &ipv6_demux}) {
    EXPECT_EQ(Run(*d, Esp(random), kDecap), kDone);
    EXPECT_EQ(layers->stack, std::vector<int32_t>{ipsec->esp_id()});
    EXPECT_EQ(Classification::Instance()->conn()->app_stack.Current(), ipsec->esp_id());
    EXPECT_TRUE(layers->inner.empty());
  }
}

TEST_F(IpsecTest, NullEspInnerPacketIsQueuedOnlyWithTheDecapsulationFlag) {
  Bytes inner = Ipv4Packet(60);
  EXPECT_EQ(Run(ip_demux, Esp(inner), kDecap), kReinjected);
  ASSERT_EQ(layers->inner.size(), 1u);
  EXPECT_EQ(layers->inner[0].type, Classification::kIpv4);
  EXPECT_EQ(layers->inner[0].bytes, inner);
  EXPECT_EQ(layers->stack, std::vector<int32_t>{ipsec->esp_id()});

  EXPECT_EQ(Run(ip_demux, Esp(inner), ConnFlags::Metadata), kDone);
  EXPECT_TRUE(layers->inner.empty());
  EXPECT_EQ(layers->stack, std::vector<int32_t>{ipsec->esp_id()});
}

TEST_F(IpsecTest, InnerIpv4HeaderChecks) {
  pktbuild::Ipv4Fields options;
  options.options = Bytes{1, 1, 1, 0};  // four bytes of options: a 24-byte header
  Bytes with_options = Ipv4Packet(60, options);
  Bytes short_header = Ipv4Packet(60);
  short_header[0] = 0x44;  // 16 bytes
  Bytes bad_checksum = Ipv4Packet(60);
  bad_checksum[10] ^= 0x01;
  Bytes too_long = Ipv4Packet(60);
  too_long[3] = 61;  // one byte more than there is, checksum made good again
  too_long[10] = too_long[11] = 0;
  uint16_t sum = pktbuild::InternetChecksum(too_long.data(), 20);
  too_long[10] = static_cast<uint8_t>(sum >> 8);
  too_long[11] = static_cast<uint8_t>(sum);
  Bytes v6_nibble = Ipv4Packet(60);
  v6_nibble[0] = 0x65;
  struct Case {
    const char* what;
    Bytes inner;
    uint32_t result;
  } cases[] = {
      {"24-byte header with a valid checksum", with_options, kReinjected},
      {"header length nibble 4", short_header, kDone},
      {"checksum does not verify", bad_checksum, kDone},
      {"total length beyond the packet", too_long, kDone},
      {"version nibble 6", v6_nibble, kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(ip_demux, Esp(c.inner), kDecap), c.result);
    EXPECT_EQ(layers->inner.size(), c.result == kReinjected ? 1u : 0u);
    EXPECT_EQ(layers->stack, std::vector<int32_t>{ipsec->esp_id()});
  }
}

TEST_F(IpsecTest, Ipv6InsideEsp) {
  Bytes empty6 = pktbuild::Ipv6(pktbuild::Ip("2001:db8::1"), pktbuild::Ip("2001:db8::2"), 59, Bytes());
  ASSERT_EQ(empty6.size(), 40u);
  Bytes esp = Esp(empty6);
  ASSERT_EQ(esp.size(), 50u);
  EXPECT_EQ(Run(ipv6_demux, esp, kDecap), kReinjected);
  ASSERT_EQ(layers->inner.size(), 1u);
  EXPECT_EQ(layers->inner[0].type, Classification::kIpv6);
  EXPECT_EQ(layers->inner[0].bytes, empty6);

  Bytes udp6 = pktbuild::Ipv6(pktbuild::Ip("2001:db8::1"), pktbuild::Ip("2001:db8::2"), 17, Bytes(30, 1));
  EXPECT_EQ(Run(ipv6_demux, Esp(udp6), kDecap), kReinjected);
  ASSERT_EQ(layers->inner.size(), 1u);
  EXPECT_EQ(layers->inner[0].bytes, udp6);

  Bytes longer = udp6;
  longer[5] += 1;  // payload length one past the ESP payload
  EXPECT_EQ(Run(ipv6_demux, Esp(longer), kDecap), kDone);
  EXPECT_TRUE(layers->inner.empty());
  EXPECT_EQ(Run(ipv6_demux, Esp(udp6), 0), kDone);
  EXPECT_TRUE(layers->inner.empty());
  Bytes v4_inside = Ipv4Packet(60);
  EXPECT_EQ(Run(ipv6_demux, Esp(v4_inside), kDecap), kDone);
  EXPECT_TRUE(layers->inner.empty());
}

// Every cut of valid packets, and lengths that claim more than there is:
// short ones are no match, nothing is read past the block (the sanitizer
// build checks), and what is queued lies inside the packet.
TEST_F(IpsecTest, TruncatedAndOverlongEspNeverReadsPastThePacket) {
  Bytes v4 = Esp(Ipv4Packet(60));
  Bytes v6 = Esp(pktbuild::Ipv6(pktbuild::Ip("2001:db8::1"), pktbuild::Ip("2001:db8::2"), 17, Bytes(30, 1)));
  Bytes v4_huge = v4;
  v4_huge[8 + 2] = 0xFF;
  v4_huge[8 + 3] = 0xFF;
  Bytes v6_huge = v6;
  v6_huge[8 + 4] = 0xFF;
  v6_huge[8 + 5] = 0xFF;
  struct Case {
    IpProtocolDemux* demux;
    const Bytes* bytes;
  } cases[] = {{&ip_demux, &v4}, {&ipv6_demux, &v6}, {&ip_demux, &v4_huge}, {&ipv6_demux, &v6_huge}};
  for (const Case& c : cases) {
    for (size_t n = 0; n <= c.bytes->size(); ++n) {  // each cut
      SCOPED_TRACE(n);
      Bytes cut(c.bytes->begin(), c.bytes->begin() + n);
      uint32_t r = Run(*c.demux, cut, kDecap);
      if (n < 10) {
        EXPECT_EQ(r, kNoMatch);
        EXPECT_TRUE(layers->stack.empty());
      } else {
        EXPECT_TRUE(r == kDone || r == kReinjected) << r;
      }
      for (const FakeLayers::Inner& i : layers->inner) EXPECT_LE(i.bytes.size() + 10, n);
    }
  }
}

class IkeTest : public IpsecTest {
 protected:
  uint32_t Datagram(const Bytes& bytes) {
    conn = new (kLocalPool) Conn();
    FlowBuffer& b = conn->DirectionBuffer();
    held.assign(bytes.begin(), bytes.end());
    if (!held.empty()) {
      EXPECT_TRUE(b.Add(held.data(), held.size(), b.End(), FlowDelivery{}));
    }
    b.read_position = 0;
    PktInfo packet;
    Tuple tuple;
    return ipsec->Inspect(nullptr, packet, tuple, conn);
  }
  // Zero marker, then an IKE header whose length field says `ike_length`,
  // then `extra` bytes.
  static Bytes Ike(uint32_t ike_length, size_t extra = 0, uint32_t marker = 0) {
    Bytes out;
    pktbuild::PutU32(out, marker);
    Bytes header(24, 0x11);
    pktbuild::Append(out, header);
    pktbuild::PutU32(out, ike_length);
    out.resize(out.size() + extra, 0x22);
    return out;
  }
  lyx::intrusive_ptr<Conn> conn;
  std::vector<uint8_t> held;
};

TEST_F(IkeTest, IkeBehindAZeroMarkerIsNamed) {
  EXPECT_EQ(Datagram(Ike(28)), kDone);
  EXPECT_EQ(conn->app_stack.Current(), ipsec->ipsec_id());
  EXPECT_EQ(conn->app_stack.size(), 1u);
  EXPECT_EQ(Datagram(Ike(128, 100)), kDone);
  EXPECT_EQ(conn->app_stack.Current(), ipsec->ipsec_id());
}

TEST_F(IkeTest, OtherDatagramsAreNoMatch) {
  Bytes cut = Ike(28);
  cut.pop_back();
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"NAT keep-alive", Bytes{0xFF}},
      {"empty", Bytes()},
      {"31 bytes", cut},
      {"ESP (non-zero marker)", Ike(28, 0, 0x1000)},
      {"IKE length one short", Ike(27)},
      {"IKE length one long", Ike(29)},
      {"IKE length past the datagram", Ike(0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Datagram(c.bytes), kNoMatch);
    EXPECT_TRUE(conn->app_stack.empty());
  }
}

TEST_F(IkeTest, FailureGivesBackTheCurrentIdentifier) {
  conn = new (kLocalPool) Conn();
  conn->app_stack.Push(5, true);
  conn->app_stack.SetCurrent(ipsec->ipsec_id());
  PktInfo packet;
  Tuple tuple;
  EXPECT_EQ(ipsec->Inspect(nullptr, packet, tuple, conn), kNoMatch);
  EXPECT_EQ(conn->app_stack.Current(), 5);
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(ipsec->Inspect(nullptr, packet, tuple, none), kNoMatch);
}

TEST(IpsecWithoutLayers, BindAndExitDoNothing) {
  ASSERT_TRUE(IpsecInspector::InitPlugin());
  ASSERT_EQ(InterfaceBroker::GetInterface(kModuleIp, kIfaceDemux), nullptr);
  lyx::intrusive_ptr<IpsecInspector> inspector(new (kLocalPool) IpsecInspector());
  inspector->Initialize();
  EXPECT_NE(inspector->esp_id(), 0);
  EXPECT_NE(inspector->ipsec_id(), 0);
  inspector->ExitThread();
}

}  // namespace
}  // namespace zorv::ipsec
