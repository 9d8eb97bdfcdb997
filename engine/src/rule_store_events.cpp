// Posting the rule stores' replicated events.
#include "rule_store_internal.h"
#include "zorv/sync_events.h"

namespace zorv {

bool PostRuleStoreEvent(SyncEventId store_event, const void* payload, uint32_t size) {
  if (store_event == SyncEventId::None) return false;
  return PostSyncEvent(store_event, payload, size);
}

}  // namespace zorv
