// The notes plug-in: Lotus Notes / Domino remote procedure traffic on TCP
// 1352 and 1353 is NOTES when the first buffered data is exactly one
// message: a 16-bit little-endian length followed by that many bytes.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class LotusNotesInspector : public DeclaredPlugin<LotusNotesInspector> {
 public:
  static constexpr const char* kProtocols[] = {"NOTES"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 1352}, {kTransportTcp, 1353}};

  // kDone with NOTES pushed (even when it is already there), else kNoMatch.
  InspectFn Inspect;

  int32_t notes_id() const { return protocol_id(); }
};

}  // namespace zorv
