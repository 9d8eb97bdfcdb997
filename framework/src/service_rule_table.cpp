// The per-row work of the service rule table walkers.
#include "framework/service_rule_table.h"

#include "zorv/broker.h"
#include "zorv/lyx/string.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kSubdomainPrefix[] = "*.";

KeyValueRuleStore* HeaderStore() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

tls::IRegisterTlsEvent* TlsNames() { return InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules); }

KeyValueRuleStore* ThirdStore(ServiceStoreId id) {
  if (id.module == 0) return nullptr;
  return InterfaceBroker::Get<KeyValueRuleStore>(id.module, id.iface);
}

// One pattern of a row on every store its bits select.
void Apply(uint32_t bits, const char* key, const lyx::string& pattern, const InspectorCallback& callback,
           Priority priority, const ServiceRuleStores& stores, bool add) {
  lyx::string k;
  if (key && !k.append(key)) return;
  if (key && (bits & StoreHttp) && stores.http) {
    if (add)
      stores.http->AddRule(k, pattern, callback, priority, SyncEventId::None, 0, kExpiryFixed);
    else
      stores.http->RemoveRule(k, pattern, callback);
  }
  if ((bits & StoreTls) && stores.tls) {
    if (add)
      stores.tls->AddHostRule(pattern, callback, priority, SyncEventId::None, 0, kExpiryFixed);
    else
      stores.tls->RemoveHostRule(pattern, callback);
  }
  if (key && (bits & StoreThird) && stores.third) {
    if (add)
      stores.third->AddRule(k, pattern, callback, priority, SyncEventId::None, 0, kExpiryFixed);
    else
      stores.third->RemoveRule(k, pattern, callback);
  }
}

void ApplyRow(const ServiceRow& row, const InspectorCallback& callback, const ServiceRuleStores& stores, bool add) {
  if (!row.value || callback.empty()) return;
  lyx::string value;
  // A copy cut short for want of memory would be another, wider pattern.
  if (!value.append(row.value)) return;
  Apply(row.stores, row.key, value, callback, row.priority, stores, add);
  if (row.stores & AlsoSubdomains) {
    lyx::string wider;
    if (wider.append(kSubdomainPrefix) && wider.append(value))
      Apply(row.stores, row.key, wider, callback, row.priority, stores, add);
  }
}

}  // namespace

ServiceRuleStores FetchServiceRuleStores(ServiceStoreId third) {
  ServiceRuleStores s;
  s.http = HeaderStore();
  s.tls = TlsNames();
  s.third = ThirdStore(third);
  s.third_id = third;
  return s;
}

ServiceRuleStores StillPublished(const ServiceRuleStores& bound) {
  const ServiceRuleStores now = FetchServiceRuleStores(bound.third_id);
  ServiceRuleStores s;
  s.third_id = bound.third_id;
  if (bound.http && bound.http == now.http) s.http = bound.http;
  if (bound.tls && bound.tls == now.tls) s.tls = bound.tls;
  if (bound.third && bound.third == now.third) s.third = bound.third;
  return s;
}

void AddServiceRow(const ServiceRow& row, const InspectorCallback& callback, const ServiceRuleStores& stores) {
  ApplyRow(row, callback, stores, true);
}

void RemoveServiceRow(const ServiceRow& row, const InspectorCallback& callback, const ServiceRuleStores& stores) {
  ApplyRow(row, callback, stores, false);
}

}  // namespace zorv
