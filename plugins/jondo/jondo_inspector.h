// The jondo plug-in's thread instance: names the JonDo anonymizing proxy
// JONDO by the host names of its sites and information services, its
// client's statistics header, TLS names of its mixes, and on every TCP
// connection by the mix protocol's framed packets and cascade
// descriptions (docs/jondo.md).  It keeps no state.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/app_pusher.h"
#include "zorv/types.h"

namespace zorv {

class JondoInspector : public DeclaredPlugin<JondoInspector>, public RuleCallbacks<JondoInspector> {
 public:
  static constexpr const char* kProtocols[] = {"JONDO"};

  // Every TCP connection's first payload: a framed mix packet, or a
  // cascade description from the server.
  InspectFn Inspect;

  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};
  // The shortest framed mix packet has 13 bytes (a cascade description
  // 45): shorter first data Inspect refuses at once.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(13);

  static constexpr auto kPush = ServiceCallOf<JondoInspector, &JondoInspector::AppendProtocolId>;
  static constexpr ServiceRule<JondoInspector> kServiceRules[] = {
      // The university that runs the project's first mixes.
      {StoreHttp | StoreTls, "Host", "*.inf.tu-dresden.de", kPush},
      // The network's address-check service.
      {StoreHttp | StoreTls, "Host", "ip-check.info", kPush},
      {StoreHttp, "Host", "*.ip-check.info", kPush},
      // The vendor's sites.
      {StoreHttp | StoreTls, "Host", "jondos.de", kPush},
      {StoreHttp | StoreTls, "Host", "*.jondos.de", kPush},
      {StoreHttp, "Host", "anonymous-proxy-servers.net", kPush},
      // The client software's statistics header, and the names of the
      // mixes' certificates.
      {StoreHttp, "statistics-anonlib-version", "*", kPush},
      {StoreTls, "Host", "JonDos *", kPush},
      ServiceRuleEnd<JondoInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv
