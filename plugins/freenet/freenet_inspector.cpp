#include "freenet_inspector.h"
#include "zorv/runtime.h"

#include "framework/learnt_address.h"
#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/conn.h"
#include "zorv/sync_events.h"

namespace zorv {

using namespace freenet;

bool FreenetInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kPeerEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t FreenetInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView p = ReadNewestPacketView(*conn);
  const uint64_t packets = p.mine + p.theirs;
  const uint64_t key = conn->GetKey();
  // No flow followed: nothing to look up (most of the time, on most links).
  FlowMap::iterator it = flows_.size() != 0 ? flows_.find(key) : flows_.end();
  if (it != flows_.end()) return Advance(tuple, *conn, key, it->second, p, packets);
  if (!Enters(p.size)) return packets <= kMaxPacketsBeforeEntry ? kMoreData : kNoMatch;
  if (!Follow(key)) return kNoMatch;
  it = flows_.find(key);
  if (it == flows_.end()) return kNoMatch;
  return Advance(tuple, *conn, key, it->second, p, packets);
}

bool FreenetInspector::Follow(uint64_t key) {
  // Bounded: a flood of flows that enter and go quiet must not grow the
  // table without end.
  if (flows_.size() >= kMaxFlows) {
    flows_.erase(flows_.begin()->first);
    CountTableEviction("freenet flows");
  }
  return flows_.insert({key, FlowState{}}) != flows_.end();
}

uint32_t FreenetInspector::Advance(Tuple& tuple, Conn& conn, uint64_t key, FlowState& flow, const PacketView& p,
                                   uint64_t packets) {
  const uint8_t d = conn.GetDirection() & 1;
  uint8_t next = flow.state;
  if (freenet::Advance(flow.state, d, p.size, &next) == Step::kMissed) ++flow.misses;
  if (next == kAccepted) {
    flows_.erase(key);
    conn.app_stack.Push(protocol_id(), true);
    PostPeers(tuple);
    return kDone;
  }
  flow.state = next;
  if (flow.misses <= kMaxMisses && packets <= kMaxPackets) return kMoreData;
  flows_.erase(key);
  return kNoMatch;
}

void FreenetInspector::OnEvent(lyx::intrusive_ptr<Conn>& conn, int) {
  if (conn && flows_.size() != 0) flows_.erase(conn->GetKey());
}

void FreenetInspector::PostPeers(const Tuple& tuple) {
  Endpoint sides[2];
  sides[0].address = tuple.src;
  sides[0].port = tuple.sport;
  sides[1].address = tuple.dst;
  sides[1].port = tuple.dport;
  sides[0].transport = sides[1].transport = tuple.proto;
  PostSyncEvent(kPeerEvent, sides, sizeof sides);
}

void FreenetInspector::OnPeerEvent(const void* payload, uint32_t size) {
  // The two records of one flow; each endpoint is checked on its own (an
  // unspecified, group or broadcast address, or port 0, is never a rule).
  if (!payload || size != 2 * sizeof(Endpoint)) return;
  const InspectorCallback push = InspectorCallback::Bind<&FreenetInspector::AppendProtocolId>(this);
  IpPortRuleStore* ports = PublishedIpPortRules();
  Endpoint sides[2];
  murb_memcpy(sides, payload, sizeof sides);
  for (const Endpoint& e : sides) {
    if (e.transport != kTransportUdp && e.transport != kTransportTcp) continue;
    if (!IsLearnableAddress(e.address)) continue;
    AddLearntRule(ports, e.transport, push, e.address, e.port, kPeerEvent, kPeerSeconds, kExpiryRenewOnUse,
                  kPeerPriority);
  }
}

}  // namespace zorv
