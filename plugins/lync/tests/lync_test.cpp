// The lync plug-in on the test thread, bound against rule stores of the
// test's own: the sharing signatures, the relay attributes of STUN
// messages, address-book URIs, infrastructure TLS connections and the
// client addresses they teach, and the rules bind installs and teardown
// removes.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testkit/event_delivery.h"
#include "testkit/fake_tls_parent.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recording_media_apps.h"
#include "testkit/recording_tls_names.h"
#include "lync_inspector.h"
#include "stack_names.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "framework/sip/register_media_app.h"
#include "framework/stun/stun_parent.h"
#include "framework/sync_serializers.h"
#include "framework/tls/tls_parent.h"
#include "framework/module_ids.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

std::string U16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)) + U16(static_cast<uint16_t>(v)); }
std::string Attr(uint16_t type, const std::string& value) {
  std::string a = U16(type) + U16(static_cast<uint16_t>(value.size())) + value;
  while (a.size() % 4) a += '\0';
  return a;
}
std::string StunMessage(const std::string& attributes) {
  return U16(0x0001) + U16(static_cast<uint16_t>(attributes.size())) + U32(0x2112A442) + std::string(12, '\x07') +
         attributes;
}

// The stun parser's attribute walk, as a callback of its key rules sees it.
struct StunMessageParent final : ParentDpi, IStunParent {
  void* GetInterface(uint32_t id) override { return id == kIfaceStunParent ? static_cast<IStunParent*>(this) : nullptr; }
  bool FindAttribute(FlowBuffer& m, uint16_t type, uint64_t& offset, uint64_t& length) override {
    const uint64_t start = m.read_position;
    const uint64_t end = start + 20 + m.GetUInt16(start + 2);
    for (uint64_t at = start + 20; at + 4 <= end && at + 4 <= m.End();) {
      const uint16_t t = m.GetUInt16(at);
      length = m.GetUInt16(at + 2);
      if (t == type) {
        offset = at + 4 - start;
        return at + 4 + length <= m.End();
      }
      at += 4 + ((length + 3) & ~3ull);
    }
    return false;
  }
};

// Runs the STUN callback on every datagram it is handed, as the stun
// store does for each message of the flow until one claims it.
struct StunCallbackProbe final : Inspector {
  uint32_t Inspect(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    const uint32_t r = ThreadInstance<LyncInspector>()->InspectStun(&parent, packet, tuple, conn);
    return r == kNoMatch ? kMoreData : r;
  }
  StunMessageParent parent;
};

class LyncTest : public ::testing::Test {
 protected:
  LyncInspector* lync() const { return rig_.own(); }
  std::string Names(const Conn& c) const {
    const char* current = GetProtocolName(c.app_stack.Current());
    return ProtocolNames(c.app_stack) + " / " + (current ? current : "?");
  }
  std::string Tcp(const std::string& first) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 443);
    w->Send(0, first);
    return Names(*w);
  }
  // The datagrams in order on one UDP flow; the names it ends with.
  std::string Stun(const std::vector<std::string>& datagrams) {
    lyx::intrusive_ptr<StunCallbackProbe> probe(new (kLocalPool) StunCallbackProbe);
    lyx::intrusive_ptr<Wire> w(new (kLocalPool) Wire(probe.get()));
    lyx::intrusive_ptr<Wire> base = FlowTo(kTransportUdp, 3478);
    w->tuple = base->tuple;
    w->app_stack.Push(GetProtocolId("UDP"), true);
    for (const std::string& d : datagrams) w->Send(0, d);
    return Names(*w);
  }

  EventDelivery delivery_;
  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> sip_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<KeyValueRuleStore> stun_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<IpPortRuleStore> rtp_{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
  RecordingMediaApps media_;
  struct Published {
    explicit Published(LyncTest* t) {
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, t->http_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleSip, kIfaceKeyValueRules, t->sip_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleStun, kIfaceKeyValueRules, t->stun_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtp, kIfaceIpPortRules, t->rtp_.get()));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules,
                                                     static_cast<tls::IRegisterTlsEvent*>(&t->tls_)));
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleSip, kIfaceMediaApps,
                                                     static_cast<IRegisterMediaApp*>(&t->media_)));
    }
  } published_{this};
  PortRuleRig<LyncInspector> rig_{&LyncInspector::InitPlugin};

  void TearDown() override {
    PluginEntries<LyncInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
    InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceKeyValueRules, sip_.get());
    InterfaceBroker::UnregisterInterface(kModuleStun, kIfaceKeyValueRules, stun_.get());
    InterfaceBroker::UnregisterInterface(kModuleRtp, kIfaceIpPortRules, rtp_.get());
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
    InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceMediaApps, static_cast<IRegisterMediaApp*>(&media_));
  }
};

