// The bittorrent plug-in's thread instance: names BitTorrent (BITTORRE) by
// its clients' HTTP requests and tracker announces, by payload signatures
// of the peer wire protocol and the UDP protocols around it on any port,
// and by the peers it has learnt; learns peers from announces, tracker and
// hash-table replies, peer exchange and recognised flows, and keeps them
// alike on every worker (docs/bittorrent.md).  Publishes the tracker
// registry (kModuleBittorrent, kIfaceTorrentTracker).
#pragma once

#include <cstdint>

#include "bittorrent_ids.h"
#include "framework/bittorrent/torrent_tracker.h"
#include "framework/declared_plugin.h"
#include "framework/service_rule_table.h"
#include "framework/web/start_line.h"
#include "peer_table.h"
#include "tracker_registry.h"
#include "zorv/parent_dpi.h"
#include "zorv/memtag_guard.h"

namespace zorv {

class FlowBuffer;

class BittorrentInspector : public DeclaredPlugin<BittorrentInspector>, public IRegisterTorrentTracker {
 public:
  static constexpr const char* kProtocols[] = {"BITTORRE"};
  static constexpr uint32_t kModule = kModuleBittorrent;
  static constexpr const char* kModuleName = "BITTORENT";

  // "bittorrent.aggressiveness": 0 names only; 1 also learns announced and
  // listed peers and follows replies; 2 also learns the far end of
  // recognised flows.  "bittorrent.peer_timeout": seconds a learnt peer
  // lives after its last sighting (60 to 300).
  static constexpr const char* kAggressivenessKey = "bittorrent.aggressiveness";
  static constexpr const char* kPeerTimeoutKey = "bittorrent.peer_timeout";
  static constexpr int32_t kDefaultAggressiveness = 2;
  static constexpr int32_t kDefaultPeerTimeoutSec = 300;
  static constexpr int32_t kMinPeerTimeoutSec = 60;
  enum Aggressiveness : int32_t { kNameOnly = 0, kLearnListed = 1, kLearnFlows = 2 };

  BittorrentInspector();
  ~BittorrentInspector() override;

  // Client requests and tracker announces (the HTTP rules' callback).
  InspectFn Inspect;
  // Every new UDP and TCP connection (payload recognition).
  InspectFn InspectUdp;
  InspectFn InspectTcp;
  // Follow-ups that harvest peers.
  InspectFn InspectDhtReply;
  InspectFn InspectUdpTrackerReply;
  InspectFn InspectAzureusReply;
  InspectFn InspectPex;

  static constexpr PortRule<BittorrentInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&BittorrentInspector::InspectUdp>},
      {kTransportTcp, 0, PortCall<&BittorrentInspector::InspectTcp>},
  };
  static constexpr ServiceRule<BittorrentInspector> kServiceRules[] = {
      {StoreHttp, "User-Agent", "BTWebClient*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "uTorrent*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "BitComet*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "Azureus*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Client", "BitComet*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "GET", "/announce*", ServiceCall<&BittorrentInspector::Inspect>},
      {StoreHttp, "User-Agent", "Transmission*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "KTorrent*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "ktorrent*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "Opera Bitorrent, Opera*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "BitTornado*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "Enhanced-CTorrent*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "Deluge 1*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "rtorrent*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "Shareaza 2.*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "FDM 3.*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "BTSP*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      {StoreHttp, "User-Agent", "BitTorrent*", ServiceCall<&BittorrentInspector::Inspect>, kPriorityWeak},
      ServiceRuleEnd<BittorrentInspector>(),
  };

  // kBittorrentPeerEvent on every worker: the posted peers into the table.
  void OnPeerEvent(const void* payload, uint32_t size);
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("BittorrentInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<BittorrentInspector> kEvents[] = {
      {kBittorrentPeerEvent, EventCall<&BittorrentInspector::OnPeerEvent>}};

  // Settings with their validators, the event's serialisation.
  static bool OnInitPlugin();
  static bool ValidateSetting(const char* key, const char* other, const char* value);
  // The settings' listeners and current values.
  bool OnInitThread();
  bool RegisterInterfaces();
  void OnBind();
  void OnUnbind();

  // IRegisterTorrentTracker: the pattern also becomes an HTTP "Host" rule.
  bool Register(const lyx::string& host_pattern, int32_t protocol_id) override;
  void Unregister(const lyx::string& host_pattern) override;

  // Posts learnt peers to every worker (this one included); endpoints no
  // single peer has are left out.
  void LearnPeer(const IpAddr& address, uint16_t port, uint8_t transport, int32_t protocol_id);
  void LearnPeers(const PeerRecord* records, uint32_t count);

  int32_t bittorrent_id() const { return protocol_id(); }
  int32_t http_id() const { return http_id_; }
  int32_t aggressiveness() const { return aggressiveness_; }
  PeerTable& peers() { return peers_; }
  const TrackerRegistry& trackers() const { return trackers_; }

  // The sub-tag the plug-in's allocations are counted under.
  static MemTagGuard Tagged() { return MemTagGuard(MemTagGuard::kSubTag, kBittorrentMemTag); }

 private:
  static constexpr uint32_t kBittorrentMemTag = 5;
  static void OnSetting(void* object, const char* key, const char* previous, const char* value);
  void Apply(const char* key, const char* value);

  // Payload recognition helpers.
  uint32_t InspectLearntUdp(ParentDpi* parent, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, int32_t learnt_id);
  uint32_t InspectLocalDiscovery(FlowBuffer& b, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Registers member M for `direction` with `event` on the parent.
  template <uint32_t (BittorrentInspector::*M)(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&)>
  void Follow(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, uint32_t direction, uint32_t event) {
    parent->AddCallback(conn, direction, InspectorCallback::Bind<M>(this), event);
  }

  PeerTable peers_;
  TrackerRegistry trackers_;
  // The one method of local service discovery, for the start-line parser.
  WebMethodList discovery_methods_;
  int32_t http_id_ = 0;
  int32_t aggressiveness_ = kDefaultAggressiveness;
  bool listening_ = false;
  bool published_ = false;
};

}  // namespace zorv
