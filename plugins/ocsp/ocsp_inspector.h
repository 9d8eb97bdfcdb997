// The ocsp plug-in: HTTP messages whose Content-Type is an OCSP request or
// response are OCSP.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"

namespace zorv {

class OcspInspector : public DeclaredPlugin<OcspInspector>, public RuleCallbacks<OcspInspector> {
 public:
  static constexpr const char* kProtocols[] = {"OCSP"};

  // Bound to no rule: kNoMatch.
  InspectFn Inspect;

  int32_t ProtocolId() const { return protocol_id(); }

  // The two Content-Type rules in the HTTP header rule store.  Both push
  // OCSP and make it current, even when it is the top already; always
  // kDone.
  static constexpr auto kPushOcsp = ServiceCallOf<OcspInspector, &OcspInspector::AppendProtocolId>;
  static constexpr ServiceRule<OcspInspector> kServiceRules[] = {
      {StoreHttp, "Content-Type", "application/ocsp-request", kPushOcsp},
      {StoreHttp, "Content-Type", "application/ocsp-response", kPushOcsp},
      ServiceRuleEnd<OcspInspector>(),
  };
};

}  // namespace zorv
