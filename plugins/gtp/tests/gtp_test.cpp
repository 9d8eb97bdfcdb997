// The GTP inspector driven on the test thread: each datagram sits in the
// direction's flow buffer of a connection (and in the packet record), a
// stand-in UDP parent records what the inspector asks it for, and inner
// packets are seen through the thread's classification queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorv/host_services.h"
#include "gtp_inspector.h"
#include "pktbuild/packet.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/conn.h"
#include "zorv/inspector_chain.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "gtp_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using pktbuild::Bytes;

// The UDP parent: its protocol identifier and the callbacks asked for.
struct FakeParent : ParentDpi {
  struct Asked {
    uint32_t direction;
    InspectorCode code;
  };
  int32_t GetProtocolId() override { return id; }
  void AddCallback(lyx::intrusive_ptr<Conn>&, uint32_t direction, InspectorCallback callback, uint32_t event) override {
    EXPECT_EQ(event, 1u);
    asked.push_back({direction, callback.code()});
  }
  int32_t id = 0;
  std::vector<Asked> asked;
};

// Classification stand-in: type 0 runs `outer`, IPv4 and IPv6 record.
struct Layers : Inspector, IClassify {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>&) override {
    if (type != Classification::kEthernet) {
      inner->push_back({type, Bytes(packet.data, packet.data + packet.end)});
      return kDone;
    }
    return run(context);
  }
  struct Inner {
    int32_t type;
    Bytes bytes;
  };
  int32_t type = 0;
  std::vector<Inner>* inner = nullptr;
  uint32_t (*run)(void*) = nullptr;
  void* context = nullptr;
};

struct Dispatched {
  std::string name;
  Bytes value;
};

Bytes Ipv4Packet(size_t total) {
  return pktbuild::Ipv4(pktbuild::Ip("10.1.1.1"), pktbuild::Ip("10.2.2.2"), 17, Bytes(total - 20, 0x5A));
}

// A GTPv1 header: flags, type, length of what follows the first 8 bytes,
// TEID; then `rest` (optional part, extension headers, payload).
Bytes V1(uint8_t flags, uint8_t type, const Bytes& rest, int length = -1) {
  Bytes out{flags, type};
  pktbuild::PutU16(out, static_cast<uint16_t>(length < 0 ? rest.size() : length));
  pktbuild::PutU32(out, 0x01020304);
  pktbuild::Append(out, rest);
  return out;
}
// GTPv2: flags, type, length of what follows the first 4 bytes, TEID when
// flag 0x08, sequence number and spare, then the elements.
Bytes V2(uint8_t flags, uint8_t type, const Bytes& elements) {
  Bytes body;
  if (flags & 0x08) pktbuild::PutU32(body, 0xAABBCCDD);
  pktbuild::PutU32(body, 0x00000100);
  pktbuild::Append(body, elements);
  Bytes out{flags, type};
  pktbuild::PutU16(out, static_cast<uint16_t>(body.size()));
  pktbuild::Append(out, body);
  return out;
}
Bytes V2Element(uint8_t type, const Bytes& value) {
  Bytes out{type};
  pktbuild::PutU16(out, static_cast<uint16_t>(value.size()));
  out.push_back(0);
  pktbuild::Append(out, value);
  return out;
}
// GTPv0: flags 0x1E (GTP), type, length of what follows the 20-byte header.
Bytes V0(uint8_t type, const Bytes& rest, uint8_t flags = 0x1E) {
  Bytes out{flags, type};
  pktbuild::PutU16(out, static_cast<uint16_t>(rest.size()));
  out.resize(20, 0);
  pktbuild::Append(out, rest);
  return out;
}

class GtpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(GtpInspector::InitPlugin()); }

  void SetUp() override {
    RegisterProtocol("UDP");
    parent.id = GetProtocolId("UDP");
    StartEventDelivery();
    ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleIp, kIfaceIpPortRules, store.get()));
    ASSERT_TRUE(PluginEntries<GtpInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<GtpInspector>::BindInstance());
    gtp = ThreadInstance<GtpInspector>();
    ASSERT_NE(gtp, nullptr);
    layers = new (kLocalPool) Layers();
    v4 = new (kLocalPool) Layers();
    v6 = new (kLocalPool) Layers();
    v4->type = Classification::kIpv4;
    v6->type = Classification::kIpv6;
    layers->inner = v4->inner = v6->inner = &inner;
    ASSERT_TRUE(Classification::Register(Classification::kEthernet, layers.get(), layers.get()));
    ASSERT_TRUE(Classification::Register(Classification::kIpv4, v4.get(), v4.get()));
    ASSERT_TRUE(Classification::Register(Classification::kIpv6, v6.get(), v6.get()));
    SetAttributeSink(
        [](void* context, void*, const char* name, const uint8_t* value, uint64_t length, int32_t, int32_t) {
          static_cast<std::vector<Dispatched>*>(context)->push_back({name, Bytes(value, value + length)});
        },
        &dispatched);
    tuple.src = IpAddr(0, 0x0A000001);
    tuple.dst = IpAddr(0, 0x0A000002);
    tuple.sport = 40000;
    tuple.dport = GtpInspector::kUserPort;
    tuple.proto = 17;
  }
  void TearDown() override {
    for (const std::string& s : subscribed) UnsubscribeAttribute(s.c_str());
    SetAttributeSink(nullptr, nullptr);
    Classification::Unregister(Classification::kEthernet, layers.get(), layers.get());
    Classification::Unregister(Classification::kIpv4, v4.get(), v4.get());
    Classification::Unregister(Classification::kIpv6, v6.get(), v6.get());
    DeliverPendingEvents();
    gtp = nullptr;
    PluginEntries<GtpInspector>::DestroyInstance();
    EXPECT_EQ(store->RuleCount(), 0u);
    InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceIpPortRules, store.get());
    StopEventDelivery();
  }

  void Subscribe(const char* name) {
    ASSERT_TRUE(SubscribeAttribute(name));
    subscribed.push_back(name);
  }

  // A fresh connection with `flags` whose protocol list holds UDP.
  void NewConn(uint32_t flags) {
    conn = new (kLocalPool) Conn();
    conn->flags = flags;
    conn->app_stack.Push(parent.id, true);
  }

  // Hands one datagram of direction `d` to `inspect` (the inspector's
  // Inspect unless given), through classification so that inner packets
  // are seen.  The bytes sit in a block of exactly their size.
  uint32_t Datagram(const Bytes& bytes, uint8_t d = 0, InspectorCallback inspect = {}) {
    held.push_back(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::vector<uint8_t>& block = held.back();
    conn->SetDirection(d);
    FlowBuffer& b = conn->DirectionBuffer();
    const uint8_t* data = block.empty() ? nullptr : block.data();
    if (data) {
      EXPECT_TRUE(b.Add(data, block.size(), b.End(), FlowDelivery{}));
    }
    packet = PktInfo(data, static_cast<uint32_t>(block.size()), 0, nullptr);
    call = inspect.empty() ? InspectorCallback(gtp) : inspect;
    inner.clear();
    parent.asked.clear();
    dispatched.clear();
    layers->context = this;
    layers->run = [](void* self) -> uint32_t {
      auto* t = static_cast<GtpTest*>(self);
      Conn::l_active_conn = t->conn.get();
      t->result = t->call(&t->parent, t->packet, t->tuple, t->conn);
      return t->result;
    };
    uint8_t dummy = 0;
    Classification::Instance()->ClassifyPacket(Classification::kEthernet, &dummy, 1, nullptr, nullptr);
    return result;
  }

  std::vector<int32_t> Stack() const {
    std::vector<int32_t> out;
    for (int32_t id : conn->app_stack) out.push_back(id);
    return out;
  }

  FakeParent parent;
  lyx::intrusive_ptr<IpPortRuleStore> store{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  GtpInspector* gtp = nullptr;
  lyx::intrusive_ptr<Layers> layers, v4, v6;
  lyx::intrusive_ptr<Conn> conn;
  std::vector<std::vector<uint8_t>> held;
  std::vector<Layers::Inner> inner;
  std::vector<Dispatched> dispatched;
  std::vector<std::string> subscribed;
  PktInfo packet;
  Tuple tuple;
  InspectorCallback call;
  uint32_t result = 0;
};

constexpr uint32_t kDecap = ConnFlags::Decapsulate;
constexpr uint32_t kMeta = ConnFlags::Metadata;
constexpr uint32_t kSub = ConnFlags::Subclassify;

TEST_F(GtpTest, BindInstallsThePortRulesAndTheTablesNames) {
  EXPECT_EQ(store->RuleCount(), 3u);
  for (uint16_t port : {2152, 2123, 3386}) {
    InspectorChain chain;
    store->SetupInspection(tuple.src, tuple.dst, 40000, port, 17, chain);
    EXPECT_EQ(chain.size(), 1u) << port;
  }
  EXPECT_EQ(gtp->active_attributes(), 0);
  EXPECT_NE(gtp->gtp_u_id(), 0);
  uint32_t named[kGtpTableCount] = {};
  for (uint32_t t = 0; t < kGtpTableCount; ++t)
    for (const GtpRow& row : kGtpTables[t].rows) named[t] += row.name != nullptr;
  EXPECT_EQ(std::vector<uint32_t>(named, named + kGtpTableCount), (std::vector<uint32_t>{36, 67, 80, 32, 93, 96}));
  EXPECT_STREQ(kGtpTables[kGtpV1Elements].rows[1].name, "gtp.v1.ie.cause");
  EXPECT_EQ(kGtpTables[kGtpV1Elements].rows[1].fixed_length, 2);
  EXPECT_EQ(kGtpTables[kGtpV1Elements].rows[6].name, nullptr);
  EXPECT_STREQ(kGtpTables[kGtpV2Messages].rows[0].name, "gtp.v2.reserved");
}

TEST_F(GtpTest, UserPlaneTpduIsNamedAndItsInnerPacketQueued) {
  Bytes ip = Ipv4Packet(84);
  NewConn(kDecap);
  EXPECT_EQ(Datagram(V1(0x30, 255, ip)), kReinjected);
  EXPECT_EQ(Stack(), (std::vector<int32_t>{parent.id, gtp->gtp_u_id()}));
  EXPECT_EQ(conn->app_stack.Current(), gtp->gtp_u_id());
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].type, Classification::kIpv4);
  EXPECT_EQ(inner[0].bytes, ip);
  // Re-armed for this direction, and the other direction asked for.
  ASSERT_EQ(parent.asked.size(), 2u);
  EXPECT_EQ(parent.asked[0].direction, 0u);
  EXPECT_EQ(parent.asked[1].direction, 1u);
  EXPECT_EQ(parent.asked[1].code, InspectorCallback(gtp).code());

  // With a subscriber and the metadata flag: the header is dispatched.
  Subscribe("gtp.v1.t-pdu");
  EXPECT_EQ(gtp->active_attributes(), 1);
  NewConn(kDecap | kMeta);
  Bytes tpdu = V1(0x30, 255, ip);
  EXPECT_EQ(Datagram(tpdu), kReinjected | kKeepAttributes);
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(dispatched[0].name, "gtp.v1.t-pdu");
  EXPECT_EQ(dispatched[0].value, Bytes(tpdu.begin(), tpdu.begin() + 8));
  EXPECT_EQ(inner.size(), 1u);

  // Without the decapsulation flag nothing is queued.
  NewConn(0);
  EXPECT_EQ(Datagram(V1(0x30, 255, ip)), kDone);
  EXPECT_TRUE(inner.empty());
}

