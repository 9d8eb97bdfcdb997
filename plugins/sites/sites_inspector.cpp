#include "sites_inspector.h"

#include <cstring>

#include "framework/module_ids.h"
#include "framework/tls/register_tls_event.h"
#include "zorv/broker.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

// The four stores a row can go to, looked up by their modules' names.
struct SiteStores {
  uint32_t http_module, tls_module, rtmp_module, webdav_module;
  KeyValueRuleStore* http = nullptr;
  tls::IRegisterTlsEvent* tls = nullptr;
  KeyValueRuleStore* rtmp = nullptr;
  KeyValueRuleStore* webdav = nullptr;

  SiteStores()
      : http_module(InterfaceBroker::GetModuleId("HTTP")),
        tls_module(InterfaceBroker::GetModuleId("TLS")),
        rtmp_module(InterfaceBroker::GetModuleId("RTMP")),
        webdav_module(InterfaceBroker::GetModuleId("WEBDAV")) {
    if (http_module) http = InterfaceBroker::Get<KeyValueRuleStore>(http_module, kIfaceKeyValueRules);
    if (tls_module) tls = InterfaceBroker::Get<tls::IRegisterTlsEvent>(tls_module, kIfaceTlsRules);
    if (rtmp_module) rtmp = InterfaceBroker::Get<KeyValueRuleStore>(rtmp_module, kIfaceKeyValueRules);
    if (webdav_module) webdav = InterfaceBroker::Get<KeyValueRuleStore>(webdav_module, kIfaceKeyValueRules);
  }

  // The key and value store of a row's module; null for TLS rows, for a
  // module that is not loaded and for a name no store answers to.
  KeyValueRuleStore* KeyValueStoreOf(const char* module) const {
    if (std::strcmp(module, "HTTP") == 0) return http;
    if (std::strcmp(module, "RTMP") == 0) return rtmp;
    if (std::strcmp(module, "WEBDAV") == 0) return webdav;
    return nullptr;
  }
  static bool IsTls(const char* module) { return std::strcmp(module, "TLS") == 0; }
};

// Table B rules outrank table A's; RTMP and WebDAV rows keep the default.
Priority RulePriority(const SiteRow& row, bool referer_table, bool web_store) {
  if (row.weak) return kPriorityWeak;
  return referer_table && web_store ? kPrioritySites : kPriorityDefault;
}

}  // namespace

bool SitesInspector::OnInitPlugin() {
  for (const SiteRow* table : {kSiteTableA, kSiteTableB})
    for (const SiteRow* row = table; row->module; ++row) RegisterProtocol(row->protocol);
  return true;
}

uint32_t SitesInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

HttpPusher* SitesInspector::PusherFor(const char* protocol) {
  const int32_t id = GetProtocolId(protocol);
  if (id == 0) return nullptr;
  if (auto* known = pushers_.find(id)) return known->value.second.get();
  lyx::intrusive_ptr<HttpPusher> pusher = new (kLocalPool) HttpPusher(id);
  if (!pusher) {
    ThrowError(kErrorNoMemory);
    return nullptr;
  }
  auto* node = pushers_.insert({id, pusher});
  return node ? node->value.second.get() : nullptr;
}

void SitesInspector::OnBind() {
  AddTableRules(kSiteTableA, Credit::kPushOnly);
  AddTableRules(kSiteTableB, Credit::kReferer);
}

void SitesInspector::OnUnbind() {
  RemoveTableRules(kSiteTableA, Credit::kPushOnly);
  RemoveTableRules(kSiteTableB, Credit::kReferer);
  pushers_.clear();
}

void SitesInspector::AddTableRules(const SiteRow* table, Credit credit) {
  const SiteStores stores;
  const bool referer_table = credit == Credit::kReferer;
  for (const SiteRow* row = table; row->module; ++row) {
    HttpPusher* pusher = PusherFor(row->protocol);
    if (!pusher) continue;
    const InspectorCallback callback = referer_table ? HttpPusher::RefererCallback(pusher) : InspectorCallback(pusher);
    if (SiteStores::IsTls(row->module)) {
      if (stores.tls)
        stores.tls->AddHostRule(row->value, callback, RulePriority(*row, referer_table, true), SyncEventId::None, 0,
                                kExpiryFixed);
    } else if (KeyValueRuleStore* store = stores.KeyValueStoreOf(row->module)) {
      store->AddRule(row->key, row->value, callback, RulePriority(*row, referer_table, store == stores.http),
                     SyncEventId::None, 0, kExpiryFixed);
    }
  }
}

void SitesInspector::RemoveTableRules(const SiteRow* table, Credit credit) {
  const SiteStores stores;
  for (const SiteRow* row = table; row->module; ++row) {
    const int32_t id = GetProtocolId(row->protocol);
    auto* known = id ? pushers_.find(id) : nullptr;
    if (!known) continue;
    HttpPusher* pusher = known->value.second.get();
    const InspectorCallback callback =
        credit == Credit::kReferer ? HttpPusher::RefererCallback(pusher) : InspectorCallback(pusher);
    if (SiteStores::IsTls(row->module)) {
      if (stores.tls) stores.tls->RemoveHostRule(row->value, callback);
    } else if (KeyValueRuleStore* store = stores.KeyValueStoreOf(row->module)) {
      store->RemoveRule(row->key, row->value, callback);
    }
  }
}

}  // namespace zorv
