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
  // The callback of both rules: pushes OCSP and makes it current, even when
  // it is the top already; always kDone.
  InspectFn PushOcsp;

  // The two Content-Type rules in the HTTP header rule store.
  static constexpr ServiceRule<OcspInspector> kServiceRules[] = {
      {StoreHttp, "Content-Type", "application/ocsp-request", ServiceCall<&OcspInspector::PushOcsp>},
      {StoreHttp, "Content-Type", "application/ocsp-response", ServiceCall<&OcspInspector::PushOcsp>},
      ServiceRuleEnd<OcspInspector>(),
  };
};

}  // namespace zorv
