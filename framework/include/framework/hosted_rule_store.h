// Rule stores a plug-in hosts for its own rules, one per worker thread: the
// creation of the thread's store with its registration for the store's
// replicated event, the serialisers of the IP and port store's rule-use
// event, and the hand-off of a packet to the callbacks of a hosted IP and
// port store.  The store contracts are in docs/rule-stores.md.
//
//   bool MyInspector::InitThread() { return InitHostedIpPortStore(kRtpRulesEvent, store_); }
//   MyInspector::~MyInspector() { if (store_) ClearSyncHandler(store_->sync_event(), store_.get()); }
//
// A plug-in that hosts an IP and port store for other plug-ins holds a
// HostedIpPortStore member, which does all of that and the publication:
//   HostedIpPortStore store_{kModuleRtcp, kRtcpRulesEvent};
//   static bool OnInitPlugin() { return HostedIpPortStore::RegisterEvent(kRtcpRulesEvent); }
//   bool OnInitThread() { return store_.Start(); }
//   bool RegisterInterfaces() { return store_.Publish(); }
//   void OnUnbind() { store_.Withdraw(); }
#pragma once

#include <cstdint>

#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/sync_event.h"

namespace zorv {

class ParentDpi;

// Creates the thread's key and value store for `event` into `store` and
// registers it as that event's handler.  False when the store cannot be
// allocated (ThrowError(kErrorNoMemory), `store` null) or the handler cannot be
// registered (a warning is logged; `store` is kept for the teardown).
bool InitHostedKeyValueStore(SyncEventId event, lyx::intrusive_ptr<KeyValueRuleStore>& store);

// The same for an IP and port store.
bool InitHostedIpPortStore(SyncEventId event, lyx::intrusive_ptr<IpPortRuleStore>& store);

// Registers the rule-use event of a hosted IP and port store (41 bytes on
// the wire, 44 in memory) for `event`; from InitPlugin.
bool RegisterIpPortRuleEventSerialization(SyncEventId event);

// Builds a fresh chain from `store` for the packet's own tuple and hands
// the packet to it with `parent` as the children's parent; the chain is
// released afterwards.  kNoMatch when there is no store or no rule matches.
uint32_t HandoffToStore(ParentDpi* parent, IpPortRuleStore* store, PktInfo& packet, Tuple& tuple,
                        lyx::intrusive_ptr<Conn>& conn);

// The thread's IP and port store of a host plug-in, published as (module,
// kIfaceIpPortRules) for other plug-ins and replicated under its event.
class HostedIpPortStore {
 public:
  HostedIpPortStore(uint32_t module, SyncEventId event) : module_(module), event_(event) {}
  // The store stops handling its event; the store itself lives on while
  // a consumer still holds a reference.
  ~HostedIpPortStore();
  HostedIpPortStore(const HostedIpPortStore&) = delete;
  HostedIpPortStore& operator=(const HostedIpPortStore&) = delete;

  // The serialisers of the store's event; from InitPlugin.
  static bool RegisterEvent(SyncEventId event) { return RegisterIpPortRuleEventSerialization(event); }
  // Creates the thread's store and makes it its event's handler (InitThread).
  bool Start() { return InitHostedIpPortStore(event_, store_); }
  // Publishes the store; false without one.
  bool Publish();
  // Withdraws the publication (only when the broker still holds this store)
  // and the store's handler: after its thread instance ends, no event
  // reaches the store.
  void Withdraw();

  IpPortRuleStore* get() const { return store_.get(); }
  explicit operator bool() const { return static_cast<bool>(store_); }
  uint32_t module() const { return module_; }
  SyncEventId event() const { return event_; }

 private:
  uint32_t module_;
  SyncEventId event_;
  lyx::intrusive_ptr<IpPortRuleStore> store_;
};

}  // namespace zorv
