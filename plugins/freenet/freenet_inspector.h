// The freenet plug-in: follows the sizes and directions of the first
// packets of every UDP flow through the packet-size machine
// (freenet_machine.h) and names FREENET a flow that reaches its end; both
// endpoints of that flow are then learnt on every worker thread as rules
// of the flow's transport that name later flows of either endpoint for
// 250 s (kFreenetPeersEvent).  Only sizes and directions count: the
// bytes themselves are never looked at.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/packet_view.h"
#include "zorv/app_pusher.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/sync_event.h"
#include "freenet_ids.h"
#include "freenet_machine.h"

namespace zorv {

class FreenetInspector : public DeclaredPlugin<FreenetInspector>, public RuleCallbacks<FreenetInspector> {
 public:
  static constexpr const char* kProtocols[] = {"FREENET"};
  static constexpr SyncEventId kPeerEvent = kFreenetPeersEvent;
  static constexpr uint32_t kPeerSeconds = 250;
  static constexpr Priority kPeerPriority = kPrioritySites;
  // Flows followed at once on one thread; past it the one that has gone
  // longest without a packet is dropped.
  static constexpr uint64_t kMaxFlows = 16384;

  static bool OnInitPlugin();
  // kDone with FREENET pushed and both endpoints posted; kMoreData while
  // the flow may still get there; kNoMatch once it cannot.
  InspectFn Inspect;
  // Any event of the connection ends what was followed of it.
  void OnEvent(lyx::intrusive_ptr<Conn>& conn, int event) override;
  // kPeerEvent on every worker thread: one rule per endpoint record.
  void OnPeerEvent(const void* payload, uint32_t size);

  uint64_t FlowCount() const { return flows_.size(); }
  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 0}};
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("FreenetInspector::InitThread");
  static constexpr EventRow<FreenetInspector> kEvents[] = {
      {kPeerEvent, EventCall<&FreenetInspector::OnPeerEvent>},
  };

 private:
  struct KeyHasher {
    uint32_t operator()(uint64_t k) const { return static_cast<uint32_t>(k) ^ static_cast<uint32_t>(k >> 32); }
  };
  using FlowMap = lyx::hash_map<uint64_t, freenet::FlowState, KeyHasher>;

  uint32_t Advance(Tuple& tuple, Conn& conn, uint64_t key, freenet::FlowState& flow, const PacketView& packet,
                   uint64_t packets);
  bool Follow(uint64_t key);
  void PostPeers(const Tuple& tuple);

  FlowMap flows_;
};

}  // namespace zorv
