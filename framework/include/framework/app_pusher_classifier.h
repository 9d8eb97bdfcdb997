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
// nullptr}.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/protocol.h"
#include "zorv/rule_types.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"

namespace zorv {

// One HTTP header rule of a classifier: header name (or request method)
// and value pattern.
struct PusherRule {
  const char* key = nullptr;
  const char* pattern = nullptr;
};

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

  // Adds every row of `rules` to the HTTP header store (kModuleHttp, kIfaceKeyValueRules) published
  // now, with the pusher, priority 30, static; nothing without the store
  // or the pusher.  The store is kept for the removal.
  void AddPusherRules(const PusherRule* rules) {
    http_ = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
    if (!http_ || !pusher_) return;
    for (const PusherRule* r = rules; r && r->key; ++r)
      http_->AddRule(r->key, r->pattern, InspectorCallback(pusher_.get()), kPriorityDefault, SyncEventId::None, 0,
                     kExpiryFixed);
  }
  // Removes the rows from the store of the bind when it is still the one
  // published.
  void RemovePusherRules(const PusherRule* rules) {
    KeyValueRuleStore* bound = http_;
    http_ = nullptr;
    if (!bound || !pusher_ || bound != InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules))
      return;
    for (const PusherRule* r = rules; r && r->key; ++r) bound->RemoveRule(r->key, r->pattern, InspectorCallback(pusher_.get()));
  }

 private:
  lyx::intrusive_ptr<AppPusher> pusher_;
  KeyValueRuleStore* http_ = nullptr;
};

}  // namespace zorv
