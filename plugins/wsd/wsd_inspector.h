// The wsd plug-in: WS-Discovery, SOAP over UDP port 3702, is SOAP and then
// WSDSCVRY when its XML names one of the WS-* namespaces under the SOAP
// schema root; HTTP messages of the web-services-on-devices stack (its
// User-Agent or Server) are SOAP WSDAPI, and any HTTP message with a
// SOAPAction or a SOAP content type is SOAP.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/plugin.h"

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

// One HTTP header rule of the plug-in.
struct WsdHeaderRule {
  const char* key;
  const char* value;
  bool wsdapi;  // SOAP WSDAPI rather than SOAP alone
  Priority priority;
};
extern const WsdHeaderRule kWsdHeaderRules[4];

class WsdInspector : public Inspector, public PluginImpl<WsdInspector> {
 public:
  static constexpr uint16_t kPort = 3702;

  // Adds the UDP port rule and the HTTP header rules.
  void Initialize();
  // Removes them.
  void ExitThread();

  // A datagram to or from UDP 3702: 0x80 for WS-Discovery; 0x40 otherwise,
  // SOAP staying pushed when the schema root was found.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // Header rule callbacks: SOAP then WSDAPI, or SOAP alone; always 0x80.
  uint32_t PushSoapWsdapi(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushSoap(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t soap_id() const { return soap_id_; }
  int32_t wsdscvry_id() const { return wsdscvry_id_; }
  int32_t wsdapi_id() const { return wsdapi_id_; }

 private:
  InspectorCallback HeaderCallback(const WsdHeaderRule& rule);

  int32_t soap_id_ = 0;
  int32_t wsdscvry_id_ = 0;
  int32_t wsdapi_id_ = 0;
  IpPortRuleStore* port_rules_ = nullptr;
  lyx::intrusive_ptr<KeyValueRuleStore> header_rules_;
};

bool InitWsdPlugin();

}  // namespace zorv
