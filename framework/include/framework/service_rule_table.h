// Service rule tables: the constant form in which a plug-in declares the
// web and TLS patterns of the services it names, and the two walkers that
// install the table's rules when the plug-in's thread instance is bound and
// remove exactly those rules when it ends (docs/service-rule-table.md).
//
//   const ServiceRule<Chat> kChatRules[] = {
//       {StoreHttp | StoreTls, "Host", "chat.example.com", ServiceCall<&Chat::PushChat>},
//       {StoreHttp | AlsoSubdomains, "Host", "example.net", ServiceCall<&Chat::PushChat>},
//       {StoreHttp, "User-Agent", "ExampleChat/*", ServiceCall<&Chat::PushChat>, kPriorityWeak},
//       ServiceRuleEnd<Chat>(),
//   };
//   void Chat::Initialize() {
//     stores_ = FetchServiceRuleStores();
//     AddServiceRules(this, kChatRules, stores_);
//   }
//   void Chat::ExitThread() {
//     RemoveServiceRules(this, kChatRules, StillPublished(stores_));
//     stores_ = {};
//   }
#pragma once

#include <cstdint>

#include "zorv/inspector_callback.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/rule_types.h"
#include "framework/tls/register_tls_event.h"

namespace zorv {

// Which stores receive a row (bits of its `stores` mask).
enum RuleStoreBit : uint32_t {
  StoreHttp = 1,       // the HTTP header rule store (kModuleHttp, kIfaceKeyValueRules): key and value
  StoreTls = 2,        // the TLS name rule store (kModuleTls, kIfaceTlsRules): a host rule on the value
  StoreThird = 4,      // the plug-in's own third key and value store
  AlsoSubdomains = 8,  // each selected store also gets "*." followed by the value
};

// The mask of a prioritised table's end row; it marks the end and selects
// no store.
inline constexpr uint32_t kServiceRuleEndMask = 0xFFFFFFFFu;

// A rule callback of inspector class T: the code of one member with the
// arguments of Inspect.  Made only by ServiceCall, so a row of T's table can
// name only a member of T.
template <typename T>
struct ServiceCallback {
  InspectorCode code = nullptr;
};

namespace service_rules_detail {

template <typename>
struct MemberOf;
template <typename C, typename R, typename... A>
struct MemberOf<R (C::*)(A...)> {
  using Class = C;
};

template <typename T, auto M>
uint32_t Call(void* object, ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return (static_cast<T*>(object)->*M)(parent, packet, tuple, conn);
}

}  // namespace service_rules_detail

// The callback column's value for member M of its class.
template <auto M>
inline constexpr ServiceCallback<typename service_rules_detail::MemberOf<decltype(M)>::Class> ServiceCall{
    &service_rules_detail::Call<typename service_rules_detail::MemberOf<decltype(M)>::Class, M>};

// The same for a member M that T inherits (RuleCallbacks<T>'s pushers):
// `ServiceCallOf<MyInspector, &MyInspector::PushProtocolId>`.
template <typename T, auto M>
inline constexpr ServiceCallback<T> ServiceCallOf{&service_rules_detail::Call<T, M>};

// A prioritised row.  The table ends with ServiceRuleEnd<T>(): the walkers
// stop at the first row whose key is null.
template <typename T>
struct ServiceRule {
  uint32_t stores = 0;
  const char* key = nullptr;    // header name or request method; "Host" for TLS rows (not passed)
  const char* value = nullptr;  // the pattern: exact, "*x", "*.x" or "x*"
  ServiceCallback<T> callback;
  Priority priority = kPriorityDefault;
};

// A short row: no priority, every rule at 30.  The table ends with an
// all-zero row ({}): the walkers stop at the first row whose mask is 0.
template <typename T>
struct ServiceRuleShort {
  uint32_t stores = 0;
  const char* key = nullptr;
  const char* value = nullptr;
  ServiceCallback<T> callback;
};

template <typename T>
constexpr ServiceRule<T> ServiceRuleEnd() {
  return ServiceRule<T>{kServiceRuleEndMask, nullptr, nullptr, {}, kPriorityDefault};
}

// Where a plug-in's third store is published; {0, 0} for none.
struct ServiceStoreId {
  uint32_t module = 0;
  uint32_t iface = 0;
};

// The stores one walk uses; a null store disables its bit for the walk.
struct ServiceRuleStores {
  KeyValueRuleStore* http = nullptr;
  tls::IRegisterTlsEvent* tls = nullptr;
  KeyValueRuleStore* third = nullptr;
  ServiceStoreId third_id;
};

// The stores published on the calling thread now: (kModuleHttp, kIfaceKeyValueRules), (kModuleTls, kIfaceTlsRules) and
// the third pair when it is given.
ServiceRuleStores FetchServiceRuleStores(ServiceStoreId third = {});

// For the teardown: the stores of `bound` (what the bind used) that are
// still published on the calling thread as the same objects.  A store that
// has ended since is left alone, and so is one that was absent at the bind
// and published later: it holds none of the table's rules.
ServiceRuleStores StillPublished(const ServiceRuleStores& bound);

// One row as the walkers see it, whatever the table's form.
struct ServiceRow {
  uint32_t stores;
  const char* key;
  const char* value;
  Priority priority;
};

// Adds (or removes) the rules of one row: per selected store, in the order
// HTTP, TLS, third, the value as written and then, with AlsoSubdomains,
// "*." + value.  The store's answers are not examined.  A row without a
// value installs nothing; one without a key installs nothing in the key and
// value stores.
void AddServiceRow(const ServiceRow& row, const InspectorCallback& callback, const ServiceRuleStores& stores);
void RemoveServiceRow(const ServiceRow& row, const InspectorCallback& callback, const ServiceRuleStores& stores);

namespace service_rules_detail {

template <typename T>
InspectorCallback CallbackOf(T* owner, const ServiceCallback<T>& callback) {
  if (!owner || !callback.code) return {};
  Inspector* base = owner;
  const int32_t adjust = static_cast<int32_t>(reinterpret_cast<char*>(owner) - reinterpret_cast<char*>(base));
  return InspectorCallback(base, callback.code, adjust);
}

template <typename T>
void Walk(T* owner, const ServiceRule<T>* table, const ServiceRuleStores& stores, bool add) {
  for (const ServiceRule<T>* r = table; r && r->key; ++r) {
    const ServiceRow row{r->stores, r->key, r->value, r->priority};
    const InspectorCallback callback = CallbackOf(owner, r->callback);
    if (add)
      AddServiceRow(row, callback, stores);
    else
      RemoveServiceRow(row, callback, stores);
  }
}

template <typename T>
void Walk(T* owner, const ServiceRuleShort<T>* table, const ServiceRuleStores& stores, bool add) {
  for (const ServiceRuleShort<T>* r = table; r && r->stores != 0; ++r) {
    const ServiceRow row{r->stores, r->key, r->value, kPriorityDefault};
    const InspectorCallback callback = CallbackOf(owner, r->callback);
    if (add)
      AddServiceRow(row, callback, stores);
    else
      RemoveServiceRow(row, callback, stores);
  }
}

}  // namespace service_rules_detail

// Installs every row of the table, from the first to the end row, with
// `owner` as the callbacks' inspector (each rule holds a reference on it).
template <typename T>
void AddServiceRules(T* owner, const ServiceRule<T>* table, const ServiceRuleStores& stores) {
  service_rules_detail::Walk(owner, table, stores, true);
}
template <typename T>
void AddServiceRules(T* owner, const ServiceRuleShort<T>* table, const ServiceRuleStores& stores) {
  service_rules_detail::Walk(owner, table, stores, true);
}

// Removes what AddServiceRules installed: the same rows, stores, values and
// callbacks (pass StillPublished of the bind's stores).
template <typename T>
void RemoveServiceRules(T* owner, const ServiceRule<T>* table, const ServiceRuleStores& stores) {
  service_rules_detail::Walk(owner, table, stores, false);
}
template <typename T>
void RemoveServiceRules(T* owner, const ServiceRuleShort<T>* table, const ServiceRuleStores& stores) {
  service_rules_detail::Walk(owner, table, stores, false);
}

}  // namespace zorv
