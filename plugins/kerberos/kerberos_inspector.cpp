#include "kerberos_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

// Over TCP every message follows a four-byte record mark.
constexpr uint64_t kRecordMark = 4;

}  // namespace

bool KerberosInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleKerberos, kIfaceKerberosAll, static_cast<IRegisterAll*>(this));
  return true;
}

void KerberosInspector::OnUnbind() {
  InterfaceBroker::UnregisterInterface(kModuleKerberos, kIfaceKerberosAll, static_cast<IRegisterAll*>(this));
}

uint32_t KerberosInspector::Inspect(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = tuple.proto == kTransportUdp ? 0 : kRecordMark;
  if (!kerberos::IsMessage(b, b.Begin(), b.Size(), start)) {
    conn->app_stack.ResetCurrent(protocol_id());
    return kNoMatch;
  }
  PushProtocolAlways(conn, protocol_id());
  uint32_t result = kMoreData;
  for (auto it = listeners_.begin(); it != listeners_.end() && (result == kNoMatch || result == kMoreData);) {
    const InspectorCallback listener = it->callback;  // the listener may unregister itself
    ++it;
    result = listener(this, packet, tuple, conn);
  }
  return kDone;
}

bool KerberosInspector::Register(InspectorCallback callback) {
  auto it = listeners_.begin();
  while (it != listeners_.end() && it->priority < 0) ++it;
  if (listeners_.insert(it, PrioritizedCallback(callback, 0)) == listeners_.end()) return false;
  // A callback registered before is dropped: the newest registration runs first.
  bool first = true;
  for (auto i = listeners_.begin(); i != listeners_.end();) {
    if (i->callback == callback && !first) {
      i = listeners_.erase(i);
      continue;
    }
    if (i->callback == callback) first = false;
    ++i;
  }
  return true;
}

bool KerberosInspector::Unregister(InspectorCallback callback) {
  for (auto i = listeners_.begin(); i != listeners_.end(); ++i)
    if (i->callback == callback) {
      listeners_.erase(i);
      return true;
    }
  return false;
}

}  // namespace zorv
