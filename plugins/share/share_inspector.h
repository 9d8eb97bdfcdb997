// The share plug-in: names SHAREP2P the encrypted TCP connections of the
// Share file-sharing network, whose accepting side speaks first, by the
// size score of their first four payload packets and the randomness of
// the fourth (share_score.h).  Both endpoints of a named connection are
// learnt (kSharePeersEvent): on every worker thread, later TCP connections
// of either endpoint are SHAREP2P for 120 s.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/slow_inspector.h"
#include "zorv/app_pusher.h"
#include "zorv/sync_event.h"
#include "share_ids.h"

namespace zorv {

struct Tuple;

class ShareInspector : public DeclaredPlugin<ShareInspector, SlowInspector>, public RuleCallbacks<ShareInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SHAREP2P"};
  static constexpr SyncEventId kPeerEvent = kSharePeersEvent;
  static constexpr uint32_t kPeerSeconds = 120;

  static bool OnInitPlugin();
  // A connection whose first packet comes from the side that accepted it.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // One size scorer per connection.
  void CreateInspectors(InspectorChain& chain) override;
  void OnUnbind() { ForgetConnections(); }
  // kPeerEvent on every worker thread: a TCP rule per endpoint.
  void OnPeerEvent(const void* payload, uint32_t size);

  // Posts both endpoints of a named connection.
  static void PostPeers(const Tuple& tuple);

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("ShareInspector::InitThread");
  static constexpr EventRow<ShareInspector> kEvents[] = {
      {kPeerEvent, EventCall<&ShareInspector::OnPeerEvent>},
  };
};

// The scorer of one connection.
class ShareSpi : public Inspector {
 public:
  explicit ShareSpi(int32_t protocol_id) : protocol_id_(protocol_id) {}
  // kMoreData until the fourth scored packet; then kDone with SHAREP2P
  // pushed and the endpoints posted, or kNoMatch.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  uint32_t score() const { return score_; }

 private:
  int32_t protocol_id_;
  uint32_t index_ = 0;
  uint32_t score_ = 0;
};

}  // namespace zorv
