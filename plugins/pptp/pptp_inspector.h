// Recognises the PPTP control connection on TCP port 1723: a whole control
// message alone in the current direction's buffer.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv {

class PptpInspector : public Inspector, public PluginImpl<PptpInspector> {
 public:
  static constexpr uint16_t kPort = 1723;

  // Adds the port rule to the IP layer's rule store, when there is one.
  void Initialize();
  // Removes it again.
  void ExitThread();

  // The PPTP check: 0x80 with PPTP current, or 0x40.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t protocol_id() const { return protocol_id_; }

 private:
  int32_t protocol_id_ = 0;
};

bool InitPptpPlugin();

}  // namespace zorv
