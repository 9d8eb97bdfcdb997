// Names Flash content and Flash media traffic: SWF and FLV signatures at
// the start of a TCP packet, the socket-policy request on port 843, HTTP
// header rules that show a Flash player or Flash content, and the RTMP
// store's rule on a SWF player script.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"
#include "framework/module_ids.h"

namespace zorv {

class FlashInspector : public DeclaredPlugin<FlashInspector>, public RuleCallbacks<FlashInspector> {
 public:
  static constexpr const char* kProtocols[] = {"FLASH", "HTTP"};
  enum : uint32_t { kFlash, kHttp };
  static constexpr uint16_t kPolicyPort = 843;
  // The payload check on any TCP port.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};

  // The payload check: kDone with FLASH pushed, kNoMatch once more than
  // three packets went by, else kMoreData.
  InspectFn Inspect;
  InspectFn CheckPayload;
  // A request showed a Flash player or asked for Flash content: names the
  // connection once the response is seen (kMoreData until then).
  InspectFn OnClientHint;

  int32_t ProtocolId() const { return protocol_id(kFlash); }

  // The rtmp plug-in's store takes the script rule; absent when rtmp is
  // not loaded.
  static constexpr ServiceStoreId kThirdStore{kModuleRtmp, kIfaceKeyValueRules};
  // The HTTP header rules, hints and pushes in one list, then the RTMP
  // script rule, all at the priority of the sites.
  static const ServiceRule<FlashInspector> kServiceRules[];
};

}  // namespace zorv
