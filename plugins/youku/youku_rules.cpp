// The youku plug-in's process-wide set-up.
#include "youku_inspector.h"

#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

bool YoukuInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kSessionEvent, &CopyEventSize, &CopyEventPayload,
                                                         &CopyEventSize, &CopyEventPayload);
}

}  // namespace zorv
