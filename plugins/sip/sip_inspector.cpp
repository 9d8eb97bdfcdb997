#include "sip_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/future_flow.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/memtag_guard.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/rule_string.h"
#include "zorv/sync_events.h"
#include "sip_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace sip {

namespace {

constexpr const char* kWebPrefix = "sip";
constexpr const char* kRequestSdpFamily = "sdp.request.header.";
constexpr const char* kRequestSdp = "sdp.request.header";
constexpr const char* kResponseSdpFamily = "sdp.response.header.";
constexpr const char* kResponseSdp = "sdp.response.header";
constexpr const char* kMagicjakAgentKey = "User-Agent";
constexpr const char* kMagicjakAgentPattern = "ENSR*";
constexpr uint16_t kTlsPort = 5061;
// Pushers kept for reuse; past this many, each rule gets its own.
constexpr uint64_t kMaxPushers = 256;

struct PortRule {
  uint8_t proto;
  uint16_t port;
};
// Port 0 is any port.
constexpr PortRule kPortRules[] = {{6, 5060}, {17, 5060}, {6, 5061}, {17, 0}, {6, 0}};

constexpr const char* kMethods[] = {"INVITE",  "ACK",    "BYE",     "CANCEL", "OPTIONS",  "REGISTER",
                                    "PRACK",   "SUBSCRIBE", "NOTIFY", "PUBLISH", "INFO",    "REFER",
                                    "MESSAGE", "UPDATE", "YAHOOREF", "NEGOTIATE", "SERVICE"};

// A member name of the two SDP families: exactly one printable character
// after the prefix.
bool ValidateSdpAttributeName(const char* name) {
  if (!name) return false;
  for (const char* prefix : {kRequestSdpFamily, kResponseSdpFamily}) {
    const uint64_t n = murb_strlen(prefix);
    if (murb_strncmp(name, prefix, n) != 0) continue;
    const unsigned char c = static_cast<unsigned char>(name[n]);
    return c >= 0x20 && c <= 0x7E && name[n + 1] == '\0';
  }
  return false;
}

struct LineDispatch {
  FlowString value;
};

void DispatchLine(const char*, uint64_t, uint64_t, uint64_t, void* context, int id) {
  AttributeMgr::Dispatch(id, static_cast<LineDispatch*>(context)->value, 0, 0);
}

}  // namespace

void SipProtocolIds::Cache() {
  rtp = GetProtocolId("RTP");
  rtcp = GetProtocolId("RTCP");
  udp = GetProtocolId("UDP");
  tcp = GetProtocolId("TCP");
  ssl = GetProtocolId("SSL");
  rtp_audio = GetProtocolId("RTPAUDIO");
  rtp_video = GetProtocolId("RTPVIDEO");
  magicjak = GetProtocolId("MAGICJAK");
  vonage = GetProtocolId("VONAGE");
  tmobile = GetProtocolId("TMOBILE");
  srtp = GetProtocolId("SRTP");
  srtcp = GetProtocolId("SRTCP");
  srtp_audio = GetProtocolId("SRTPAUD");
  srtp_video = GetProtocolId("SRTPVID");
}

// ---- The thread instance ----

SipInspector::SipInspector() : WebInspector<SipDpi>("SIP", kSipRulesEvent) {
  for (const char* m : kMethods) WebInspector::AddMethod(m);
  set_protocol_id(GetProtocolId("SIP"));
}

SipInspector::~SipInspector() {
  media_apps_.clear();
  pushers_.clear();
}

void SipInspector::OnConfigChange(void* object, const char* key, const char*, const char* value) {
  if (!key || murb_strcmp(key, kMaxPersistKey) != 0) return;
  const int v = value ? murb_atoi(value) : 0;
  static_cast<SipInspector*>(object)->maxpersist_ = v > 0 ? static_cast<uint32_t>(v) : 0;
}

