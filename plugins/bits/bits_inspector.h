// The bits plug-in: HTTP requests of the Background Intelligent Transfer
// Service (User-Agent "Microsoft BITS/...") are MSBITS.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"

namespace zorv {

class BitsInspector : public DeclaredPlugin<BitsInspector>, public RuleCallbacks<BitsInspector> {
 public:
  static constexpr const char* kProtocols[] = {"MSBITS"};

  // The callback of the User-Agent rule: pushes MSBITS unless it is the
  // top already.
  InspectFn Inspect;

  // The User-Agent rule in the HTTP header rule store, ahead of the rules
  // of the usual priority.
  static constexpr ServiceRule<BitsInspector> kServiceRules[] = {
      {StoreHttp, "User-Agent", "Microsoft BITS/*", ServiceCall<&BitsInspector::Inspect>, kPriorityWeak},
      ServiceRuleEnd<BitsInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv
