// The kakao plug-in on the test thread: the chat header, the CHECKIN reply
// reader, the learnt server and media rules and their checks.
#include <string>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"
#include "kakao_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string Bytes(const char* s, size_t n) { return std::string(s, n); }
std::string Header(const std::string& method) { return std::string(6, '\0') + method; }
std::string HostElement(const std::string& host) {
  return "\x02host" + std::string(1, '\0') + Le32(static_cast<uint32_t>(host.size() + 1)) + host + std::string(1, '\0');
}
std::string PortElement(uint32_t port) { return "\x10port" + std::string(1, '\0') + Le32(port); }

struct MethodCase {
  std::string data;
  KakaoMethod method;
};

TEST(KakaoHeader, MethodsNeedTheirLengthAndFourZeroBytes) {
  const MethodCase cases[] = {
      {Header("BUY") + "x", KakaoMethod::Buy},            // 10 bytes
      {Header("BUY"), KakaoMethod::None},                 // 9 bytes
      {Header("CHECKIN") + "x", KakaoMethod::Checkin},    // 14 bytes
      {Header("CHECKIN"), KakaoMethod::None},             // 13 bytes
      {Header("NETTEST") + "x", KakaoMethod::Nettest},
      {Header("LOGINLIST"), KakaoMethod::None},
      {Bytes("\x01\x00\x00\x01\x00\x00", 6) + "CHECKIN" + "x", KakaoMethod::None},  // byte 3 not zero
      {std::string(6, '\0'), KakaoMethod::None},
  };
  for (const MethodCase& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.data.data(), c.data.size()));
    EXPECT_EQ(ReadKakaoMethod(b, 0), c.method) << c.data.size() << " bytes";
  }
}

struct ReplyCase {
  const char* what;
  std::string body;
  bool found;
  uint32_t address;
  uint16_t port;
};

TEST(KakaoCheckinReply, ServerEndpointAndItsChecks) {
  const ReplyCase cases[] = {
      {"dotted quad, low half of the port", HostElement("110.76.141.22") + PortElement(0x000115B3), true, 0x6E4C8D16,
       5555},
      {"host name", HostElement("ticket.kakao.com") + PortElement(5223), false, 0, 0},
      {"address-like host name", HostElement("1.2.3.4.nip.io") + PortElement(5223), false, 0, 0},
      {"unspecified address", HostElement("0.0.0.0") + PortElement(5223), false, 0, 0},
      {"port 0", HostElement("110.76.141.22") + PortElement(0x00010000), false, 0, 0},
      {"no port", HostElement("110.76.141.22") + "\x10pert" + std::string(5, '\0'), false, 0, 0},
      {"port cut short", HostElement("110.76.141.22") + "\x10port" + std::string(2, '\0'), false, 0, 0},
      {"no host", PortElement(5223), false, 0, 0},
      {"unterminated host", "\x02host" + std::string(1, '\0') + Le32(14) + "110.76.141.22", false, 0, 0},
  };
  for (const ReplyCase& c : cases) {
    FlowBuffer b;
    const std::string data = Le32(1) + std::string(2, '\0') + "CHECKIN" + std::string(4, '\0') + c.body;
    ASSERT_TRUE(b.Append(data.data(), data.size()));
    Endpoint e;
    EXPECT_EQ(ReadCheckinServer(b, 0, &e), c.found) << c.what;
    if (!c.found) continue;
    EXPECT_EQ(e.address, IpAddr(0, c.address)) << c.what;
    EXPECT_EQ(e.port, c.port) << c.what;
    EXPECT_EQ(e.transport, kTransportTcp) << c.what;
  }
}

class KakaoTest : public ::testing::Test {
 protected:
  KakaoTest() { EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtp, kIfaceIpPortRules, media_.get())); }
  ~KakaoTest() override { InterfaceBroker::UnregisterInterface(kModuleRtp, kIfaceIpPortRules, media_.get()); }

  KakaoInspector* kakao() const { return rig_.own(); }
  bool HasKakao(const Conn& c) const { return c.app_stack.Contains(kakao()->kakao_id()); }
  // The learnt rule of the store for {proto, ports, address} (taken out).
  static bool TakeRule(IpPortRuleStore* store, InspectorCallback cb, uint8_t proto, uint16_t port, uint32_t address) {
    IpAddr a(0, address), b(0, address);
    return store->RemoveRule(proto, cb, port, port, a, b);
  }
  InspectorCallback ServerCallback() const { return InspectorCallback::Bind<&KakaoInspector::PushKakao>(kakao()); }
  InspectorCallback MediaCallback() const {
    return InspectorCallback::Bind<&KakaoInspector::PushKakaoVoice>(kakao());
  }

  EventDelivery delivery_;
  lyx::intrusive_ptr<IpPortRuleStore> media_{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  PortRuleRig<KakaoInspector> rig_{&KakaoInspector::InitPlugin};
};