TEST_F(GtpTest, ExtensionHeadersAreSkippedToThePayload) {
  Bytes ip = Ipv4Packet(84);
  // Sequence number, N-PDU number, next type 0x85; one 4-byte header
  // (length 1, next type 0); then the packet.
  Bytes rest{0, 1, 0, 0x85, 1, 0xAA, 0xBB, 0};
  pktbuild::Append(rest, ip);
  ASSERT_EQ(rest.size(), 92u);
  NewConn(kDecap);
  EXPECT_EQ(Datagram(V1(0x34, 255, rest)), kReinjected);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].bytes, ip);

  Bytes ip6 = pktbuild::Ipv6(pktbuild::Ip("2001:db8::1"), pktbuild::Ip("2001:db8::2"), 17, Bytes(20, 1));
  Bytes rest6{0, 1, 0, 0};
  pktbuild::Append(rest6, ip6);
  NewConn(kDecap);
  EXPECT_EQ(Datagram(V1(0x32, 255, rest6)), kReinjected);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].type, Classification::kIpv6);
  EXPECT_EQ(inner[0].bytes, ip6);

  // Neither IPv4 nor IPv6 inside: nothing queued, still 0x20.
  NewConn(kDecap);
  EXPECT_EQ(Datagram(V1(0x30, 255, Bytes(30, 0x11))), kReinjected);
  EXPECT_TRUE(inner.empty());
}

