// The winupdate plug-in: Windows Update traffic is WINUPDAT, by the update
// agent's User-Agent, by HTTP Host or TLS server name under the update
// service's domains, and, for hosts under the vendor's main domain, by a
// User-Agent that names the AutoUpdate client.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"

namespace zorv {

// The vendor's main domain, the update service's own domain and the
// update sub-domain of the vendor.
extern const char kVendorDomain[];
extern const char kUpdateServiceDomain[];
extern const char kUpdateSubdomain[];

class WinUpdateInspector : public DeclaredPlugin<WinUpdateInspector>, public RuleCallbacks<WinUpdateInspector> {
 public:
  static constexpr const char* kProtocols[] = {"WINUPDAT"};

  // Bound to no rule.
  InspectFn Inspect;

  // A request to a host under the vendor's main domain: WINUPDAT when its
  // User-Agent contains "Microsoft AutoUpdate", else kNoMatch.
  InspectFn OnVendorHost;

  // The HTTP rules, then the TLS rules, in the order they are added.
  static const ServiceRule<WinUpdateInspector> kServiceRules[];

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv
