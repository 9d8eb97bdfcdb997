// The ssdp plug-in bound with the real http plug-in on UDP and TCP 1900:
// discovery messages read SSDP, other HTTP-formatted messages stay HTTP's.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/http_rig.h"
#include "ssdp_inspector.h"

namespace zorv::testing {
namespace {

const std::string kSearch =
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n";
const std::string kNotify =
    "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
    "LOCATION: http://192.168.1.1:49152/rootDesc.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
    "USN: uuid:0a1b2c3d::upnp:rootdevice\r\n\r\n";

class SsdpTest : public ::testing::Test {
 protected:
  HttpRig<SsdpInspector> rig{&SsdpInspector::InitPlugin};
};

TEST_F(SsdpTest, DatagramsOnPort1900) {
  struct Case {
    const char* what;
    std::string message;
    const char* names;
  };
  const Case cases[] = {
      {"M-SEARCH", kSearch, "IP UDP SSDP"},
      {"NOTIFY", kNotify, "IP UDP SSDP"},
      {"NOTIFY without the closing empty line", kNotify.substr(0, kNotify.size() - 2), "IP UDP SSDP"},
      {"answer with ST", "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: upnp:rootdevice\r\nEXT:\r\n\r\n",
       "IP UDP SSDP"},
      {"answer with st in small letters", "HTTP/1.1 200 OK\r\nst: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n",
       "IP UDP SSDP"},
      {"answer without ST", "HTTP/1.1 200 OK\r\nSTX: upnp:rootdevice\r\nServer: x\r\n\r\n", "IP UDP HTTP"},
      {"GET", "GET / HTTP/1.1\r\nHost: 192.168.1.1\r\n\r\n", "IP UDP HTTP"},
      {"method with a suffix", "M-SEARCHES * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", "IP UDP"},
      {"another version name", "NOTIFY * RTSP/1.0\r\n\r\n", "IP UDP"},
      {"start line cut short", "NOTIFY * HTT", "IP UDP"},
      {"header line too long", "NOTIFY * HTTP/1.1\r\nNT: " + std::string(9000, 'a') + "\r\n\r\n", "IP UDP"},
      {"binary", std::string("\x01\x00\x00\x10\xff\xfe", 6), "IP UDP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 1900);
    w->Send(0, c.message);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.what;
  }
}

TEST_F(SsdpTest, AnAnswerFromPort1900ToTheSearchersPort) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 51000, 1900);
  EXPECT_EQ(w->Send(0, "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: uuid:1\r\n\r\n"), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP SSDP");
}

TEST_F(SsdpTest, TcpMessagesInPiecesAreWaitedForWithinALimit) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 1900);
  EXPECT_EQ(w->Send(0, kNotify.substr(0, 10)), kMoreData);
  EXPECT_EQ(w->Send(0, kNotify.substr(10, 40)), kMoreData);
  EXPECT_EQ(w->Send(0, kNotify.substr(50)), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP SSDP");

  lyx::intrusive_ptr<Wire> endless = FlowTo(kTransportTcp, 1900);
  uint32_t state = endless->Send(0, "NOTIFY * HTTP/1.1\r\n");
  for (int i = 0; i < 200 && state == kMoreData; ++i) state = endless->Send(0, "X-Filler: " + std::string(80, 'f') + "\r\n");
  EXPECT_NE(ProtocolNames(endless->app_stack), "IP TCP SSDP");
}

TEST_F(SsdpTest, TheRulesLeaveWithTheInstance) {
  const uint64_t with = rig.ports->RuleCount();
  PluginEntries<SsdpInspector>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), with - 2);
}

TEST_F(SsdpTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<SsdpInspector>(rig.ports.get(), 2u);
}

}  // namespace
}  // namespace zorv::testing
