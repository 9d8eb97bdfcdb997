// The dena plug-in against stores of the test's own: the platform's hosts,
// the Comm names, the learnt client's media rule and the RTP form it
// names.
#include <gtest/gtest.h>

#include <string>

#include "dena_inspector.h"
#include "stack_names.h"
#include "testkit/event_delivery.h"
#include "testkit/keeping_neighbour.h"
#include "testkit/port_rule_rig.h"
#include "testkit/service_table_rig.h"
#include "framework/sync_serializers.h"
#include "zorv/host_services.h"

namespace zorv::testing {
namespace {

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

class DenaTest : public ::testing::Test {
 protected:
  DenaTest() { EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleRtp, kIfaceIpPortRules, media.get())); }
  ~DenaTest() override { InterfaceBroker::UnregisterInterface(kModuleRtp, kIfaceIpPortRules, media.get()); }

  EventDelivery delivery;
  lyx::intrusive_ptr<IpPortRuleStore> media{new (kLocalPool) IpPortRuleStore(SyncEventId::None)};
  ServiceTableRig<DenaInspector> rig{&DenaInspector::InitPlugin};
  // Flows whose bytes stay buffered for the media test.
  PublishedPortStore store;
  KeepingNeighbourRule keeper{store.ports.get(), kTransportUdp};

  bool TakeMediaRule(uint32_t address) {
    InspectorCallback cb = InspectorCallback::Bind<&DenaInspector::ClassifyMedia>(rig.own());
    uint8_t proto = kTransportUdp;
    uint16_t any = 0, any_last = 0;
    IpAddr a(0, address), b(0, address);
    return media->RemoveRule(proto, cb, any, any_last, a, b);
  }
  std::string Media(const std::string& datagram, uint32_t* result) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 5004);
    w->Send(0, datagram);
    lyx::intrusive_ptr<Conn> conn(w.get());
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple = w->tuple;
    *result = rig.own()->ClassifyMedia(w.get(), packet, tuple, conn);
    return ProtocolNames(w->app_stack);
  }
};

TEST_F(DenaTest, PlatformHostsAppendDena) {
  EXPECT_EQ(rig.Named("Host", "mbga.jp"), "DENA");
  EXPECT_EQ(rig.Named("Host", "sp.pf.mbga.jp"), "DENA");
  EXPECT_EQ(rig.NamedOnTopOf("DENA", "Host", "dena.com"), "DENA DENA");
  EXPECT_EQ(rig.http().RuleCount(), 14u);
}

TEST_F(DenaTest, TheMainCommHostTeachesItsClient) {
  EXPECT_EQ(rig.TlsNamed("*.comm.jp"), "COMM");
  DeliverPendingEvents();
  EXPECT_EQ(media->RuleCount(), 0u);
  // The rig's connections have no tuple; one of the client 10.0.0.1.
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 443);
  lyx::intrusive_ptr<Conn> conn(w.get());
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple = w->tuple;
  EXPECT_EQ(rig.own()->ReportMediaServer(w.get(), packet, tuple, conn), uint32_t{kDone});
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP COMM");
  DeliverPendingEvents();
  EXPECT_TRUE(TakeMediaRule(0x0A000001));
}

TEST_F(DenaTest, MediaRuleOnlyForALearnableUdpAddress) {
  Endpoint e;
  e.address = IpAddr();
  e.transport = kTransportUdp;
  rig.own()->AddMediaServerRule(&e, sizeof e);
  e.address = IpAddr(0, 0x0A000002);
  e.transport = kTransportTcp;
  rig.own()->AddMediaServerRule(&e, sizeof e);
  rig.own()->AddMediaServerRule(&e, sizeof e - 2);
  EXPECT_EQ(media->RuleCount(), 0u);
  e.transport = kTransportUdp;
  rig.own()->AddMediaServerRule(&e, sizeof e);
  EXPECT_TRUE(TakeMediaRule(0x0A000002));
}

TEST_F(DenaTest, MediaHeaderForm) {
  const std::string good = Bytes("\x90\x60\x00\x01\x00\x00\x00\xa0\x12\x34\x56\x78\x00\x00\x00\x01", 16);
  struct Case {
    const char* what;
    std::string datagram;
    uint32_t result;
  };
  const Case cases[] = {
      {"comm media", good, kDone},
      {"14 bytes", good.substr(0, 14), kDone},
      {"13 bytes", good.substr(0, 13), kNoMatch},
      {"no extension", "\x80" + good.substr(1), kNoMatch},
      {"marker set", good.substr(0, 1) + "\xe0" + good.substr(2), kNoMatch},
      {"profile byte 12", good.substr(0, 12) + "\x01" + good.substr(13), kNoMatch},
      {"profile byte 13", good.substr(0, 13) + "\x01" + good.substr(14), kNoMatch},
  };
  for (const Case& c : cases) {
    uint32_t result = 0;
    const std::string names = Media(c.datagram, &result);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(names, c.result == kDone ? "IP UDP COMM" : "IP UDP") << c.what;
  }
}

}  // namespace
}  // namespace zorv::testing