TEST_F(GtpTest, CreateSessionRequestWithoutSubscribers) {
  tuple.sport = tuple.dport = GtpInspector::kControlPort;
  NewConn(kDecap);
  EXPECT_EQ(Datagram(V2(0x48, 32, V2Element(1, Bytes(8, 0x21)))), kDone);
  EXPECT_EQ(Stack(), (std::vector<int32_t>{parent.id, gtp->gtp_c_id()}));
  ASSERT_EQ(parent.asked.size(), 1u);  // only the other direction
  EXPECT_EQ(parent.asked[0].direction, 1u);
  DeliverPendingEvents();
  EXPECT_EQ(gtp->learnt_count(), 0u);
  EXPECT_EQ(store->RuleCount(), 3u);
  // With sub-classification the flow stays under observation.
  NewConn(kSub);
  EXPECT_EQ(Datagram(V2(0x48, 32, Bytes())), kKeepSubclass);
  EXPECT_EQ(parent.asked.size(), 2u);
}

TEST_F(GtpTest, CreateSessionRequestDispatchesItsAttributes) {
  Subscribe("gtp.v2.create_session_request");
  Subscribe("gtp.v2.ie.imsi");
  Subscribe("gtp.v2.ie.fully_qualified_tunnel_endpoint_identifier");
  EXPECT_EQ(gtp->active_attributes(), 3);
  tuple.sport = tuple.dport = GtpInspector::kControlPort;
  Bytes imsi = V2Element(1, Bytes{0x21, 0x43, 0x65, 0x87, 0x09, 0x21, 0x43, 0xF5});
  Bytes rat = V2Element(82, Bytes{6});
  Bytes teid = V2Element(87, Bytes{0x8A, 0, 0, 0, 1, 10, 0, 0, 1});
  Bytes unknown = V2Element(200, Bytes{1, 2});  // no row: passed over
  Bytes elements = imsi;
  for (const Bytes* e : {&rat, &unknown, &teid}) pktbuild::Append(elements, *e);
  Bytes message = V2(0x48, 32, elements);
  NewConn(kMeta);
  EXPECT_EQ(Datagram(message), kKeepAttributes);
  ASSERT_EQ(dispatched.size(), 3u);
  EXPECT_EQ(dispatched[0].name, "gtp.v2.create_session_request");
  EXPECT_EQ(dispatched[0].value, message);
  EXPECT_EQ(dispatched[1].name, "gtp.v2.ie.imsi");
  EXPECT_EQ(dispatched[1].value, imsi);
  EXPECT_EQ(dispatched[2].name, "gtp.v2.ie.fully_qualified_tunnel_endpoint_identifier");
  EXPECT_EQ(dispatched[2].value, teid);
  // Without the metadata flag nothing goes out.
  NewConn(0);
  EXPECT_EQ(Datagram(message), kDone);
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(GtpTest, VersionOneElements) {
  Subscribe("gtp.v1.ie.");
  Subscribe("gtp.v1.create_pdp_context_request");
  // Cause (type-value, 2 bytes), QoS profile with length 0 (skipped),
  // IMSI, then type 6 (no row) which ends the walk before the APN.
  Bytes rest{1, 0x80, 135, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 6, 0, 131, 0, 3, 'a', 'p', 'n'};
  NewConn(kMeta);
  EXPECT_EQ(Datagram(V1(0x30, 16, rest)), kKeepAttributes);
  ASSERT_EQ(dispatched.size(), 3u);
  EXPECT_EQ(dispatched[0].name, "gtp.v1.create_pdp_context_request");
  EXPECT_EQ(dispatched[1].name, "gtp.v1.ie.cause");
  EXPECT_EQ(dispatched[1].value, Bytes{0x80});
  EXPECT_EQ(dispatched[2].name, "gtp.v1.ie.imsi");
  EXPECT_EQ(dispatched[2].value, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // Without type 6 the APN is reached.
  Bytes apn{131, 0, 3, 'a', 'p', 'n'};
  NewConn(kMeta);
  EXPECT_EQ(Datagram(V1(0x30, 16, apn)), kKeepAttributes);
  ASSERT_EQ(dispatched.size(), 2u);
  EXPECT_EQ(dispatched[1].name, "gtp.v1.ie.access_point_name");
  EXPECT_EQ(dispatched[1].value, pktbuild::Text("apn"));
}

TEST_F(GtpTest, VersionZeroSignallingAndTpdu) {
  Subscribe("gtp.v0.");
  NewConn(kMeta | kDecap);
  Bytes ip = Ipv4Packet(40);
  Bytes tpdu = V0(255, ip);
  EXPECT_EQ(Datagram(tpdu), kKeepAttributes | kReinjected);
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(dispatched[0].name, "gtp.v0.t-pdu");
  EXPECT_EQ(dispatched[0].value, Bytes(tpdu.begin(), tpdu.begin() + 20));
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].bytes, ip);

  NewConn(kMeta);
  EXPECT_EQ(Datagram(V0(1, Bytes{14, 7})), kKeepAttributes);  // echo request with Recovery
  ASSERT_EQ(dispatched.size(), 2u);
  EXPECT_EQ(dispatched[0].name, "gtp.v0.echo_request");
  EXPECT_EQ(dispatched[1].name, "gtp.v0.ie.recovery");
  EXPECT_EQ(dispatched[1].value, Bytes{7});
}