TEST_F(KakaoTest, CheckinOnAnyPortTeachesTheChatServer) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 24631);
  EXPECT_EQ(w->Send(0, Header("CHECKIN") + std::string(8, '\0')) & kKeepFollow, kKeepFollow);
  EXPECT_TRUE(HasKakao(*w));
  EXPECT_EQ(w->app_stack.Current(), kakao()->kakao_id());
  w->Send(1, Header("CHECKIN") + std::string(8, '\0') + HostElement("110.76.141.22") + PortElement(5223));
  DeliverPendingEvents();
  EXPECT_TRUE(TakeRule(rig_.ports.get(), ServerCallback(), kTransportTcp, 5223, 0x6E4C8D16));
}

TEST_F(KakaoTest, NettestIsDoneEvenWhenFollowed) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 9282);
  ASSERT_TRUE(w->flags & ConnFlags::Follow);
  EXPECT_EQ(w->Send(0, Header("NETTEST") + std::string(8, '\0')), uint32_t{kDone});
  EXPECT_TRUE(HasKakao(*w));

  lyx::intrusive_ptr<Wire> other = FlowTo(kTransportTcp, 9283);
  other->Send(0, Header("BUY"));
  EXPECT_FALSE(HasKakao(*other));
}

TEST_F(KakaoTest, ReplicatedEndpointsAreCheckedBeforeTheyBecomeRules) {
  const uint64_t rules = rig_.ports->RuleCount();
  Endpoint server;
  server.address = IpAddr(0, 0x6E4C8D16);
  server.port = 5223;
  server.transport = kTransportTcp;
  kakao()->AddServerRule(&server, sizeof server - 1);  // short
  kakao()->AddServerRule(nullptr, 0);
  Endpoint any_port = server;
  any_port.port = 0;
  kakao()->AddServerRule(&any_port, sizeof any_port);
  Endpoint any_address = server;
  any_address.address = IpAddr();
  kakao()->AddServerRule(&any_address, sizeof any_address);
  EXPECT_EQ(rig_.ports->RuleCount(), rules);
  kakao()->AddServerRule(&server, sizeof server);
  EXPECT_TRUE(TakeRule(rig_.ports.get(), ServerCallback(), kTransportTcp, 5223, 0x6E4C8D16));
}

TEST_F(KakaoTest, MediaRulesTakeAnyPortOfARealAddressOnly) {
  Endpoint client;
  client.address = IpAddr(0, 0x0A180001);
  client.port = 0;
  client.transport = kTransportUdp;
  Endpoint any = client;
  any.address = IpAddr();
  kakao()->AddMediaRule(&any, sizeof any);
  kakao()->AddMediaRule(&client, sizeof client - 1);
  EXPECT_EQ(media_->RuleCount(), 0u);
  kakao()->AddMediaRule(&client, sizeof client);
  EXPECT_TRUE(TakeRule(media_.get(), MediaCallback(), kTransportUdp, 0, 0x0A180001));
}

TEST_F(KakaoTest, VoiceKeepsKakaoCurrentWithItsLabelBehind) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 23044);
  lyx::intrusive_ptr<Conn> conn(w.get());
  PktInfo packet(nullptr, 0, 0, nullptr);
  kakao()->PushKakaoVoice(nullptr, packet, w->tuple, conn);
  kakao()->PushKakaoVoice(nullptr, packet, w->tuple, conn);  // no second pair
  ASSERT_GE(w->app_stack.size(), 2u);
  EXPECT_EQ(w->app_stack.Current(), kakao()->kakao_id());
  EXPECT_EQ(*w->app_stack.back(), kakao()->kakaoaud_id());
  uint32_t kakaos = 0;
  for (int32_t id : w->app_stack) kakaos += id == kakao()->kakao_id();
  EXPECT_EQ(kakaos, 1u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.  A refusal gives way to KAKAO when it is current, which the port
// table makes it on no port: no name is current at the first call.
TEST(KakaoInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  const std::vector<const char*> none;
  ExpectTestedRowsRefuseLikeTheFirstCall<KakaoInspector>(
      {std::string("\x01\x02\x00\x00\x00\x00", 6) + "BUY" + std::string(3, '\0'),
       std::string("\x01\x02\x00\x00\x00\x00", 6) + "CHECKIN" + std::string(2, '\0')},
      &none);
}

}  // namespace
}  // namespace zorv::testing
