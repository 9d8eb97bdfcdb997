#include "sip_inspector.h"

#include "framework/attribute_family.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/future_flow.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/memtag_guard.h"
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

constexpr const char* kMethods[] = {"INVITE",  "ACK",    "BYE",     "CANCEL", "OPTIONS",  "REGISTER",
                                    "PRACK",   "SUBSCRIBE", "NOTIFY", "PUBLISH", "INFO",    "REFER",
                                    "MESSAGE", "UPDATE", "YAHOOREF", "NEGOTIATE", "SERVICE"};

constexpr bool AnyPortTestPasses(char first) {
  const uint8_t b = static_cast<uint8_t>(first);
  return (SipInspector::kAnyPortFirstTest.first_byte[b >> 6] >> (b & 63)) & 1;
}
constexpr bool EveryMethodPasses() {
  for (const char* m : kMethods)
    if (!AnyPortTestPasses(m[0])) return false;
  return true;
}
static_assert(EveryMethodPasses() && AnyPortTestPasses(SipInspector::kProtocols[SipInspector::kSip][0]),
              "the any-port first-data test passes every first line");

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

// ---- The thread instance ----

SipInspector::SipInspector() : DeclaredPlugin(kProtocols[kSip], kSipRulesEvent) {
  for (const char* m : kMethods) WebInspector::AddMethod(m);
  set_protocol_id(GetProtocolId(kProtocols[kSip]));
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

bool SipInspector::OnInitThread() {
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
  DeclaredPlugin::Initialize();
}

void SipInspector::OnBind() {
  port_rules_ = PublishedIpPortRules();
  tls_rules_ = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  if (tls_rules_) tls_rules_->AddPortCallback(kTlsPort, InspectorCallback::Bind<&SipInspector::ClassifyTls>(this));
  if (KeyValueRuleStore* store = rule_store())
    ua_rule_ = store->AddRule(kMagicjakAgentKey, kMagicjakAgentPattern,
                              InspectorCallback::Bind<&SipInspector::ClassifyMagicjak>(this), kPriorityDefault,
                              SyncEventId::None, 0, kExpiryFixed);
  ids_.rtp = protocol_id(kRtp);
  ids_.rtcp = protocol_id(kRtcp);
  ids_.udp = GetProtocolId("UDP");
  ids_.tcp = GetProtocolId("TCP");
  ids_.ssl = GetProtocolId("SSL");
  ids_.rtp_audio = protocol_id(kRtpAudio);
  ids_.rtp_video = protocol_id(kRtpVideo);
  ids_.magicjak = protocol_id(kMagicjak);
  ids_.vonage = protocol_id(kVonage);
  ids_.tmobile = protocol_id(kTmobile);
  ids_.srtp = protocol_id(kSrtp);
  ids_.srtcp = protocol_id(kSrtcp);
  ids_.srtp_audio = protocol_id(kSrtpAudio);
  ids_.srtp_video = protocol_id(kSrtpVideo);
  attributes_.Register(kWebPrefix);
  AttributeMgr::Register(kRequestSdpFamily, &request_lines_);
  AttributeMgr::Register(kRequestSdp, &request_sdp_attr_);
  AttributeMgr::Register(kResponseSdpFamily, &response_lines_);
  AttributeMgr::Register(kResponseSdp, &response_sdp_attr_);
}

void SipInspector::OnUnbind() {
  if (listening_) {
    lyx::intrusive_ptr<SipInspector> self(this);
    Configuration::RemoveListener(kMaxPersistKey, self, &OnConfigChange);
    listening_ = false;
  }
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
}

// ---- Rule callbacks ----

uint32_t SipInspector::ClassifyTls(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(protocol_id(kSip), true);
  return kDone;
}

uint32_t SipInspector::ClassifyMagicjak(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.PushUnlessTop(protocol_id(kMagicjak));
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
      FutureFlow::Dispatch(expected, protocol_id(kSip), m.media_app_id, InspectorCallback(pusher));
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
  // While "all" or a prefix takes the family, the lines nobody named go
  // under their own keys.
  const int32_t every = EveryMemberId(trie);
  for (const KeyValueEntry& e : lines.Entries()) {
    if (e.name_end - e.name_start != 1 || !lines.Buffer()) continue;
    const char key = static_cast<char>(lines.Buffer()->At(e.name_start));
    LineDispatch d{lines.Value(e)};
    if (trie.lookup(&key, 1, &DispatchLine, &d) == 0 && every != 0)
      AttributeMgr::DispatchMember(every, &key, 1, d.value, 0, 0);
  }
}

// ---- Process-wide ----

bool SipInspector::OnInitPlugin() {
  Configuration::SetItem(lyx::string(kMaxPersistKey), 1u);
  return Configuration::RegisterValidator(kCustomRuleKey, &KeyValueRuleString::ValidateRule) &&
         Configuration::RegisterValidator(kMaxPersistKey, &ValidateMaxPersist) &&
         CreateWebAttributes(kWebPrefix, kSipRulesEvent) &&
         AttributeMgr::Create(kRequestSdpFamily, &ValidateSdpAttributeName) && AttributeMgr::Create(kRequestSdp) &&
         AttributeMgr::Create(kResponseSdpFamily, &ValidateSdpAttributeName) && AttributeMgr::Create(kResponseSdp) &&
         DistributedSyncEvent::RegisterSyncSerialization(kSipMediaEvent, &MediaEventWireSize,
                                                         &SerializeMediaEvent, &MediaEventHostSize,
                                                         &DeserializeMediaEvent);
}

}  // namespace sip
}  // namespace zorv
