// The sap plug-in on the test thread: its framings, the recognisers on
// their port rules, the learnt MaxDB servers and the web and TLS rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/event_delivery.h"
#include "testkit/port_rule_rig.h"
#include "testkit/recording_tls_names.h"
#include "sap_inspector.h"
#include "stack_names.h"
#include "zorv/flow_buffer.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"
#include "testkit/first_call_rig.h"

namespace zorv::testing {
namespace {

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string Framed(const std::string& body) { return Be32(static_cast<uint32_t>(body.size())) + body; }

const std::string kMarkedBody = std::string(4, '\xff') + "\x06" + std::string(6, '\0') + std::string(4, '\xff') + "xy";
const std::string kMessageBody = "**MESSAGE**\x00\x04\x00";

// A GIOP 1.0 request: the 12-byte header, then `body`.
std::string Giop(const std::string& body, uint8_t flags = 0) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  return std::string("GIOP\x01\x00", 6) + std::string(1, static_cast<char>(flags)) + std::string(1, '\0') +
         ((flags & 1) ? Le32(n) : Be32(n)) + body;
}
const std::string kSdkKey = std::string(8, '\0') + "component=:BIPSDK";
const std::string kSessionKey = std::string(8, '\0') + "component=:EnCOMSessionMgr";

std::string Maxdb(bool little_endian) {
  const std::string body = std::string(12, '\x03') + "MAXDB" + std::string(7, '\0');
  const uint32_t n = static_cast<uint32_t>(body.size() + 4);
  return (little_endian ? Le32(n) : Be32(n)) + body;
}

std::string Tds(uint8_t type, const std::string& body) {
  const uint16_t n = static_cast<uint16_t>(body.size() + 8);
  return std::string(1, static_cast<char>(type)) + "\x01" + std::string(1, static_cast<char>(n >> 8)) +
         std::string(1, static_cast<char>(n)) + std::string(4, '\0') + body;
}

struct FrameCase {
  const char* what;
  std::string data;
  bool (*test)(const FlowBuffer&, uint64_t);
  bool expected;
};

bool SybaseLogin(const FlowBuffer& b, uint64_t at) { return IsSybaseHeader(b, at, 0x0201); }

TEST(SapFrames, TheFramingsAndTheirLimits) {
  std::string split = Giop(kSdkKey);
  const FrameCase cases[] = {
      {"marked frame", Framed(kMarkedBody), &IsMarkedFrame, true},
      {"marked frame, length one short", Be32(static_cast<uint32_t>(kMarkedBody.size() - 1)) + kMarkedBody,
       &IsMarkedFrame, false},
      {"marked frame without the marker tail", Framed(std::string(4, '\xff') + std::string(13, '\0')), &IsMarkedFrame,
       false},
      {"marked frame of 18 bytes", Framed(kMarkedBody.substr(0, 14)), &IsMarkedFrame, false},
      {"message server", Framed(kMessageBody), &IsMessageServerFrame, true},
      {"message server, lower case", Framed("**message**\x00\x04\x00"), &IsMessageServerFrame, false},
      {"length 0xFFFFFFFC does not wrap", Be32(0xFFFFFFFCu) + kMessageBody, &IsMessageServerFrame, false},
      {"GIOP to BIPSDK", Giop(kSdkKey), &IsBusinessObjectsGiop, true},
      {"GIOP to the session manager", Giop(kSessionKey), &IsBusinessObjectsGiop, true},
      {"GIOP little-endian size", Giop(kSdkKey, 1), &IsBusinessObjectsGiop, true},
      {"GIOP flags above 7", Giop(kSdkKey, 8), &IsBusinessObjectsGiop, false},
      {"GIOP 2.0", "GIOP\x02" + Giop(kSdkKey).substr(5), &IsBusinessObjectsGiop, false},
      {"GIOP first part of a split message", split.substr(0, split.size() - 3), &IsBusinessObjectsGiop, false},
      {"GIOP to another component", Giop(std::string(8, '\0') + "component=:OTHERCOMPONENT"), &IsBusinessObjectsGiop,
       false},
      {"GIOP name cut short", Giop(std::string(8, '\0') + "component=:BIPSD"), &IsBusinessObjectsGiop, false},
      {"MaxDB big-endian length", Maxdb(false), &IsMaxdbPacket, true},
      {"MaxDB little-endian length", Maxdb(true), &IsMaxdbPacket, true},
      {"MaxDB without its name", Be32(16) + std::string(12, 'x'), &IsMaxdbPacket, false},
      {"MaxDB name inside the length", std::string("MAXDB\0\0\0\0", 9), &IsMaxdbPacket, false},
      {"Sybase login header", Tds(2, "abcd"), &SybaseLogin, true},
      {"Sybase login, non-zero byte 4", Tds(2, "abcd").replace(4, 1, "\x01"), &SybaseLogin, false},
      {"Sybase login, 7 bytes", Tds(2, "").substr(0, 7), &SybaseLogin, false},
  };
  for (const FrameCase& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.data.data(), c.data.size()));
    EXPECT_EQ(c.test(b, 0), c.expected) << c.what;
  }
}

