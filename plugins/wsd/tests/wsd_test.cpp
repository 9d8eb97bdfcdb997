// The wsd plug-in bound with the real http plug-in: WS-Discovery datagrams
// on UDP 3702 and the web-services HTTP header rules.
#include <gtest/gtest.h>

#include <string>

#include "testkit/port_rule_rig.h"
#include "testkit/http_rig.h"
#include "wsd_inspector.h"

namespace zorv::testing {
namespace {

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
std::string Envelope(const std::string& ns) {
  return kDeclaration +
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:wsa=\"http://schemas.xmlsoap.org/" +
         ns + "\"><soap:Header><wsa:Action>Probe</wsa:Action></soap:Header><soap:Body/></soap:Envelope>";
}

class WsdTest : public ::testing::Test {
 protected:
  HttpRig<WsdInspector> rig{&WsdInspector::InitPlugin};
};

TEST_F(WsdTest, EveryWsNamespaceReadsWsDiscovery) {
  for (const WsdNamespace* ns = kWsdNamespaces; ns->text; ++ns) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, WsdInspector::kPort);
    EXPECT_EQ(w->Send(0, Envelope(ns->text)), kDone) << ns->text;
    EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP SOAP WSDSCVRY") << ns->text;
  }
}

TEST_F(WsdTest, DatagramsThatAreNotWsDiscovery) {
  struct Case {
    const char* what;
    std::string datagram;
    const char* names;
  };
  const std::string root = "http://schemas.xmlsoap.org/";
  const Case cases[] = {
      {"another path under the schema root", Envelope("soap/envelope/"), "IP UDP SOAP"},
      {"the root at the very end", kDeclaration + "<a xmlns=\"" + root, "IP UDP SOAP"},
      {"a namespace cut short at the end", kDeclaration + "<a xmlns=\"" + root + "ws/2005/04/disc", "IP UDP SOAP"},
      {"no schema root", kDeclaration + "<a xmlns=\"http://www.w3.org/2003/05/soap-envelope\"/>", "IP UDP"},
      {"no XML declaration", Envelope("ws/2005/04/discovery").substr(kDeclaration.size()), "IP UDP"},
      {"declaration cut short", "<?xm", "IP UDP"},
      {"root before the declaration", root + "ws/2005/04/discovery" + kDeclaration, "IP UDP"},
      {"empty", "", "IP UDP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, WsdInspector::kPort);
    w->Send(0, c.datagram);
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.what;
  }
}

TEST_F(WsdTest, HttpHeaderRules) {
  struct Case {
    const char* header;
    const char* names;
  };
  const Case cases[] = {
      {"User-Agent: WSDAPI", "TCP HTTP SOAP WSDAPI"},
      {"user-agent: wsdapi", "TCP HTTP SOAP WSDAPI"},
      {"User-Agent: WSDAPI/2.0", "TCP HTTP"},
      {"Content-Type: application/soap+xml; charset=utf-8", "TCP HTTP SOAP"},
      {"Content-Type: application/soap+xml", "TCP HTTP SOAP"},
      {"Content-Type: text/xml", "TCP HTTP"},
      {"SOAPAction: \"urn:x#Get\"", "TCP HTTP SOAP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, std::string("POST /dev HTTP/1.1\r\nHost: 192.0.2.1\r\n") + c.header + "\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.header;
  }
}

TEST_F(WsdTest, TheDevicesServerHeaderReadsWsdapi) {
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  w->Send(0, "GET /dev HTTP/1.1\r\nHost: 192.0.2.1\r\n\r\n");
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP");
  w->Send(1, "HTTP/1.1 200 OK\r\nServer: wsd/1.0\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP SOAP WSDAPI");
}

TEST_F(WsdTest, TheRulesLeaveWithTheInstance) {
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 4u);
  const uint64_t ports = rig.ports->RuleCount();
  PluginEntries<WsdInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 0u);
  EXPECT_EQ(rig.ports->RuleCount(), ports - 1);
}

TEST_F(WsdTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<WsdInspector>(rig.ports.get(), 1u);
}

}  // namespace
}  // namespace zorv::testing