TEST_F(GtpTest, ChargingProtocol) {
  // Version 2 on port 3386 with a 6-byte header.
  tuple.dport = GtpInspector::kChargingPort;
  Bytes prime{0x4E, 240, 0, 4, 0, 1, 9, 9, 9, 9};
  NewConn(kSub);
  EXPECT_EQ(Datagram(prime), kDone);
  EXPECT_EQ(Stack(), (std::vector<int32_t>{parent.id, gtp->gtp_p_id()}));
  // Version 0 with the protocol-type flag clear.
  tuple.dport = 5000;
  Subscribe("gtp.v0.echo_request");
  Bytes prime0{0x0E, 240, 0, 2, 0, 1, 7, 7};
  NewConn(kMeta);
  EXPECT_EQ(Datagram(prime0), kKeepAttributes);
  EXPECT_TRUE(dispatched.empty());
  NewConn(0);
  EXPECT_EQ(Datagram(prime0), kDone);
  // A length that does not match keeps the flow under observation.
  Bytes odd{0x0E, 240, 0, 9, 0, 1, 7, 7};
  NewConn(0);
  EXPECT_EQ(Datagram(odd), 0u);
  EXPECT_EQ(parent.asked.size(), 2u);
}

TEST_F(GtpTest, NotGtp) {
  NewConn(kDecap);
  Bytes v3{0x70, 1, 0, 4, 0, 0, 0, 0};
  EXPECT_EQ(Datagram(v3), kNoMatch);
  EXPECT_TRUE(parent.asked.empty());
  // A length that does not match: no match while UDP is on top.
  NewConn(kDecap);
  EXPECT_EQ(Datagram(V1(0x30, 255, Ipv4Packet(40), 41)), kNoMatch);
  EXPECT_EQ(Stack(), std::vector<int32_t>{parent.id});
  // Type 0 is never parsed.
  NewConn(kDecap);
  EXPECT_EQ(Datagram(V1(0x30, 0, Bytes(4, 0))), kNoMatch);
  // Another plug-in named the flow and no sub-classification is wanted.
  NewConn(kDecap);
  conn->app_stack.Push(99, true);
  EXPECT_EQ(Datagram(V1(0x30, 255, Ipv4Packet(40))), kDone);
  EXPECT_EQ(Stack(), (std::vector<int32_t>{parent.id, 99}));
  EXPECT_TRUE(inner.empty());
}

