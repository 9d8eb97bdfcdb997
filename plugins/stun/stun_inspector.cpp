#include "stun_inspector.h"

#include "stun_dpi.h"
#include "stun_message.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/hosted_rule_store.h"
#include "zorv/runtime.h"
#include "framework/stun/stun_rules.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

bool StunInspector::OnInitPlugin() {
  if (!HostedIpPortStore::RegisterEvent(kStunPortRulesEvent)) return false;
  return RegisterRuleEventSerialization(kStunKeyRulesEvent);
}

StunInspector::~StunInspector() {
  if (key_store_) ClearSyncHandler(kStunKeyRulesEvent, key_store_.get());
}

bool StunInspector::OnInitThread() {
  if (!InitHostedKeyValueStore(kStunKeyRulesEvent, key_store_)) return false;
  return port_store_.Start();
}

bool StunInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleStun, kIfaceKeyValueRules, key_store_.get());
  port_store_.Publish();
  return true;
}

void StunInspector::OnUnbind() {
  if (key_store_) {
    InterfaceBroker::UnregisterInterface(kModuleStun, kIfaceKeyValueRules, key_store_.get());
    ClearSyncHandler(kStunKeyRulesEvent, key_store_.get());
  }
  port_store_.Withdraw();
}

uint32_t StunInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const stun::Message m = stun::LastMessage(conn->DirectionBuffer());
  if (!stun::IsStun(m) && !stun::IsClassicStun(m) && !stun::IsOldTurnAllocate(m)) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  lyx::intrusive_ptr<StunDpi> dpi(new (kLocalPool) StunDpi(protocol_id(), key_store_.get(), port_store_.get()));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  // The answer comes the other way.
  if (parent)
    parent->RegisterCallback(conn, (conn->GetDirection() & 1) ^ 1, static_cast<Inspector*>(dpi.get()),
                             Inspector::Data);
  return dpi->Inspect(parent, packet, tuple, conn);
}

}  // namespace zorv
