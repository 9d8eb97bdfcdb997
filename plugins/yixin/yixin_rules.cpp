// The yixin plug-in's process-wide set-up.
#include "yixin_inspector.h"

#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

bool YixinInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kServerEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(kHostEvent, &CopyEventSize, &CopyEventPayload,
                                                         &CopyEventSize, &CopyEventPayload);
}

uint32_t YixinInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

}  // namespace zorv
