// The wsd plug-in: WS-Discovery, SOAP over UDP port 3702, is SOAP and then
// WSDSCVRY when its XML names one of the WS-* namespaces under the SOAP
// schema root; HTTP messages of the web-services-on-devices stack (its
// User-Agent or Server) are SOAP WSDAPI, and any HTTP message with a
// SOAPAction or a SOAP content type is SOAP.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

// A namespace path that follows the schema root.
struct WsdNamespace {
  const char* text;
  uint16_t length;
};
// The published schema root in front of the WS-* namespaces (27 bytes).
extern const char kWsdSchemaRoot[];
// The WS-Addressing, WS-Discovery, devices profile, WS-Eventing,
// WS-MetadataExchange and WS-Transfer paths, ended by a null entry.
extern const WsdNamespace kWsdNamespaces[];

class WsdInspector : public DeclaredPlugin<WsdInspector> {
 public:
  static constexpr uint16_t kPort = 3702;

  static constexpr const char* kProtocols[] = {"SOAP", "WSDSCVRY", "WSDAPI"};
  enum : uint32_t { kSoap, kWsdscvry, kWsdapi };
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, kPort}};

  // A datagram to or from UDP 3702: kDone for WS-Discovery; kNoMatch
  // otherwise, SOAP staying pushed when the schema root was found.
  InspectFn Inspect;

  // Header rule callbacks: SOAP then WSDAPI, or SOAP alone; always kDone.
  InspectFn PushSoapWsdapi;
  InspectFn PushSoap;

  // The HTTP header rules: the stack's own User-Agent and Server (SOAP
  // WSDAPI), then any SOAPAction and a SOAP content type (SOAP).
  static constexpr ServiceRule<WsdInspector> kServiceRules[] = {
      {StoreHttp, "User-Agent", "WSDAPI", ServiceCall<&WsdInspector::PushSoapWsdapi>, kPriorityWeak},
      {StoreHttp, "Server", "wsd/1.0", ServiceCall<&WsdInspector::PushSoapWsdapi>, kPriorityWeak},
      {StoreHttp, "SOAPAction", "*", ServiceCall<&WsdInspector::PushSoap>, kPrioritySites},
      {StoreHttp, "Content-Type", "application/soap+xml*", ServiceCall<&WsdInspector::PushSoap>, kPrioritySites},
      ServiceRuleEnd<WsdInspector>(),
  };

  int32_t soap_id() const { return protocol_id(kSoap); }
  int32_t wsdscvry_id() const { return protocol_id(kWsdscvry); }
  int32_t wsdapi_id() const { return protocol_id(kWsdapi); }
};

}  // namespace zorv
