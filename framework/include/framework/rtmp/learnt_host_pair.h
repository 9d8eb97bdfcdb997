// Host pairs learnt from DNS answers: a service whose media runs over RTMP
// to servers it names in DNS posts (the host that asked, the first answer
// address) under its own replicated event, and every worker's handler
// registers the pair with rtmp's host-pair registry (host_pairs.h), so the
// RTMP connection between the two reads the service's name.
//
//   uint32_t Video::OnVideoDnsAnswer(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>&) {
//     return PostDnsLearntHostPair(kVideoPairsEvent, parent, tuple) ? kDone : kNoMatch;
//   }
//   void Video::OnVideoServerEvent(const void* payload, uint32_t size) {
//     RegisterLearntHostPair(payload, size, protocol_id());
//   }
//
// The event's payload is two 16-byte addresses (32 bytes); register the
// address-array serialisers for it (framework/sync_serializers.h).  Neither
// side learns an address that names no single host (learnt_address.h), and
// the handler reads only a payload of exactly that size.
#pragma once

#include <cstdint>

#include "framework/dns/dns_parent.h"
#include "framework/learnt_address.h"
#include "framework/rtmp/host_pairs.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"
#include "zorv/types.h"

namespace zorv {

struct LearntHostPair {
  IpAddr client;
  IpAddr server;
};
static_assert(sizeof(LearntHostPair) == 32, "two addresses");

// Posts {client, server} under `id`; false when nothing was posted (an
// address that names no single host, or no memory).
inline bool PostLearntHostPair(SyncEventId id, const IpAddr& client, const IpAddr& server) {
  if (!IsLearnableAddress(client) || !IsLearnableAddress(server)) return false;
  const LearntHostPair pair{client, server};
  return PostSyncEvent(id, &pair, sizeof pair);
}

// The DNS name rules' side: the response's destination (the host that
// asked; the dns plug-in hands only responses to these rules, so that
// holds whichever direction the capture first saw) and the first answer
// address.  False when the parent is not the dns hand-off, the answer holds
// no address, or nothing could be posted.
inline bool PostDnsLearntHostPair(SyncEventId id, ParentDpi* parent, const Tuple& tuple) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return false;
  const lyx::vector<IpAddr>& answers = dns->Addresses();
  if (answers.empty()) return false;
  return PostLearntHostPair(id, tuple.dst, answers[0]);
}

// The handler's side, on every worker: the pair registered with the
// thread's registry under `protocol_id`.  False for a payload that is not
// exactly one pair of learnable addresses, or without the rtmp plug-in.
inline bool RegisterLearntHostPair(const void* payload, uint32_t size, int32_t protocol_id) {
  if (!payload || size != sizeof(LearntHostPair)) return false;
  LearntHostPair pair;
  murb_memcpy(&pair, payload, sizeof pair);
  if (!IsLearnableAddress(pair.client) || !IsLearnableAddress(pair.server)) return false;
  IRegisterHostPair* pairs = RtmpHostPairs();
  return pairs && pairs->Register(pair.client, pair.server, protocol_id);
}

}  // namespace zorv
