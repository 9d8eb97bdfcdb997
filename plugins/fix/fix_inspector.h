// The fix plug-in: a flow on any TCP or UDP port whose first buffered data
// opens with the FIX BeginString tag "8=FIX" (FIX 4.x and FIXT) is FIX.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"

namespace zorv {

class FixInspector : public DeclaredPlugin<FixInspector> {
 public:
  static constexpr const char* kProtocols[] = {"FIX"};
  // The any-port TCP rule, then the any-port UDP rule.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}, {kTransportUdp, 0}};
  // The data opens with the 5-byte "8=FIX".
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(5).FirstBytes('8');

  // kDone with FIX pushed (even when it is already there), else kNoMatch.
  InspectFn Inspect;

  int32_t fix_id() const { return protocol_id(); }
};

}  // namespace zorv
