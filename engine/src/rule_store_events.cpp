// Posting the rule stores' replicated events.
#include "rule_store_internal.h"

namespace zorv {

bool PostRuleStoreEvent(uint32_t store_event, const void* payload, uint32_t size) {
  // Not connected to the replicated-event queue yet: the using thread has
  // already applied the use to its own store.
  (void)store_event;
  (void)payload;
  (void)size;
  return false;
}

}  // namespace zorv
