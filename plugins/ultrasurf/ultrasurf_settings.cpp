// The two settings: their validators, defaults and listeners.
#include "framework/sync_serializers.h"
#include "ultrasurf_inspector.h"
#include "zorv/configuration.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"

namespace zorv::ultrasurf {

namespace {

bool IsKey(const char* key, const char* expected) { return key && murb_strcmp(key, expected) == 0; }

void OnCacheSizeLimit(void* object, const char* key, const char*, const char* value) {
  if (object && IsKey(key, kCacheSizeKey)) static_cast<UltrasurfInspector*>(object)->ApplyCacheSizeLimit(value);
}

void OnAggressiveness(void* object, const char* key, const char*, const char* value) {
  if (object && IsKey(key, kAggressivenessKey)) static_cast<UltrasurfInspector*>(object)->ApplyAggressiveness(value);
}

}  // namespace

bool ValidateCacheSizeLimit(const char* key, const char*, const char* value) {
  if (!IsKey(key, kCacheSizeKey) || !value) return false;
  const int n = murb_atoi(value);
  return n >= static_cast<int>(kMinTableLimit) && n <= static_cast<int>(kMaxTableLimit);
}

bool ValidateAggressiveness(const char* key, const char*, const char* value) {
  if (!IsKey(key, kAggressivenessKey) || !value) return false;
  return murb_atoi(value) == kAnyServer || murb_strcmp(value, "0") == 0;
}

bool UltrasurfInspector::OnInitPlugin() {
  return Configuration::RegisterValidator(kCacheSizeKey, &ValidateCacheSizeLimit) &&
         Configuration::SetItem(lyx::string(kCacheSizeKey), static_cast<uint32_t>(kDefaultTableLimit)) &&
         Configuration::RegisterValidator(kAggressivenessKey, &ValidateAggressiveness) &&
         Configuration::SetItem(lyx::string(kAggressivenessKey), static_cast<uint32_t>(kKnownServersOnly)) &&
         DistributedSyncEvent::RegisterSyncSerialization(kClientEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses) &&
         DistributedSyncEvent::RegisterSyncSerialization(kServerEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses) &&
         DistributedSyncEvent::RegisterSyncSerialization(kDomainEvent, &CopyEventSize, &CopyEventPayload,
                                                         &CopyEventSize, &CopyEventPayload);
}

void UltrasurfInspector::ApplyCacheSizeLimit(const char* value) {
  if (!value) return;
  const int n = murb_atoi(value);
  // 0 (an empty or unreadable text) is ignored; so is a number the
  // validator would have refused, which no table is sized by.
  if (n < static_cast<int>(kMinTableLimit) || n > static_cast<int>(kMaxTableLimit)) return;
  const uint64_t limit = static_cast<uint64_t>(n);
  clients_.set_limit(limit);
  servers_.set_limit(limit);
  domains_.set_limit(limit);
}

void UltrasurfInspector::ApplyAggressiveness(const char* value) {
  if (value) aggressiveness_ = murb_atoi(value);
}

bool UltrasurfInspector::OnInitThread() {
  ApplyCacheSizeLimit(Configuration::GetItem(kCacheSizeKey).c_str());
  ApplyAggressiveness(Configuration::GetItem(kAggressivenessKey).c_str());
  const lyx::intrusive_ptr<UltrasurfInspector> self(this);
  listening_size_ = Configuration::AddListener(kCacheSizeKey, self, &OnCacheSizeLimit);
  if (!listening_size_) return false;
  listening_aggressiveness_ = Configuration::AddListener(kAggressivenessKey, self, &OnAggressiveness);
  return listening_aggressiveness_;
}

void UltrasurfInspector::OnUnbind() {
  if (tcp_events_ && tcp_events_ == InterfaceBroker::Get<IRegisterTcpEvent>(kModuleTcp, kIfaceTcpEvents))
    tcp_events_->UnregisterCallback(InspectorCallback::Bind<&UltrasurfInspector::OnTcpClosed>(this));
  tcp_events_ = nullptr;
  if (tls_events_ && tls_events_ == InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules))
    tls_events_->RemoveResumeCallback(InspectorCallback::Bind<&UltrasurfInspector::InspectTls>(this));
  tls_events_ = nullptr;
  const lyx::intrusive_ptr<UltrasurfInspector> self(this);
  if (listening_size_) Configuration::RemoveListener(kCacheSizeKey, self, &OnCacheSizeLimit);
  if (listening_aggressiveness_) Configuration::RemoveListener(kAggressivenessKey, self, &OnAggressiveness);
  listening_size_ = listening_aggressiveness_ = false;
}

}  // namespace zorv::ultrasurf
