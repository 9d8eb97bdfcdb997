// The aim plug-in's thread instance: names the messenger's own TCP framings
// (a FLAP frame, an OFT or ODC header, a length-prefixed block ending in
// "DEST") as OSCAR with AOL_IM above it, on the first delivery of any TCP
// connection, and the service's web and TLS traffic by its host names and
// referers.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv {

class FlowBuffer;

// Whether the bytes from `at` to the buffer's End are exactly one frame of
// the messenger's framings.
bool IsOscarFraming(const FlowBuffer& b, uint64_t at);

class AimInspector : public Inspector, public PluginImpl<AimInspector> {
 public:
  AimInspector() = default;
  ~AimInspector() override = default;

  void Initialize();
  void ExitThread();

  // Any TCP port: one decision on the first delivery.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // AOL_IM, current.
  uint32_t PushAim(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Portal pages: AOL_IM when the Referer holds "src=aim".
  uint32_t InspectReferer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

 private:
  int32_t aim_id_ = 0;
  int32_t oscar_id_ = 0;
  ServiceRuleStores stores_;
};

bool InitAimPlugin();

}  // namespace zorv
