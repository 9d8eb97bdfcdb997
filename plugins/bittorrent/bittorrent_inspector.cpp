#include "bittorrent_inspector.h"

#include "bittorrent_dpi.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/murb_c.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace {

constexpr char kAnnounce[] = "/announce";
constexpr uint32_t kPeersPerEvent = 256;

}  // namespace

BittorrentInspector::BittorrentInspector() : peers_(now()) {}

BittorrentInspector::~BittorrentInspector() { trackers_.clear(); }

// ---- settings ----

bool BittorrentInspector::ValidateSetting(const char* key, const char*, const char* value) {
  if (!key || !value) return false;
  if (murb_strcmp(key, kAggressivenessKey) == 0) {
    if (murb_strcmp(value, "0") == 0) return true;
    const int32_t level = murb_atoi(value);
    return level == kLearnListed || level == kLearnFlows;
  }
  if (murb_strcmp(key, kPeerTimeoutKey) == 0) {
    const int32_t seconds = murb_atoi(value);
    return seconds >= kMinPeerTimeoutSec && seconds <= kDefaultPeerTimeoutSec;
  }
  return false;
}

bool BittorrentInspector::OnInitPlugin() {
  return Configuration::RegisterValidator(kAggressivenessKey, &ValidateSetting) &&
         Configuration::SetItem(kAggressivenessKey, "2") &&
         Configuration::RegisterValidator(kPeerTimeoutKey, &ValidateSetting) &&
         Configuration::SetItem(kPeerTimeoutKey, "300") &&
         DistributedSyncEvent::RegisterSyncSerialization(kBittorrentPeerEvent, &SerializedPeerSize, &SerializePeers,
                                                         &DeserializedPeerSize, &DeserializePeers);
}

void BittorrentInspector::Apply(const char* key, const char* value) {
  if (!key) return;
  const int32_t number = value ? murb_atoi(value) : 0;
  if (murb_strcmp(key, kAggressivenessKey) == 0) aggressiveness_ = number;
  if (murb_strcmp(key, kPeerTimeoutKey) == 0 && number > 0) peers_.set_lifetime_ms(uint64_t{1000} * number);
}

void BittorrentInspector::OnSetting(void* object, const char* key, const char*, const char* value) {
  if (object) static_cast<BittorrentInspector*>(object)->Apply(key, value);
}

bool BittorrentInspector::OnInitThread() {
  for (const char* key : {kAggressivenessKey, kPeerTimeoutKey}) Apply(key, Configuration::GetItem(key).c_str());
  const lyx::intrusive_ptr<BittorrentInspector> self(this);
  const bool aggressiveness = Configuration::AddListener(kAggressivenessKey, self, &OnSetting);
  const bool timeout = Configuration::AddListener(kPeerTimeoutKey, self, &OnSetting);
  listening_ = aggressiveness || timeout;
  return aggressiveness && timeout;
}

// ---- binding ----

bool BittorrentInspector::RegisterInterfaces() {
  published_ = InterfaceBroker::RegisterInterface(kModuleBittorrent, kIfaceTorrentTracker,
                                                  static_cast<IRegisterTorrentTracker*>(this));
  return true;
}

void BittorrentInspector::OnBind() {
  http_id_ = GetProtocolId("HTTP");
  if (!InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules))
    ZORV_LOG_WARNING(ZORV_PLACE("BittorrentInspector::Initialize"), "Unable to get KV rulestore");
  if (!InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules))
    ZORV_LOG_WARNING(ZORV_PLACE("BittorrentInspector::Initialize"), "Unable to get IP rulestore");
}

void BittorrentInspector::OnUnbind() {
  if (listening_) {
    const lyx::intrusive_ptr<BittorrentInspector> self(this);
    Configuration::RemoveListener(kAggressivenessKey, self, &OnSetting);
    Configuration::RemoveListener(kPeerTimeoutKey, self, &OnSetting);
    listening_ = false;
  }
  if (published_)
    InterfaceBroker::UnregisterInterface(kModuleBittorrent, kIfaceTorrentTracker,
                                         static_cast<IRegisterTorrentTracker*>(this));
  published_ = false;
}

// ---- the tracker registry ----

bool BittorrentInspector::Register(const lyx::string& host_pattern, int32_t protocol_id) {
  MemTagGuard tag = Tagged();
  if (!trackers_.Insert(host_pattern, protocol_id)) return false;
  if (auto* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules))
    http->AddRule("Host", host_pattern, InspectorCallback(this), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
  return true;
}

void BittorrentInspector::Unregister(const lyx::string& host_pattern) {
  if (!trackers_.Erase(host_pattern)) return;
  if (auto* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules))
    http->RemoveRule("Host", host_pattern, InspectorCallback(this));
}

// ---- client requests and announces ----

uint32_t BittorrentInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag = Tagged();
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web || !conn) return kNoMatch;
  FlowString uri;
  if (!web->IsResponse(conn->GetDirection()) && web->GetUri(uri) && uri.length > 0 &&
      uri.Find(0, kAnnounce, sizeof kAnnounce - 1) < uri.length) {
    FlowString host;
    const int32_t tracker_id = web->GetHeader("Host", host) ? trackers_.Find(host) : 0;
    lyx::intrusive_ptr<BittorrentDpi> announce = new (kLocalPool) BittorrentDpi(this, tracker_id);
    if (!announce) {
      ThrowError(kErrorNoMemory);
      return kNoMatch;
    }
    return announce->Inspect(parent, packet, tuple, conn);
  }
  conn->app_stack.Push(bittorrent_id(), true);
  return kDone;
}

// ---- learning ----

void BittorrentInspector::LearnPeer(const IpAddr& address, uint16_t port, uint8_t transport, int32_t protocol_id) {
  const PeerRecord record{address, port, transport, protocol_id};
  LearnPeers(&record, 1);
}

void BittorrentInspector::LearnPeers(const PeerRecord* records, uint32_t count) {
  MemTagGuard tag = Tagged();
  PeerRecord batch[kPeersPerEvent];
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsLearnablePeer(records[i].address, records[i].port)) continue;
    batch[n++] = records[i];
    if (n == kPeersPerEvent || i + 1 == count) {
      PostSyncEvent(kBittorrentPeerEvent, batch, n * sizeof(PeerRecord));
      n = 0;
    }
  }
  if (n > 0) PostSyncEvent(kBittorrentPeerEvent, batch, n * sizeof(PeerRecord));
}

void BittorrentInspector::OnPeerEvent(const void* payload, uint32_t size) {
  if (!payload) return;
  MemTagGuard tag = Tagged();
  const auto* bytes = static_cast<const uint8_t*>(payload);
  const uint64_t when = now();
  // The peers' entries are looked up together (PeerTable::Prefetch).
  for (uint32_t at = 0; size - at >= sizeof(PeerRecord) && at <= size; at += sizeof(PeerRecord)) {
    PeerRecord record;
    murb_memcpy(&record, bytes + at, sizeof record);
    peers_.Prefetch(record);
  }
  for (uint32_t at = 0; size - at >= sizeof(PeerRecord) && at <= size; at += sizeof(PeerRecord)) {
    PeerRecord record;
    murb_memcpy(&record, bytes + at, sizeof record);
    peers_.Learn(record, when);
  }
}

}  // namespace zorv
