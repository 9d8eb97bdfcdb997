// One learnt server or client address, replicated as a single endpoint
// record {address, port 0, transport} (24 bytes in memory, 19 on the wire):
// the poster's and the handler's halves, both refusing what a learnt rule
// must never hold (the unspecified address, which a store takes for "any",
// a multicast group, the IPv4 broadcast).
#pragma once

#include <cstdint>

#include "zorv/murb_c.h"
#include "zorv/rule_helpers.h"
#include "zorv/sync_events.h"
#include "zorv/sync_serializers.h"

namespace zorv {

// Posts the record under `id` without the stamp; false when nothing was
// posted (an address that cannot be learnt, or no memory).
inline bool PostLearntAddress(SyncEventId id, const IpAddr& address, uint8_t transport) {
  if (!IsLearnableAddress(address)) return false;
  Endpoint endpoint;
  endpoint.address = address;
  endpoint.transport = transport;
  return PostSyncEvent(id, &endpoint, sizeof endpoint);
}

// The record of a handler's payload: exactly one endpoint whose address
// can be learnt, else false.
inline bool ReadLearntAddress(const void* payload, uint32_t size, Endpoint* out) {
  if (!payload || !out || size != sizeof(Endpoint)) return false;
  murb_memcpy(out, payload, sizeof *out);
  return IsLearnableAddress(out->address);
}

}  // namespace zorv
