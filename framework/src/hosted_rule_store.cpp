#include "framework/hosted_rule_store.h"

#include "framework/log.h"
#include "framework/module_ids.h"
#include "zorv/broker.h"
#include "zorv/parent_dpi.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv {

namespace {

// The store of either kind, registered as its event's handler; `place`
// names the failed registration in the warning.
template <typename Store>
bool InitHostedStore(SyncEventId event, lyx::intrusive_ptr<Store>& store, const char* place) {
  Store* fresh = new (kLocalPool) Store(event);
  if (!fresh) ThrowError(kErrorNoMemory);
  store = fresh;
  if (!fresh) return false;
  if (RegisterSyncHandler(event, fresh, &Store::HandleSyncEvent)) return true;
  ZORV_LOG_WARNING(place, ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
  return false;
}

}  // namespace

bool InitHostedKeyValueStore(SyncEventId event, lyx::intrusive_ptr<KeyValueRuleStore>& store) {
  return InitHostedStore(event, store, ZORV_PLACE("RuleStore<struct zorv::KeyValueSpec>::InitThread"));
}

bool InitHostedIpPortStore(SyncEventId event, lyx::intrusive_ptr<IpPortRuleStore>& store) {
  return InitHostedStore(event, store, ZORV_PLACE("RuleStore<struct zorv::IpPortSpec>::InitThread"));
}

bool RegisterIpPortRuleEventSerialization(SyncEventId event) {
  return DistributedSyncEvent::RegisterSyncSerialization(event, &IpPortRuleEventWireSize, &SerializeIpPortRuleEvent,
                                                         &IpPortRuleEventHostSize, &DeserializeIpPortRuleEvent);
}

uint32_t HandoffToStore(ParentDpi* parent, IpPortRuleStore* store, PktInfo& packet, Tuple& tuple,
                        lyx::intrusive_ptr<Conn>& conn) {
  if (!store) return kNoMatch;
  InspectorChain chain;
  store->SetupInspection(tuple.src, tuple.dst, tuple.sport, tuple.dport, tuple.proto, chain);
  if (chain.empty()) return kNoMatch;
  return ParentDpi::Handoff(parent, chain, packet, tuple, conn);
}

HostedIpPortStore::~HostedIpPortStore() {
  if (store_) ClearSyncHandler(event_, store_.get());
}

bool HostedIpPortStore::Publish() {
  return store_ && InterfaceBroker::RegisterInterface(module_, kIfaceIpPortRules, store_.get());
}

void HostedIpPortStore::Withdraw() {
  if (!store_) return;
  InterfaceBroker::UnregisterInterface(module_, kIfaceIpPortRules, store_.get());
  ClearSyncHandler(event_, store_.get());
}

}  // namespace zorv
