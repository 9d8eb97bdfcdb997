#include "tokbox_inspector.h"

#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "tokbox_ids.h"

namespace zorv {

bool TokboxInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kTokboxServersEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(kTokboxHostPairsEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize, &DeserializeAddresses);
}

uint32_t TokboxInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

}  // namespace zorv
