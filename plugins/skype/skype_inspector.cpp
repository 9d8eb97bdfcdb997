#include "skype_inspector.h"

#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "framework/log.h"
#include "framework/rule_helpers.h"
#include "zorv/rule_string.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/tls/register_tls_event.h"
#include "framework/tls/tls_parent.h"
#include "sub_inspectors.h"
#include "skype_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace skype {

namespace {

constexpr const char* kCustomRuleKey = "customrule.SKYPE";
// The server random of the hello that the client's TLS-looking login
// answers carry.
constexpr uint8_t kHelloRandom[32] = {0x5b, 0x8e, 0x17, 0xc2, 0x30, 0x64, 0xa9, 0x1f, 0x72, 0x0d, 0xe4,
                                      0x95, 0x3b, 0x60, 0xcf, 0x11, 0x88, 0x47, 0xd6, 0x09, 0xbe, 0x53,
                                      0x7a, 0xf1, 0x26, 0x9c, 0x04, 0xeb, 0x68, 0x3d, 0xb5, 0x10};
// The server's answer after the look-alike handshake: one 79-byte record
// with the hello random 11 bytes in, within the client's first 4 packets.
constexpr uint64_t kServerHelloSize = 79;
constexpr uint64_t kServerHelloRandomOffset = 11;
constexpr uint64_t kClientRecordsBeforeServerHello = 4;
constexpr auto kServerName = ServiceCall<&SkypeInspector::OnServerName>;
constexpr auto kHttpHost = ServiceCall<&SkypeInspector::InspectHttp>;

KeyValueRuleStore* HeaderRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }
tls::IRegisterTlsEvent* TlsRules() {
  return InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
}

lyx::string HelloRandom() { return lyx::string(reinterpret_cast<const char*>(kHelloRandom), sizeof kHelloRandom); }

}  // namespace

const ServiceRule<SkypeInspector> SkypeInspector::kServiceRules[] = {
    {StoreTls, "Host", "*.skype.com", kServerName},
    {StoreTls, "Host", "*.skype.net", kServerName},
    {StoreTls, "Host", "*.gateway.messenger.live.com", kServerName},
    {StoreHttp, "Host", "*.skype.com", kHttpHost},
    {StoreHttp, "Host", "*.skype.net", kHttpHost},
    ServiceRuleEnd<SkypeInspector>(),
};

bool SkypeInspector::OnInitPlugin() {
  RegisterSettings();
  return Configuration::RegisterValidator(kCustomRuleKey, &KeyValueRuleString::ValidateRule) &&
         DistributedSyncEvent::RegisterSyncSerialization(SequenceCache::kEvent, &SequenceCache::WireSize,
                                                         &SequenceCache::Serialize, &SequenceCache::HostSize,
                                                         &SequenceCache::Deserialize) &&
         DistributedSyncEvent::RegisterSyncSerialization(kSkypeFlowsEvent, &FlowRecordWireSize,
                                                         &SerializeFlowRecord, &FlowRecordHostSize,
                                                         &DeserializeFlowRecord) &&
         DistributedSyncEvent::RegisterSyncSerialization(kSkypeTouchHostsEvent, &AddressesSize,
                                                         &SerializeAddresses, &AddressesSize, &DeserializeAddresses) &&
         DistributedSyncEvent::RegisterSyncSerialization(kSkypeHostsEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses) &&
         DistributedSyncEvent::RegisterSyncSerialization(kSkypeUsersEvent, &UserHashWireSize,
                                                         &SerializeUserHash, &UserHashHostSize, &DeserializeUserHash);
}

SkypeInspector::SkypeInspector() : history_(now()), learnt_(now()) {}

SkypeInspector::~SkypeInspector() = default;

