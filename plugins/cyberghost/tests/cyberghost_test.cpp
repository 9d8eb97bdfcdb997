// The cyberghost plug-in: the issuer test of the "Server" certificate
// rule, and the L2TP and PPTP servers learnt from DNS answers.
#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "cyberghost_inspector.h"
#include "framework/sync_serializers.h"
#include "framework/tls/tls_parent.h"
#include "stack_names.h"
#include "testkit/dns_answer.h"
#include "testkit/event_delivery.h"
#include "testkit/fake_tls_parent.h"
#include "testkit/port_rule_rig.h"
#include "zorv/inspector_chain.h"

namespace zorv {
namespace {

const IpAddr kFirst(0, 0xCB00710A);
const IpAddr kSecond(0, 0xCB00710B);

// A TLS parent whose certificate issuer's common name is `issuer`.
struct IssuedBy final : ParentDpi, tls::ITlsParent {
  explicit IssuedBy(const std::string& issuer) {
    if (!issuer.empty()) buffer.Append(issuer.data(), issuer.size());
    name = FlowString(&buffer, buffer.Begin(), issuer.size());
  }
  void* GetInterface(uint32_t id) override { return id == kIfaceTlsParent ? static_cast<tls::ITlsParent*>(this) : nullptr; }
  bool GetName(FlowString&) override { return false; }
  bool GetNameString(lyx::string&) override { return false; }
  bool HasSessionId() override { return false; }
  bool IsCertificateRead() override { return true; }
  const tls::CertificateInfo& GetCertificate() override { return certificate; }
  FlowString GetIssuerName() override { return name; }
  int64_t GetNotBefore() override { return 0; }
  int64_t GetNotAfter() override { return 0; }
  bool GetServerName(lyx::string&) override { return false; }
  bool HasSessionTicket() override { return false; }
  uint8_t GetSubjectAttributeCount() override { return 0; }
  uint8_t GetIssuerAttributeCount() override { return 0; }
  bool HasMoreCertificateFields() override { return false; }
  const lyx::string& GetAlpn() override { return alpn; }
  uint32_t SetInnerProtocol(const uint32_t&) override { return 0; }
  FlowBuffer buffer;
  FlowString name;
  tls::CertificateInfo certificate;
  lyx::string alpn;
};

class CyberghostTest : public ::testing::Test {
 protected:
  CyberghostInspector* own() const { return rig.own(); }
  bool Reaches(const IpAddr& server, uint8_t proto, uint16_t port) const {
    InspectorChain chain;
    IpAddr client(0, 0x0A000001);
    IpAddr s = server;
    rig.ports->SetupInspection(client, s, 40000, port, proto, chain);
    for (const PrioritizedCallback& e : chain)
      if (e.callback.object() == static_cast<Inspector*>(own())) return true;
    return false;
  }
  void Answer(InspectFn CyberghostInspector::*member, std::initializer_list<IpAddr> addresses) {
    testing::DnsAnswer answer;
    for (const IpAddr& a : addresses) answer.addresses.push_back(a);
    PktInfo p;
    Tuple t;
    lyx::intrusive_ptr<Conn> conn;
    EXPECT_EQ((own()->*member)(&answer, p, t, conn), kNoMatch);
    DeliverPendingEvents();
  }
  testing::EventDelivery delivery;
  testing::PortRuleRig<CyberghostInspector> rig{&CyberghostInspector::InitPlugin};
};

TEST_F(CyberghostTest, TheServerCertificateCountsOnlyWhenCyberGhostIssuedIt) {
  struct Case {
    const char* what;
    std::string issuer;
    uint32_t result;
  };
  const Case cases[] = {
      {"exact", "CyberGhost", kDone},
      {"inside", "CyberGhost Root CA 2", kDone},
      {"at the end", "Root of CyberGhost", kDone},
      {"small letters", "cyberghost root", kNoMatch},
      {"cut", "CyberGhos", kNoMatch},
      {"empty", "", kNoMatch},
      {"another issuer", "Let's Encrypt R3", kNoMatch},
  };
  for (const Case& c : cases) {
    IssuedBy parent(c.issuer);
    lyx::intrusive_ptr<testing::Wire> w = testing::FlowTo(kTransportTcp, 443);
    lyx::intrusive_ptr<Conn> conn(w.get());
    PktInfo p;
    EXPECT_EQ(own()->Inspect(&parent, p, w->tuple, conn), c.result) << c.what;
    EXPECT_EQ(testing::ProtocolNames(w->app_stack) == "IP TCP CYBGHOST", c.result == kDone) << c.what;
  }
  PktInfo p;
  Tuple t;
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(own()->Inspect(nullptr, p, t, none), kNoMatch);
}

TEST_F(CyberghostTest, AnL2tpServerGetsAnyUdpPortAndAPptpServerTcp1723Only) {
  Answer(&CyberghostInspector::OnL2tpAnswer, {kFirst, kSecond});
  Answer(&CyberghostInspector::OnPptpAnswer, {kSecond});
  EXPECT_TRUE(Reaches(kFirst, kTransportUdp, 1701));
  EXPECT_TRUE(Reaches(kFirst, kTransportUdp, 500));
  EXPECT_FALSE(Reaches(kFirst, kTransportTcp, 1723));
  EXPECT_TRUE(Reaches(kSecond, kTransportTcp, 1723));
  EXPECT_FALSE(Reaches(kSecond, kTransportTcp, 443));
  EXPECT_FALSE(Reaches(kSecond, kTransportUdp, 1701));  // only the first answer of the L2TP name
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
}

TEST_F(CyberghostTest, UnusableAddressesAndShortRecordsTeachNothing) {
  Answer(&CyberghostInspector::OnL2tpAnswer, {});
  Answer(&CyberghostInspector::OnPptpAnswer, {IpAddr()});
  Endpoint any_tcp;
  any_tcp.address = kFirst;
  any_tcp.transport = kTransportTcp;
  own()->OnServerEvent(&any_tcp, sizeof any_tcp - 1);
  Endpoint unspecified;
  unspecified.transport = kTransportUdp;
  own()->OnServerEvent(&unspecified, sizeof unspecified);
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
}

const IpAddr kThirdServer(0, 0xCB00711E);  // 203.0.113.30

TEST_F(CyberghostTest, AnEventRecordsTransportAndPortBecomeTheRule) {
  // From another poster: records of other shapes than the two answers'.
  struct Case {
    IpAddr address;
    uint8_t transport;
    uint16_t port;
    uint16_t probe;
  };
  const Case cases[] = {
      {kFirst, kTransportTcp, 0, 443},      // any TCP port
      {kSecond, kTransportUdp, 4500, 4500},  // one UDP port
  };
  uint64_t rules = 0;
  for (const Case& c : cases) {
    Endpoint e;
    e.address = c.address;
    e.transport = c.transport;
    e.port = c.port;
    own()->OnServerEvent(&e, sizeof e);
    EXPECT_EQ(rig.ports->RuleCount(), ++rules);
    EXPECT_TRUE(Reaches(c.address, c.transport, c.probe)) << int(c.transport);
  }
  EXPECT_FALSE(Reaches(kSecond, kTransportUdp, 4501));
  // A record and more: the record.
  uint8_t longer[sizeof(Endpoint) + 8] = {};
  Endpoint e;
  e.address = kThirdServer;
  e.transport = kTransportUdp;
  memcpy(longer, &e, sizeof e);
  own()->OnServerEvent(longer, sizeof longer);
  EXPECT_TRUE(Reaches(kThirdServer, kTransportUdp, 1701));
}

}  // namespace
}  // namespace zorv