bool SipInspector::InitThread() {
  if (!RegisterSyncHandler(kSipMediaEvent, this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("sip::SipInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  lyx::intrusive_ptr<SipInspector> self(this);
  listening_ = Configuration::AddListener(kMaxPersistKey, self, &OnConfigChange);
  OnConfigChange(this, kMaxPersistKey, nullptr, Configuration::GetItem(kMaxPersistKey).c_str());
  return InitRuleStore();
}

bool SipInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleSip, kIfaceKeyValueRules, rule_store());
  InterfaceBroker::RegisterInterface(kModuleSip, kIfaceMediaApps, static_cast<IRegisterMediaApp*>(this));
  InterfaceBroker::RegisterInterface(kModuleSip, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  return true;
}

void SipInspector::Initialize() {
  MemTagGuard tag(MemTagGuard::kSubTag, 13);
  sip_id_ = GetProtocolId("SIP");
  magicjak_id_ = GetProtocolId("MAGICJAK");
  port_rules_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  for (const PortRule& r : kPortRules) AddPortRule(port_rules_, r.proto, static_cast<Inspector*>(this), r.port);
  tls_rules_ = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  if (tls_rules_) tls_rules_->AddPortCallback(kTlsPort, InspectorCallback::Bind<&SipInspector::ClassifyTls>(this));
  if (KeyValueRuleStore* store = rule_store())
    ua_rule_ = store->AddRule(kMagicjakAgentKey, kMagicjakAgentPattern,
                              InspectorCallback::Bind<&SipInspector::ClassifyMagicjak>(this), kPriorityDefault,
                              SyncEventId::None, 0, kExpiryFixed);
  ids_.Cache();
  attributes_.Register(kWebPrefix);
  AttributeMgr::Register(kRequestSdpFamily, &request_lines_);
  AttributeMgr::Register(kRequestSdp, &request_sdp_attr_);
  AttributeMgr::Register(kResponseSdpFamily, &response_lines_);
  AttributeMgr::Register(kResponseSdp, &response_sdp_attr_);
}

void SipInspector::ExitThread() {
  if (listening_) {
    lyx::intrusive_ptr<SipInspector> self(this);
    Configuration::RemoveListener(kMaxPersistKey, self, &OnConfigChange);
    listening_ = false;
  }
  // The store the broker still has: ip may have ended first.
  if (port_rules_) port_rules_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  for (const PortRule& r : kPortRules) RemovePortRule(port_rules_, r.proto, static_cast<Inspector*>(this), r.port);
  port_rules_ = nullptr;
  // The registry the broker still has: tls may have ended first.
  if (tls_rules_) tls_rules_ = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  if (tls_rules_) tls_rules_->RemovePortCallback(kTlsPort);
  tls_rules_ = nullptr;
  if (ua_rule_ && rule_store())
    rule_store()->RemoveRule(kMagicjakAgentKey, kMagicjakAgentPattern,
                             InspectorCallback::Bind<&SipInspector::ClassifyMagicjak>(this));
  ua_rule_ = false;
  InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceKeyValueRules, rule_store());
  InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceMediaApps, static_cast<IRegisterMediaApp*>(this));
  InterfaceBroker::UnregisterInterface(kModuleSip, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  attributes_.Unregister(kWebPrefix);
  for (const char* name : {kRequestSdpFamily, kRequestSdp, kResponseSdpFamily, kResponseSdp})
    AttributeMgr::Unregister(name);
  request_sdp_attr_ = response_sdp_attr_ = 0;
  // No event may reach the instance once it is gone.
  ClearSyncHandler(kSipMediaEvent, this);
}

// ---- Rule callbacks ----

uint32_t SipInspector::ClassifyTls(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(sip_id_, true);
  return kDone;
}

uint32_t SipInspector::ClassifyMagicjak(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.PushUnlessTop(magicjak_id_);
  return kDone;
}

// ---- Media-application registry ----

bool SipInspector::Register(int32_t app_id, const lyx::string& media_type, int32_t media_id) {
  AppMap::node* app = media_apps_.find(app_id);
  if (!app) app = media_apps_.insert(app_id, MediaMap());
  if (!app) return false;
  MediaMap& types = app->value.second;
  if (MediaMap::node* n = types.find(media_type)) {
    n->value.second = media_id;
    return true;
  }
  lyx::string copy(media_type);
  if (copy.size() != media_type.size()) return false;
  return types.insert(copy, media_id) != nullptr;
}

void SipInspector::Unregister(int32_t app_id, const lyx::string& media_type) {
  AppMap::node* app = media_apps_.find(app_id);
  if (!app) return;
  MediaMap& types = app->value.second;
  if (MediaMap::node* n = types.find(media_type)) types.erase(n);
  if (types.size() == 0) media_apps_.erase(app);
}

bool SipInspector::FindMediaApp(int32_t app_id, const char* media_name, uint64_t length, int32_t* media_id) const {
  AppMap::node* app = media_apps_.find(app_id);
  if (!app) return false;
  lyx::string name(media_name, length);
  if (name.size() != length) return false;
  MediaMap::node* n = app->value.second.find(name);
  if (!n) return false;
  *media_id = n->value.second;
  return true;
}

bool SipInspector::FindMediaApp(int32_t app_id, const FlowString& media_name, int32_t* media_id) const {
  if (!media_apps_.find(app_id)) return false;
  lyx::string name = media_name.ToString();
  if (name.size() != media_name.length) return false;
  return FindMediaApp(app_id, name.c_str(), name.size(), media_id);
}

// ---- Media prediction ----

SdpMediaPusher* SipInspector::PusherFor(const MediaEndpointEvent& m) {
  for (const lyx::intrusive_ptr<SdpMediaPusher>& p : pushers_)
    if (p->media_id() == m.media_id && p->app_id() == m.app_id && p->media_app_id() == m.media_app_id) return p.get();
  SdpMediaPusher* fresh = new (kLocalPool) SdpMediaPusher(m.media_id, m.app_id, m.media_app_id);
  if (!fresh) {
    ThrowError(kErrorNoMemory);
    return nullptr;
  }
  lyx::intrusive_ptr<SdpMediaPusher> hold(fresh);
  if (pushers_.size() < kMaxPushers) pushers_.push_back(hold);
  return fresh;  // the store takes its own reference
}

bool SipInspector::AddMediaRule(const MediaEndpointEvent& m) {
  // The unspecified address (c=IN IP4 0.0.0.0: a call on hold) and port 0
  // would mean "any" to the store: nothing is learnt from them.
  if (!port_rules_ || !IsLearnableEndpoint(m.first, m.port) || m.last < m.first) return false;
  lyx::intrusive_ptr<SdpMediaPusher> pusher(PusherFor(m));
  if (!pusher) return false;
  uint8_t proto = m.transport;
  uint16_t low = m.port;
  uint16_t high = m.port;
  IpAddr first = m.first;
  IpAddr last = m.last;
  return port_rules_->AddRule(proto, InspectorCallback(pusher.get()), low, high, first, last, kSipMediaEvent,
                              kMediaRuleSeconds, kExpiryFixed, kPriorityDefault);
}

void SipInspector::LearnMedia(const MediaEndpointEvent& m) {
  if (!AddMediaRule(m)) return;
  if (m.first == m.last) {
    Tuple expected;
    expected.dst = m.first;
    expected.dport = m.port;
    expected.proto = m.transport;
    expected.v6 = !m.first.IsV4();
    // The announced connection is named by the same pusher as the rule, so
    // it reads alike on whichever thread it arrives.
    if (SdpMediaPusher* pusher = PusherFor(m)) {
      lyx::intrusive_ptr<SdpMediaPusher> hold(pusher);
      FutureFlow::Dispatch(expected, sip_id_, m.media_app_id, InspectorCallback(pusher));
    }
  }
  PostSyncEvent(kSipMediaEvent, &m, sizeof m);
}

void SipInspector::OnSyncEvent(const void* payload, uint32_t size) {
  if (!payload || size != sizeof(MediaEndpointEvent)) return;
  MediaEndpointEvent m;
  murb_memcpy(&m, payload, sizeof m);
  AddMediaRule(m);
}

// ---- SDP attributes ----

bool SipInspector::SdpWanted() const {
  return !request_lines_.empty() || !response_lines_.empty() || request_sdp_attr_ > 0 || response_sdp_attr_ > 0;
}

void SipInspector::DispatchSdp(bool request, const KeyValueHeader& lines, const FlowString& bytes) const {
  AttributeMgr::Dispatch(request ? request_sdp_attr_ : response_sdp_attr_, bytes, 0, 0);
  const SdpTrie& trie = request ? request_lines_ : response_lines_;
  if (trie.empty()) return;
  for (const KeyValueEntry& e : lines.Entries()) {
    if (e.name_end - e.name_start != 1 || !lines.Buffer()) continue;
    const char key = static_cast<char>(lines.Buffer()->At(e.name_start));
    LineDispatch d{lines.Value(e)};
    trie.lookup(&key, 1, &DispatchLine, &d);
  }
}

// ---- Process-wide ----

bool InitSipPlugin() {
  Configuration::SetItem(lyx::string(SipInspector::kMaxPersistKey), 1u);
  for (const char* name : kSipProtocolNames)
    if (!RegisterProtocol(name)) return false;
  return InterfaceBroker::RegisterModule(kModuleSip, "SIP") &&
         Configuration::RegisterValidator(SipInspector::kCustomRuleKey, &KeyValueRuleString::ValidateRule) &&
         Configuration::RegisterValidator(SipInspector::kMaxPersistKey, &ValidateMaxPersist) &&
         CreateWebAttributes(kWebPrefix, kSipRulesEvent) &&
         AttributeMgr::Create(kRequestSdpFamily, &ValidateSdpAttributeName) && AttributeMgr::Create(kRequestSdp) &&
         AttributeMgr::Create(kResponseSdpFamily, &ValidateSdpAttributeName) && AttributeMgr::Create(kResponseSdp) &&
         DistributedSyncEvent::RegisterSyncSerialization(kSipMediaEvent, &MediaEventWireSize,
                                                         &SerializeMediaEvent, &MediaEventHostSize,
                                                         &DeserializeMediaEvent);
}

}  // namespace sip
}  // namespace zorv