bool SkypeInspector::OnInitThread() {
  bool ok = true;
  settings_ = lyx::intrusive_ptr<SkypeSettings>(new (kLocalPool) SkypeSettings());
  if (settings_) {
    cache_ = lyx::intrusive_ptr<SequenceCache>(new (kLocalPool) SequenceCache(settings_));
    ok = cache_ && cache_->RegisterHandler();
  }
  if (!ok || !settings_) {
    ZORV_LOG_WARNING(ZORV_PLACE("skype::SkypeInspector::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  config_ = lyx::intrusive_ptr<ConfigHelper>(new (kLocalPool) ConfigHelper());
  if (!config_) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  config_->owner = settings_;
  static constexpr int kBindOrder[] = {0, 1, 2, 3, 5, 4, 6};
  for (int i : kBindOrder) config_->Bind(kSettings[i].key, &(settings_.get()->*kSettings[i].field));
  return true;
}

bool SkypeInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleSkype, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  return true;
}

void SkypeInspector::SetTlsCallbacks(bool add) {
  tls::IRegisterTlsEvent* tls = TlsRules();
  if (!tls) return;
  const InspectorCallback random = InspectorCallback::Bind<&SkypeInspector::OnTlsRandom>(this);
  if (add)
    tls->AddRandomRule(HelloRandom(), random, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
  else
    tls->RemoveRandomRule(HelloRandom(), random);
  const InspectorCallback end = InspectorCallback::Bind<&SkypeInspector::OnTlsHandshakeEnd>(this);
  if (add)
    tls->AddNotTlsCallback(end);
  else
    tls->RemoveNotTlsCallback(end);
}

void SkypeInspector::OnBind() {
  SetTlsCallbacks(true);
  if (!TlsRules()) ZORV_LOG_WARNING(ZORV_PLACE("skype::SkypeInspector::Initialize"), "Unable to get TLS rulestore");
  if (!HeaderRules())
    ZORV_LOG_WARNING(ZORV_PLACE("skype::SkypeInspector::Initialize"), "Unable to get HTTP rulestore");
  if (!PublishedIpPortRules())
    ZORV_LOG_WARNING(ZORV_PLACE("skype::SkypeInspector::Initialize"), "Unable to get IP rulestore");
}

void SkypeInspector::OnUnbind() {
  if (cache_) cache_->ClearHandler();
  cache_ = lyx::intrusive_ptr<SequenceCache>();
  InterfaceBroker::UnregisterInterface(kModuleSkype, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  SetTlsCallbacks(false);
  if (config_)
    for (const SettingRow& row : kSettings) config_->Unbind(row.key);
  config_ = lyx::intrusive_ptr<ConfigHelper>();
  // Sub-inspectors hold the instance: drop them so it can go.
  table_.clear();
  learnt_.clear();
  users_.clear();
  history_.clear();
}

void SkypeInspector::OnEvent(lyx::intrusive_ptr<Conn>& conn, int) {
  if (conn) table_.erase(conn->GetKey());
}

void SkypeInspector::FillSubInspectors(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, SubInspectors& list) {
  int n = 0;
  const uint8_t proto = conn->GetIpProtocol();
  const lyx::intrusive_ptr<SkypeInspector> self(this);
  if (proto == kTransportTcp) {
    list.items[n++] = lyx::intrusive_ptr<Inspector>(new (kLocalPool) LoginInspector(self));
    const bool web_port = tuple.sport == 80 || tuple.sport == 443 || tuple.dport == 80 || tuple.dport == 443;
    const bool high_ports = tuple.sport > 1024 && tuple.dport > 1024;
    if ((web_port || high_ports) && (settings_->require_history == 0 || history_.Contains(tuple.src, now()) ||
                                     history_.Contains(tuple.dst, now())))
      list.items[n++] = lyx::intrusive_ptr<Inspector>(new (kLocalPool) SkypeRC4(settings_));
  } else if (proto == kTransportUdp) {
    list.items[n++] = lyx::intrusive_ptr<Inspector>(new (kLocalPool) SequenceInspector(cache_, settings_));
  }
  if (tuple.sport == kSkypeOutPort || tuple.dport == kSkypeOutPort)
    list.items[n++] = lyx::intrusive_ptr<Inspector>(new (kLocalPool) SkypeOutInspector());
  for (int i = 0; i < n; ++i)
    if (!list.items[i]) ThrowError(kErrorNoMemory);
}

bool SkypeInspector::OnlySequenceRejects(const Tuple& tuple, Conn& conn) {
  return conn.GetIpProtocol() == kTransportUdp && tuple.sport != kSkypeOutPort && tuple.dport != kSkypeOutPort &&
         !SequenceInspector::ReadsFrameType(conn.DirectionBuffer());
}

uint32_t SkypeInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !settings_) return kNoMatch;
  if (learnt_.Match(tuple, now())) {
    OnEvent(conn, Inspector::Stop);
    return ClassifyFlow(parent, packet, tuple, conn);
  }
  const uint64_t key = conn->GetKey();
  auto it = table_.find(key);
  if (it == table_.end()) {
    while (table_.size() >= kMaxWatched) {
      table_.erase(table_.begin());
      CountTableEviction("skype watched connections");
    }
    if (OnlySequenceRejects(tuple, *conn)) return kNoMatch;
    it = table_.insert({key, SubInspectors()});
    if (it == table_.end()) return kNoMatch;
    FillSubInspectors(tuple, conn, it->second);
  }
  // The list is copied: a sub-inspector may post events or touch the table.
  SubInspectors list = it->second;
  bool any_left = false;
  for (auto& item : list.items) {
    if (!item) continue;
    const uint32_t r = item->Inspect(parent, packet, tuple, conn);
    if (r == kMoreData) {
      any_left = true;
      continue;
    }
    if (r == kNoMatch) {
      item = lyx::intrusive_ptr<Inspector>();
      continue;
    }
    table_.erase(key);
    if (r == kDone) return ClassifyFlow(parent, packet, tuple, conn);
    return kNoMatch;
  }
  if (!any_left) {
    table_.erase(key);
    return kNoMatch;
  }
  auto again = table_.find(key);
  if (again != table_.end()) again->second = list;
  return kMoreData;
}

uint32_t SkypeInspector::ClassifyFlow(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  PublishFlow(tuple, conn, 0);
  return AnalyzeFlow(parent, packet, tuple, conn);
}

uint32_t SkypeInspector::OnTlsRandom(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                     lyx::intrusive_ptr<Conn>& conn) {
  return ClassifyFlow(parent, packet, tuple, conn);
}

uint32_t SkypeInspector::OnTlsHandshakeEnd(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                           lyx::intrusive_ptr<Conn>& conn) {
  auto* tls = parent ? static_cast<tls::IParentDpi*>(parent->GetInterface(kIfaceParentDpi)) : nullptr;
  if (!tls || !conn) return kNoMatch;
  const InspectorCallback check = InspectorCallback::Bind<&SkypeInspector::CheckServerHello>(this);
  tls->AddEventCallback(conn, (conn->GetDirection() & 1) ^ 1, check, Inspector::DataAfterSync, false);
  return CheckServerHello(parent, packet, tuple, conn);
}

uint32_t SkypeInspector::CheckServerHello(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  auto* tls = parent ? static_cast<tls::IParentDpi*>(parent->GetInterface(kIfaceParentDpi)) : nullptr;
  if (!tls || !conn) return kNoMatch;
  const InspectorCallback check = InspectorCallback::Bind<&SkypeInspector::CheckServerHello>(this);
  const uint8_t d = conn->GetDirection() & 1;
  const FlowBuffer& b = conn->buffers[d];
  if (d == 1) {
    tls->RemoveEventCallback(conn, d ^ 1, check, Inspector::DataAfterSync);
    if (b.End() < b.read_position || b.End() - b.read_position != kServerHelloSize) return kNoMatch;
    for (uint32_t i = 0; i < sizeof kHelloRandom; ++i)
      if (b.At(b.read_position + kServerHelloRandomOffset + i) != kHelloRandom[i]) return kNoMatch;
    return ClassifyFlow(parent, packet, tuple, conn);
  }
  if (b.PacketCount() <= kClientRecordsBeforeServerHello) {
    tls->AddEventCallback(conn, d, check, Inspector::DataAfterSync, false);
    return kMoreData;
  }
  tls->RemoveEventCallback(conn, d ^ 1, check, Inspector::DataAfterSync);
  return kNoMatch;
}

uint32_t SkypeInspector::OnServerName(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  conn->app_stack.PushUnlessTop(Id(kSkype));
  return kDone;
}

}  // namespace skype
}  // namespace zorv
