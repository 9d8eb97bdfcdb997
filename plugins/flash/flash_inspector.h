// Names Flash content and Flash media traffic: SWF and FLV signatures at
// the start of a TCP packet, the socket-policy request on port 843, HTTP
// header rules that show a Flash player or Flash content, and the RTMP
// store's rule on a SWF player script.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv {

class FlashInspector : public Inspector, public PluginImpl<FlashInspector>, public RuleCallbacks<FlashInspector> {
 public:
  static constexpr uint16_t kPolicyPort = 843;

  // Adds the TCP rule, the HTTP header rules and the RTMP script rule to
  // whichever of the three stores is published.
  void Initialize();
  // Removes the same rules.
  void ExitThread();

  // The payload check: 0x80 with FLASH pushed, 0x40 once more than three
  // packets went by, else 1.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    return CheckPayload(parent, packet, tuple, conn);
  }
  uint32_t CheckPayload(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A request showed a Flash player or asked for Flash content: names the
  // connection once the response is seen (1 until then).
  uint32_t OnClientHint(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t ProtocolId() const { return flash_id_; }

 private:
  void EditRules(bool add);

  int32_t flash_id_ = 0;
};

bool InitFlashPlugin();

}  // namespace zorv
