// The smartfox plug-in: the XML protocol of SmartFox game servers on TCP
// 9933 and 9339, by the client's version check; a login to the poker zone
// "TexasHoldemUp" in the client's next message is also named ZYNGAPOK, the
// poker name that the zynga plug-in registers.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class SmartfoxInspector : public DeclaredPlugin<SmartfoxInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SMARTFOX"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 9933}, {kTransportTcp, 9339}};
  // Where the zone attribute of the login message stands.
  static constexpr uint64_t kZoneAt = 47;

  // The client's version check names SMARTFOX and waits for its login
  // (kKeep); an XML declaration as the first payload waits (kMoreData);
  // anything else is kNoMatch.
  InspectFn Inspect;
  // The client's next message: ZYNGAPOK when it logs in to the poker
  // zone.  Keeps its bytes until the zone attribute is in (kKeep), then
  // kDone.
  InspectFn InspectZone;

  void OnBind();

 private:
  int32_t poker_id_ = 0;
};

}  // namespace zorv
