#include "share_inspector.h"

#include "framework/learnt_address.h"
#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "share_score.h"

namespace zorv {

bool ShareInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kPeerEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

bool ShareInspector::Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn && (conn->GetDirection() & 1) == 1;
}

void ShareInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<ShareSpi> spi(new (kLocalPool) ShareSpi(ProtocolId()));
  if (!spi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(spi.get()), kPriorityDefault));
}

void ShareInspector::PostPeers(const Tuple& tuple) {
  Endpoint sides[2];
  sides[0].address = tuple.src;
  sides[0].port = tuple.sport;
  sides[1].address = tuple.dst;
  sides[1].port = tuple.dport;
  PostSyncEvent(kPeerEvent, sides, sizeof sides);
}

void ShareInspector::OnPeerEvent(const void* payload, uint32_t size) {
  if (!payload || size != 2 * sizeof(Endpoint)) return;
  Endpoint sides[2];
  murb_memcpy(sides, payload, sizeof sides);
  const InspectorCallback push = InspectorCallback::Bind<&ShareInspector::AppendProtocolId>(this);
  IpPortRuleStore* ports = PublishedIpPortRules();
  for (const Endpoint& e : sides)
    if (IsLearnableAddress(e.address))
      AddLearntRule(ports, kTransportTcp, push, e.address, e.port, kPeerEvent, kPeerSeconds, kExpiryRenewOnUse);
}

uint32_t ShareSpi::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView p = ReadNewestPacketView(*conn);
  if (p.size == share::kSkippedOpening && index_ == 0) return kMoreData;
  score_ += share::SizePoints(index_, p.size);
  if (++index_ < share::kScoredPackets) return kMoreData;
  // The entropy of the fourth packet only when the sizes already pass.
  if (score_ < share::kMinScore) return kNoMatch;
  if (!share::Passes(score_, p.data->Entropy(p.start, p.start + p.size))) return kNoMatch;
  ShareInspector::PostPeers(tuple);
  PushProtocolAlways(conn, protocol_id_);
  return kDone;
}

}  // namespace zorv