class SapTest : public ::testing::Test {
 protected:
  SapTest() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
    EXPECT_TRUE(
        InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_)));
    rig_ = std::make_unique<PortRuleRig<SapInspector>>(&SapInspector::InitPlugin);
  }
  ~SapTest() override {
    rig_.reset();
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&tls_));
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
  }

  SapInspector* sap() const { return rig_->own(); }
  InspectorCallback Learnt() const { return InspectorCallback::Bind<&SapInspector::ClassifyMaxdb>(sap()); }
  bool TakeLearnt(uint16_t port, uint32_t address) {
    IpAddr a(0, address), b(0, address);
    uint8_t tcp = 6;
    uint16_t low = port, high = port;
    InspectorCallback cb = Learnt();
    return rig_->ports->RemoveRule(tcp, cb, low, high, a, b);
  }

  EventDelivery delivery_;
  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  RecordingTlsNames tls_;
  std::unique_ptr<PortRuleRig<SapInspector>> rig_;
};

TEST_F(SapTest, FramesOnTheirPortsAndOnAnyPort) {
  struct Case {
    uint16_t port;
    std::string data;
    const char* names;
  };
  const Case cases[] = {
      {3200, Framed(kMarkedBody), "IP TCP NETWEAVR"},  {40100, Framed(kMarkedBody), "IP TCP NETWEAVR"},
      {3600, Framed(kMessageBody), "IP TCP NETWEAVR"}, {40101, Framed(kMessageBody), "IP TCP NETWEAVR"},
      {40102, Giop(kSdkKey), "IP TCP BOBIEDGE"},       {40103, Be32(16) + std::string(12, 'x'), "IP TCP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, c.port);
    w->Send(0, c.data);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.port;
  }
}

TEST_F(SapTest, ApsIsWatchedUntilTheServerAnswersWithAnIor) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 6400);
  EXPECT_EQ(w->Send(0, "aps") & kMoreData, uint32_t{kMoreData});
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
  w->Send(1, Be32(4) + "IOR:010000002800");
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP BOBIEDGE");

  lyx::intrusive_ptr<Wire> other = FlowTo(6, 6400, 40001);
  other->Send(0, "apx");
  other->Send(1, Be32(4) + "IOR:010000002800");
  EXPECT_EQ(ProtocolNames(other->app_stack), "IP TCP");
}

TEST_F(SapTest, SybaseLoginIsNamedOnceBothDirectionsSpoke) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 5000);
  EXPECT_EQ(w->Send(0, Tds(2, std::string(504, 'l'))) & kMoreData, uint32_t{kMoreData});
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP");
  w->Send(1, Tds(4, "\xad\x00\x10"));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP SYBASE");

  // A server that answers with another packet type is not Sybase.
  lyx::intrusive_ptr<Wire> other = FlowTo(6, 5000, 40001);
  other->Send(0, Tds(2, std::string(504, 'l')));
  other->Send(1, Tds(0x12, "xyz"));
  EXPECT_EQ(ProtocolNames(other->app_stack), "IP TCP");
}

