// The rule-only classifier: a plug-in's thread instance that is not an
// inspector but owns one AppPusher for its protocol, and whose HTTP header
// rules all carry that pusher.  The pusher is made when the instance is
// created (the protocol is registered by then) and lives while the
// instance or any of its rules holds it.
//
//   class Video : public AppPusherClassifier, public PluginImpl<Video> {
//    public:
//     Video() : AppPusherClassifier("VIDEO") {}
//     void Initialize() { AddPusherRules(kVideoRules); }
//     void ExitThread() { RemovePusherRules(kVideoRules); }
//   };
//
// with kVideoRules a table of {key, pattern} rows ended by {nullptr,
// nullptr}.  A classifier that also names TLS connections passes
// PusherStores::kHttpAndTls: every "Host" row then becomes a TLS name rule
// as well, added after all the HTTP rules and removed after them.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/murb_c.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/protocol.h"
#include "zorv/rule_types.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"
#include "framework/tls/register_tls_event.h"

namespace zorv {

// One HTTP header rule of a classifier: header name (or request method)
// and value pattern.
struct PusherRule {
  const char* key = nullptr;
  const char* pattern = nullptr;
};

// The stores a classifier's rows go to.
enum class PusherStores { kHttp, kHttpAndTls };

class AppPusherClassifier : public lyx::refcnt, public dynamically_createable {
 public:
  virtual ~AppPusherClassifier() = default;

  // Null when making the pusher failed (after ThrowError(kErrorNoMemory)): such an
  // instance adds no rules.
  AppPusher* pusher() const { return pusher_.get(); }

 protected:
  // Makes the pusher of the registered protocol `name`.
  explicit AppPusherClassifier(const char* name) {
    AppPusher* pusher = new (kLocalPool) AppPusher(GetProtocolId(name));
    if (!pusher) {
      ThrowError(kErrorNoMemory);
      return;
    }
    pusher_ = pusher;
  }

  // Adds every row of `rules` to the HTTP header store (kModuleHttp,
  // kIfaceKeyValueRules) published now, then, with kHttpAndTls, the
  // patterns of its "Host" rows to the TLS name store (kModuleTls,
  // kIfaceTlsRules); all with the pusher, priority 30, static.  A store
  // that is not published is skipped; nothing without the pusher.  The
  // stores are kept for the removal.
  void AddPusherRules(const PusherRule* rules, PusherStores stores = PusherStores::kHttp) {
    http_ = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
    tls_ = stores == PusherStores::kHttpAndTls ? InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules)
                                               : nullptr;
    if (!pusher_) return;
    const InspectorCallback callback(pusher_.get());
    if (http_)
      for (const PusherRule* r = rules; r && r->key; ++r)
        http_->AddRule(r->key, r->pattern, callback, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
    if (tls_)
      for (const PusherRule* r = rules; r && r->key; ++r)
        if (IsHostRow(*r)) tls_->AddHostRule(r->pattern, callback, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
  }
  // Removes the rows from the stores of the bind that are still the ones
  // published, HTTP first.
  void RemovePusherRules(const PusherRule* rules) {
    KeyValueRuleStore* http = http_;
    tls::IRegisterTlsEvent* tls = tls_;
    http_ = nullptr;
    tls_ = nullptr;
    if (!pusher_) return;
    const InspectorCallback callback(pusher_.get());
    if (http && http == InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules))
      for (const PusherRule* r = rules; r && r->key; ++r) http->RemoveRule(r->key, r->pattern, callback);
    if (tls && tls == InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules))
      for (const PusherRule* r = rules; r && r->key; ++r)
        if (IsHostRow(*r)) tls->RemoveHostRule(r->pattern, callback);
  }

 private:
  lyx::intrusive_ptr<AppPusher> pusher_;
  static bool IsHostRow(const PusherRule& r) { return murb_strcasecmp(r.key, "Host") == 0; }

  KeyValueRuleStore* http_ = nullptr;
  tls::IRegisterTlsEvent* tls_ = nullptr;
};

}  // namespace zorv
