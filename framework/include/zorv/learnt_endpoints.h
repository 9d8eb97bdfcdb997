// The handler side of a replicated endpoint payload (`Endpoint` records,
// zorv/sync_serializers.h): each record becomes a learnt rule of the IP and
// port store, with AddLearntRule's checks.
#pragma once

#include <cstdint>

#include "zorv/rule_helpers.h"
#include "zorv/sync_serializers.h"

namespace zorv {

// One learnt rule per record of `transport`; nothing for a payload that is
// not a whole number of records.  The number of rules added.
inline uint32_t AddLearntEndpointRules(IpPortRuleStore* store, const void* payload, uint32_t size, uint8_t transport,
                                       const InspectorCallback& callback, SyncEventId sync_event, uint32_t expiry,
                                       ExpiryType type) {
  if (!store || !payload || size == 0 || size % sizeof(Endpoint) != 0) return 0;
  const auto* endpoints = static_cast<const Endpoint*>(payload);
  uint32_t added = 0;
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i)
    if (endpoints[i].transport == transport &&
        AddLearntRule(store, transport, callback, endpoints[i].address, endpoints[i].port, sync_event, expiry, type))
      ++added;
  return added;
}

}  // namespace zorv
