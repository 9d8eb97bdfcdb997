// The (client, server) pairs replicated to every worker and registered
// there with rtmp's host-pair registry.
#include "hulu_inspector.h"

#include "framework/learnt_address.h"
#include "zorv/lyx/vector.h"
#include "zorv/murb_c.h"
#include "framework/rtmp/host_pairs.h"
#include "zorv/sync_events.h"

namespace zorv {

bool HuluInspector::PostHostPairs(const IpAddr& client, const IpAddr* servers, uint64_t count) {
  // Element 0 the client, then every server that names one host; one
  // message bounds how many there are.
  lyx::vector<IpAddr> payload;
  if (!payload.reserve(count + 1) || !payload.push_back(client)) return false;
  for (uint64_t i = 0; servers && i < count; ++i)
    if (IsLearnableAddress(servers[i]) && !payload.push_back(servers[i])) return false;
  if (payload.size() < 2) return false;
  return PostSyncEvent(kPairEvent, payload.data(), static_cast<uint32_t>(payload.size() * sizeof(IpAddr)));
}

void HuluInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IRegisterHostPair* pairs = RtmpHostPairs();
  // Whole addresses only, a client and at least one server.
  if (!pairs || !payload || size % sizeof(IpAddr) != 0) return;
  const uint32_t n = size / static_cast<uint32_t>(sizeof(IpAddr));
  if (n < 2) return;
  const auto* bytes = static_cast<const uint8_t*>(payload);
  IpAddr client;
  murb_memcpy(&client, bytes, sizeof client);
  for (uint32_t i = 1; i < n; ++i) {
    IpAddr server;
    murb_memcpy(&server, bytes + i * sizeof(IpAddr), sizeof server);
    if (IsLearnableAddress(server)) pairs->Register(client, server, hulu_id());
  }
}

}  // namespace zorv