TEST_F(SapTest, AMaxdbClientTeachesItsServerToEveryThread) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 7210);
  w->Send(0, Maxdb(true));
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP MAXDB");
  DeliverPendingEvents();
  // A later connection to that server is MAXDB from its first packet,
  // whatever it carries.
  lyx::intrusive_ptr<Wire> later = FlowTo(6, 7210, 40001);
  later->Send(0, std::string(40, '\x11'));
  EXPECT_EQ(ProtocolNames(later->app_stack), "IP TCP MAXDB");
  EXPECT_TRUE(TakeLearnt(7210, 0xC0000201));
}

TEST_F(SapTest, TheServerNeverSendsAMaxdbEndpoint) {
  lyx::intrusive_ptr<Wire> w = FlowTo(6, 7210);
  w->Send(0, std::string("\x10\x00\x00\x00", 4) + std::string(12, '\x01'));  // another client packet
  w->Send(1, Maxdb(true));
  DeliverPendingEvents();
  EXPECT_FALSE(TakeLearnt(7210, 0xC0000201));
}

TEST_F(SapTest, ReplicatedEndpointsAreCheckedBeforeTheyBecomeRules) {
  const uint64_t rules = rig_->ports->RuleCount();
  Endpoint server;
  server.address = IpAddr(0, 0xC0000299);
  server.port = 7210;
  server.transport = 6;
  Endpoint any_port = server;
  any_port.port = 0;
  Endpoint any_address = server;
  any_address.address = IpAddr();
  Endpoint udp = server;
  udp.transport = 17;
  sap()->OnMaxdbEndpoint(&server, sizeof server - 1);
  sap()->OnMaxdbEndpoint(nullptr, sizeof server);
  sap()->OnMaxdbEndpoint(&any_port, sizeof any_port);
  sap()->OnMaxdbEndpoint(&any_address, sizeof any_address);
  sap()->OnMaxdbEndpoint(&udp, sizeof udp);
  EXPECT_EQ(rig_->ports->RuleCount(), rules);
  sap()->OnMaxdbEndpoint(&server, sizeof server);
  EXPECT_EQ(rig_->ports->RuleCount(), rules + 1);
  EXPECT_TRUE(TakeLearnt(7210, 0xC0000299));
}

TEST_F(SapTest, WebAndTlsRulesAndTheirTeardown) {
  EXPECT_EQ(rig_->ports->RuleCount(), 10u);
  EXPECT_EQ(http_->RuleCount(), 23u);
  ASSERT_EQ(tls_.rules.size(), 5u);
  EXPECT_EQ(tls_.rules[0].pattern, "sap.com");
  PluginEntries<SapInspector>::DestroyInstance();
  EXPECT_EQ(rig_->ports->RuleCount(), 0u);
  EXPECT_EQ(http_->RuleCount(), 0u);
  EXPECT_TRUE(tls_.rules.empty());
}

TEST_F(SapTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<SapInspector>(rig_->ports.get(), 10u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// Wherever a recogniser's first-data test refuses, its first call answers
// no match and teaches nothing; the bodies are each framing's messages.
TEST(SapFirstData, RefusedFirstDataIsNoMatch) {
  EventDelivery delivery;
  FirstCallRig<SapInspector> rig{&SapInspector::InitPlugin};
  rig.SweepRows({
      {1, SapInspector::kMarkedFrameTest, {Framed(kMarkedBody)}},
      {3, SapInspector::kMessageServerTest, {Framed(kMessageBody)}},
      {5, SapInspector::kIorTest, {"aps"}},
      {6, SapInspector::kGiopTest, {Giop(kSdkKey), Giop(kSessionKey, 1)}},
      {7, SapInspector::kMaxdbTest, {Maxdb(false), Maxdb(true)}},
      {9, SapInspector::kSybaseTest, {Tds(0x0F, "abcdefgh"), Tds(0x02, "x"), Tds(0x04, "abc")}},
  });
}

}  // namespace
}  // namespace zorv::testing