TEST_F(LyncTest, BindInstallsEveryRuleAndTeardownRemovesThem) {
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  EXPECT_EQ(stun_->RuleCount(), 1u);
  EXPECT_EQ(http_->RuleCount(), 4u);
  EXPECT_EQ(sip_->RuleCount(), 2u);
  EXPECT_EQ(tls_.Patterns(), (std::vector<std::string>{"*.infra.lync.com", "*.online.lync.com"}));
  const int32_t app = lync()->ProtocolId();
  EXPECT_EQ(media_.entries, (RecordingMediaApps::Entries{
                                {{app, "audio"}, lync()->audio_id()}, {{app, "video"}, lync()->video_id()}}));
  PluginEntries<LyncInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
  EXPECT_EQ(stun_->RuleCount(), 0u);
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_EQ(sip_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.rules.empty());
  EXPECT_TRUE(media_.entries.empty());
}

TEST_F(LyncTest, SharingSignatures) {
  const std::pair<std::string, const char*> cases[] = {
      {std::string("\x00\x68\x00\x01\x00\x54\x10\x20", 8), "IP TCP LYNC LYNCSHRE / LYNC"},
      {"VER MSN_SECURE_FTP\r\n", "IP TCP LYNC LYNCSHRE / LYNC"},
      {"VER MSN_SECURE_FTP\n", "IP TCP / TCP"},
      {std::string("pw2\0rest", 8), "IP TCP LYNC LYNCSHRE / LYNC"},
      {"pw2", "IP TCP / TCP"},
      {std::string("\x00\x68\x00\x01\x00", 5), "IP TCP / TCP"},
      {"GET / HTTP/1.1\r\n\r\n", "IP TCP / TCP"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tcp(c.first), c.second) << c.first;
}

TEST_F(LyncTest, RelayAttributesOfStunMessages) {
  const std::string candidate = Attr(0x8054, "cand");
  const std::string relay_user = std::string("Ab+/", 4) + ":" + "9z=A" + std::string(3, '\0');
  struct Case {
    const char* what;
    std::string attributes;
    bool media;
  };
  const Case cases[] = {
      {"implementation version 2", Attr(0x8070, U32(2)), true},
      {"implementation version 1", Attr(0x8070, U32(1)), true},
      {"implementation version 3, no candidate", Attr(0x8070, U32(3)), false},
      {"a version of 2 bytes", Attr(0x8070, U16(2)), false},
      {"the relay user name with a candidate", candidate + Attr(0x0006, relay_user), true},
      {"the relay user name without a candidate", Attr(0x0006, relay_user), false},
      {"a '-' in the user name", candidate + Attr(0x0006, "Ab-/:9z=A" + std::string(3, '\0')), false},
      {"11 bytes", candidate + Attr(0x0006, "Ab+/:9z=A" + std::string(2, '\0')), false},
      {"no colon", candidate + Attr(0x0006, "Ab+/x9z=A" + std::string(3, '\0')), false},
      {"no zeros at the end", candidate + Attr(0x0006, "Ab+/:9z=Aaaa"), false},
      {"version 3 then the relay user name", Attr(0x8070, U32(3)) + candidate + Attr(0x0006, relay_user), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Stun({StunMessage(c.attributes)}), c.media ? "UDP LYNC LYNCMDIA / LYNC" : "UDP / UDP");
  }
  // A message after another one is judged on its own offsets.
  EXPECT_EQ(Stun({StunMessage(Attr(0x8022, "soft")), StunMessage(Attr(0x8070, U32(2)))}),
            "UDP LYNC LYNCMDIA / LYNC");
  // Without the stun parser's interface there is nothing to read.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 3478);
  lyx::intrusive_ptr<Conn> c(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  EXPECT_EQ(lync()->InspectStun(nullptr, p, w->tuple, c), kNoMatch);
}

TEST_F(LyncTest, AddressBookUris) {
  const std::pair<std::string, bool> cases[] = {
      {"/Abs/Int/Handler/F-0.lsabs", true},
      {"/Abs/Int/Handler/abcdefg", true},  // 24 bytes
      {"/Abs/Int/Handler/abcdef", false},  // 23 bytes
      {"/Abs/Ext/Handler/F-0.lsabs", false},
      {"/abs/int/handler/F-0.lsabs", false},
  };
  for (const auto& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.first.data(), c.first.size()));
    EXPECT_EQ(IsLyncAddressBookUri(FlowString(&b, 0, c.first.size())), c.second) << c.first;
  }
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 80);
  lyx::intrusive_ptr<Conn> c(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  EXPECT_EQ(lync()->InspectAddressBook(nullptr, p, w->tuple, c), kNoMatch);
}

TEST_F(LyncTest, InfrastructureConnectionsTeachTheirClient) {
  struct Case {
    const char* name;
    const char* names;
  };
  const Case cases[] = {
      {"sippoolbl20a01.infra.lync.com", "IP TCP LYNC LYNCCTRL / LYNC"},
      {"SIPPOOLbl20a01.infra.lync.com", "IP TCP LYNC / LYNC"},
      {"edge01.infra.lync.com", "IP TCP LYNC / LYNC"},
      {"", "IP TCP LYNC / LYNC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamedTls tls;
    tls.name = c.name;
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 443);
    lyx::intrusive_ptr<Conn> conn(w.get());
    PktInfo p(nullptr, 0, 0, nullptr);
    EXPECT_EQ(lync()->InspectInfraTls(&tls, p, w->tuple, conn), kDone);
    EXPECT_EQ(Names(*w), c.names);
    DeliverPendingEvents();
    // One rule for the one client, however often it is taught.
    EXPECT_EQ(rtp_->RuleCount(), 1u);
  }
  // The rule is the client's (the side that opened), any UDP port.
  IpAddr first(0, 0x0A000001), last(0, 0x0A000001);
  uint8_t udp = kTransportUdp;
  uint16_t any = 0;
  InspectorCallback cb = InspectorCallback::Bind<&LyncInspector::PushLyncMedia>(lync());
  EXPECT_TRUE(rtp_->RemoveRule(udp, cb, any, any, first, last));
  // Seen from the server's packet, the client is the destination.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 443);
  w->direction = 1;
  std::swap(w->tuple.src, w->tuple.dst);
  lyx::intrusive_ptr<Conn> conn(w.get());
  PktInfo p(nullptr, 0, 0, nullptr);
  NamedTls tls;
  lync()->InspectInfraTls(&tls, p, w->tuple, conn);
  DeliverPendingEvents();
  EXPECT_TRUE(rtp_->RemoveRule(udp, cb, any, any, first, last));
}

TEST_F(LyncTest, ReplicatedPayloadsAreSizeCheckedAndNeverMeanAnyAddress) {
  Endpoint good;
  good.address = IpAddr(0, 0x0A000001);
  good.transport = kTransportUdp;
  Endpoint any_address = good;
  any_address.address = IpAddr();
  Endpoint multicast = good;
  multicast.address = IpAddr(0, 0xE0000001);
  Endpoint broadcast = good;
  broadcast.address = IpAddr(0, 0xFFFFFFFF);
  lync()->OnSyncEvent(&good, sizeof good - 1);
  lync()->OnSyncEvent(&good, sizeof good + 1);
  lync()->OnSyncEvent(nullptr, sizeof good);
  for (const Endpoint* e : {&any_address, &multicast, &broadcast}) lync()->OnSyncEvent(e, sizeof *e);
  EXPECT_EQ(rtp_->RuleCount(), 0u);
  EXPECT_FALSE(PostLyncClient(IpAddr()));
  lync()->OnSyncEvent(&good, sizeof good);
  lync()->OnSyncEvent(&good, sizeof good);
  EXPECT_GE(rtp_->RuleCount(), 1u);
  // Without rtp nothing is added and nothing fails.
  InterfaceBroker::UnregisterInterface(kModuleRtp, kIfaceIpPortRules, rtp_.get());
  lync()->OnSyncEvent(&good, sizeof good);
  EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtp, kIfaceIpPortRules, rtp_.get()));
}

TEST_F(LyncTest, TheEndpointTravelsAsOneRecord) {
  Endpoint e;
  e.address = IpAddr(0, 0xC0000201);
  e.transport = kTransportUdp;
  EXPECT_EQ(EndpointsWireSize(sizeof e), 19u);
  uint8_t wire[19];
  ASSERT_TRUE(SerializeEndpoints(&e, sizeof e, wire, sizeof wire));
  Endpoint back;
  ASSERT_TRUE(DeserializeEndpoints(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.address, e.address);
  EXPECT_EQ(back.port, 0);
  EXPECT_EQ(back.transport, kTransportUdp);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// First data the first-data test refuses is refused by the first call;
// the bodies are the three sharing signatures.
TEST(LyncFirstData, RefusedFirstDataIsNoMatch) {
  EventDelivery delivery;
  FirstCallRig<LyncInspector> rig{&LyncInspector::InitPlugin};
  EXPECT_GT(rig.SweepRefusals({.bodies = {std::string("\x00\x68\x00\x01\x00\x54", 6) + "abc",
                                          "VER MSN_SECURE_FTP\r\n", std::string("pw2\0", 4)}}),
            0u);
}

}  // namespace
}  // namespace zorv::testing