TEST_F(GtpTest, ControlPeersOnOtherPortsAreLearntOnEveryThread) {
  tuple.dport = GtpInspector::kControlPort;
  NewConn(kSub);
  Datagram(V2(0x48, 1, Bytes()));
  DeliverPendingEvents();
  EXPECT_EQ(gtp->learnt_count(), 1u);
  EXPECT_EQ(store->RuleCount(), 4u);
  InspectorChain chain;
  IpAddr other(0, 0x0A0000FF);
  store->SetupInspection(tuple.src, other, 40000, 9, 17, chain);
  EXPECT_EQ(chain.size(), 1u);
  IpPortSpec spec(17, 40000, 40000, tuple.src, tuple.src);
  EXPECT_NE(store->DeadlineOf(spec, InspectorCallback(gtp)), 0u);

  // Direction 1, or the standard source port: nothing posted.
  tuple.src = IpAddr(0, 0x0A000009);
  NewConn(kSub);
  Datagram(V2(0x48, 1, Bytes()), 1);
  tuple.sport = GtpInspector::kControlPort;
  NewConn(kSub);
  Datagram(V2(0x48, 1, Bytes()));
  DeliverPendingEvents();
  EXPECT_EQ(gtp->learnt_count(), 1u);

  // The record crosses engine instances as 19 bytes.
  Endpoint peer;
  peer.address = IpAddr(0, 0xC0000201);
  peer.port = 40001;
  uint8_t wire[kEndpointWireSize];
  ASSERT_EQ(EndpointsWireSize(sizeof peer), kEndpointWireSize);
  ASSERT_TRUE(SerializeEndpoints(&peer, sizeof peer, wire, sizeof wire));
  Endpoint back;
  ASSERT_TRUE(DeserializeEndpoints(wire, sizeof wire, &back, sizeof back));
  gtp->OnSyncEvent(&back, sizeof back);
  EXPECT_EQ(gtp->learnt_count(), 2u);
  EXPECT_EQ(store->RuleCount(), 5u);
  // Unlearnable and cut records add nothing.
  Endpoint any;
  gtp->OnSyncEvent(&any, sizeof any);
  gtp->OnSyncEvent(&back, sizeof back - 1);
  gtp->OnSyncEvent(nullptr, 0);
  EXPECT_EQ(store->RuleCount(), 5u);
}

TEST_F(GtpTest, ExitTakesOutRulesHandlerAndAttributes) {
  Subscribe("gtp.v2.echo_request");
  Endpoint peer;
  peer.address = IpAddr(0, 0xC0000201);
  peer.port = 40001;
  gtp->OnSyncEvent(&peer, sizeof peer);
  EXPECT_EQ(store->RuleCount(), 4u);
  EXPECT_EQ(gtp->active_attributes(), 1);
  gtp->ExitThread();
  EXPECT_EQ(store->RuleCount(), 0u);
  EXPECT_EQ(gtp->active_attributes(), 0);
  EXPECT_EQ(gtp->attribute_id(kGtpV2Messages, 1), 0);
  // The attribute no longer reaches the instance, nor does the event.
  Subscribe("gtp.v2.echo_response");
  EXPECT_EQ(gtp->active_attributes(), 0);
  EXPECT_EQ(gtp->attribute_id(kGtpV2Messages, 2), 0);
  EXPECT_TRUE(PostSyncEvent(kGtpEvent, &peer, sizeof peer));
  DeliverPendingEvents();
  EXPECT_EQ(store->RuleCount(), 0u);
  gtp->InitThread();  // for TearDown
  gtp->Initialize();
}

// A subscriber to something else makes T-PDUs dispatch id 0: nobody hears it.
TEST_F(GtpTest, UnsubscribedTpduDispatchIsHarmless) {
  Subscribe("gtp.v2.ie.imsi");
  NewConn(kMeta);
  EXPECT_EQ(Datagram(V1(0x30, 254, Bytes())), kKeepAttributes);
  EXPECT_TRUE(dispatched.empty());
  NewConn(kMeta);
  EXPECT_EQ(Datagram(V2(0x40, 254, Bytes())), kKeepAttributes);
  EXPECT_TRUE(dispatched.empty());
}

