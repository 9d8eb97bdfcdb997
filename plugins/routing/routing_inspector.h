// Recognises BGP sessions on TCP port 179: one whole BGP-4 message, or a
// message of the first protocol version, alone in the current direction's
// buffer.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv {

class RoutingInspector : public Inspector, public PluginImpl<RoutingInspector> {
 public:
  static constexpr uint16_t kPort = 179;

  // Adds the port rule (naming CheckBgp) to the IP layer's rule store.
  void Initialize();
  // Removes it again.
  void ExitThread();

  // The rule names CheckBgp; the plain entry matches nothing.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The BGP check: 0x80 with BGP current, or 0x40.
  uint32_t CheckBgp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t protocol_id() const { return protocol_id_; }

 private:
  int32_t protocol_id_ = 0;
};

bool InitRoutingPlugin();

}  // namespace zorv