// Hostile datagrams: every one is held in a block of exactly its size
// (the sanitizer build checks for reads past it) and must end.
TEST_F(GtpTest, MalformedDatagramsNeitherReadPastTheBytesNorHang) {
  Subscribe("all");
  Bytes ip = Ipv4Packet(40);
  Bytes zero_ext{0, 1, 0, 0x85, 0, 0, 0, 0x85};  // length byte 0
  pktbuild::Append(zero_ext, ip);
  Bytes ext_past_end{0, 1, 0, 0x85, 0xFF, 0, 0, 0};
  Bytes ext_chain_to_end{0, 1, 0, 0x85, 1, 0, 0, 0x85};
  Bytes huge_v2_element = V2Element(1, Bytes());
  huge_v2_element[1] = 0xFF;
  huge_v2_element[2] = 0xFC;  // length + 4 wraps to 0 in 16 bits
  Bytes v2_truncated_element{1, 0, 9};
  Bytes v1_tlv_past_end{131, 0xFF, 0xFF, 'a'};
  Bytes v1_tlv_cut{131, 0};
  Bytes v1_fixed_past_end{2, 1, 2};
  Bytes v0_long = V0(1, Bytes{1, 2});
  v0_long[3] = 0x40;
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"zero-length extension header, signalling", V1(0x34, 16, zero_ext)},
      {"zero-length extension header, T-PDU", V1(0x34, 255, zero_ext)},
      {"zero-length extension header, S flag only", V1(0x32, 255, zero_ext)},
      {"extension header past the end", V1(0x34, 16, ext_past_end)},
      {"extension chain reaching the end", V1(0x34, 255, ext_chain_to_end)},
      {"optional part missing", V1(0x31, 255, Bytes{0, 1})},
      {"oversize version 2 element", V2(0x48, 32, huge_v2_element)},
      {"version 2 element header cut", V2(0x48, 32, v2_truncated_element)},
      {"version 1 length-value past the end", V1(0x30, 16, v1_tlv_past_end)},
      {"version 1 length cut", V1(0x30, 16, v1_tlv_cut)},
      {"version 1 fixed element past the end", V1(0x30, 16, v1_fixed_past_end)},
      {"length field past the datagram", V1(0x30, 255, ip, 0xFFFF)},
      {"version 0 length past the datagram", v0_long},
      {"empty", Bytes()},
      {"one byte", Bytes{0x30}},
      {"four bytes", Bytes{0x30, 255, 0, 0}},
  };
  for (uint32_t flags : {kMeta | kDecap | kSub, kMeta | kDecap}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      NewConn(flags);
      uint32_t r = Datagram(c.bytes);
      EXPECT_TRUE(r == kNoMatch || r == kDone || (r & ~uint32_t{0x34}) == 0) << r;
      for (const Layers::Inner& i : inner) EXPECT_LT(i.bytes.size(), c.bytes.size());
    }
  }
  // Every cut of valid messages of each kind.
  Bytes ext_tpdu{0, 1, 0, 0x85, 1, 0, 0, 0};
  pktbuild::Append(ext_tpdu, ip);
  const Bytes whole[] = {V1(0x34, 255, ext_tpdu), V2(0x48, 32, V2Element(1, Bytes(8, 1))), V0(1, Bytes{14, 7}),
                         V1(0x30, 16, Bytes{1, 0x80, 131, 0, 3, 'a', 'p', 'n'})};
  for (const Bytes& w : whole) {
    for (size_t n = 0; n <= w.size(); ++n) {
      NewConn(kMeta | kDecap | kSub);
      Datagram(Bytes(w.begin(), w.begin() + n));
    }
  }
}

TEST_F(GtpTest, ReArmedParserHandlesLaterPackets) {
  NewConn(kSub | kDecap);
  Bytes ip = Ipv4Packet(40);
  Datagram(V1(0x30, 255, ip));
  ASSERT_FALSE(parent.asked.empty());
  InspectorCallback v1 = InspectorCallback::Bind<&GtpInspector::ParseV1>(gtp);
  EXPECT_EQ(parent.asked[0].code, v1.code());
  EXPECT_EQ(Datagram(V1(0x30, 255, ip), 0, v1), kReinjected | kKeepSubclass);
  EXPECT_EQ(inner.size(), 1u);
  ASSERT_EQ(parent.asked.size(), 1u);  // only the re-arm: Inspect did not run
  // A version 2 datagram given to the version 1 parser is not GTP.
  EXPECT_EQ(Datagram(V2(0x48, 1, Bytes()), 0, v1), kDone);
  EXPECT_TRUE(parent.asked.empty());
}

}  // namespace
}  // namespace zorv
